#pragma once
// Whole new cells for conversion results: every byte outside the new value is
// zero, so no mark, flag or collation of the old value survives a conversion.
#include <cstdlib>
#include <cstring>

#include "core/values/cell/value_cell.h"

namespace trelun {

inline ValueCell NullCell() {
  ValueCell c{};
  c.type = ValueType::Null;
  return c;
}

inline ValueCell IntCell(int32_t v) {
  ValueCell c{};
  c.type = ValueType::Int;
  c.StoreInt(v);
  return c;
}

inline ValueCell BigintCell(int64_t v) {
  ValueCell c{};
  c.type = ValueType::Bigint;
  c.StoreBigint(v);
  return c;
}

inline ValueCell DoubleCell(double v, ValueType type) {
  ValueCell c{};
  c.type = type;
  c.StoreDouble(v);
  return c;
}

inline ValueCell DateCell(DateParts d) {
  ValueCell c{};
  c.type = ValueType::Date;
  std::memcpy(c.payload, &d, sizeof d);
  return c;
}

inline ValueCell TimeCell(TimeParts t) {
  ValueCell c{};
  c.type = ValueType::Time;
  std::memcpy(c.payload, &t, sizeof t);
  return c;
}

// Text or bytes held elsewhere (not owned).
inline ValueCell BytesCell(ValueType type, const char* bytes, uint32_t length) {
  ValueCell c{};
  c.type = type;
  c.StoreText(bytes);
  c.length = length;
  return c;
}

// Puts a new value into a cell. A buffer that the old value owns is released
// unless the new value keeps using it.
inline void ReplaceValue(ValueCell& cell, const ValueCell& fresh) {
  const bool keeps_buffer = ValueCell::HoldsBuffer(fresh.type) && fresh.Text() == cell.Text();
  if (cell.OwnsBuffer() && !keeps_buffer) std::free(cell.MutableText());
  cell = fresh;
}

}  // namespace trelun
