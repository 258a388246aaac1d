#pragma once
// The one way to make a cell: each builder below gives a whole new cell in
// which every byte outside the new value is zero, so no mark, flag or
// collation of an old value survives into it. ReplaceValue puts such a cell
// into one that may hold a value already (a conversion result, a new
// operator result). Code outside this folder does not write a cell's type
// and payload bytes by hand; the DECIMAL writers of values/decimal and the
// setters of value_cell_ops.h, which change a value in place on the hot
// paths, are the writers below these.
#include <cstdlib>
#include <cstring>

#include "core/values/cell/value_cell.h"

namespace trelun {

// A cell of a type that carries no value: NULL, no row, no key, a type
// to be filled in.
inline ValueCell TypeOnlyCell(ValueType type) {
  ValueCell c{};
  c.type = type;
  return c;
}

inline ValueCell NullCell() { return TypeOnlyCell(ValueType::Null); }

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

// Puts a new value into a cell: the documented way to replace a value. A
// buffer that the old value owns is released unless the new value keeps using
// it.
inline void ReplaceValue(ValueCell& cell, const ValueCell& fresh) {
  const bool keeps_buffer = ValueCell::HoldsBuffer(fresh.type) && fresh.Text() == cell.Text();
  if (cell.OwnsBuffer() && !keeps_buffer) std::free(cell.MutableText());
  cell = fresh;
}

}  // namespace trelun
