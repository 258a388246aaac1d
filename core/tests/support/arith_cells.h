#pragma once
// Cells of every operand class of the arithmetic tests.

#include <cstring>
#include <string>

#include "core/tests/support/decimal_test_support.h"
#include "core/values/cell/cell_views.h"
#include "core/values/cell/value_cell_ops.h"

namespace trelun::testing {

inline ValueCell IntCell(int32_t v) {
  ValueCell c{};
  SetValueInt(c, v);
  return c;
}
inline ValueCell BigintCell(int64_t v) {
  ValueCell c{};
  SetValueBigint(c, v);
  return c;
}
inline ValueCell DoubleCell(double v, ValueType type = ValueType::Double) {
  ValueCell c{};
  c.SetDouble(v, type);
  return c;
}
inline ValueCell TextCell(const char* text, uint8_t collation = 0) {
  ValueCell c{};
  c.SetStringRef(text, static_cast<uint32_t>(std::strlen(text) + 1), collation);
  return c;
}
// Text with its length given (binary strings may hold NUL bytes).
inline ValueCell BytesCell(const char* bytes, uint32_t length_with_nul, uint8_t collation) {
  ValueCell c{};
  c.SetStringRef(bytes, length_with_nul, collation);
  return c;
}
inline ValueCell HexLiteralCell(const char* text) {
  ValueCell c = TextCell(text);
  c.type = ValueType::HexLiteral;
  return c;
}
inline ValueCell DateCell(int16_t year, uint8_t month, uint8_t day) {
  ValueCell c{};
  c.SetDate(DateParts{day, month, year});
  return c;
}
inline ValueCell TimeCell(uint8_t hour, uint8_t minute, uint8_t second, int8_t days = 0) {
  ValueCell c{};
  c.SetTime(TimeParts{second, minute, hour, days});
  return c;
}
inline ValueCell TypeOnly(ValueType type) {
  ValueCell c{};
  c.type = type;
  return c;
}

inline const char* TypeName(ValueType t) {
  switch (t) {
    case ValueType::None: return "none";
    case ValueType::Int: return "INT";
    case ValueType::Bigint: return "BIGINT";
    case ValueType::Double: return "DOUBLE";
    case ValueType::DateTime: return "DATETIME";
    case ValueType::Varchar: return "VARCHAR";
    case ValueType::Null: return "NULL";
    case ValueType::Time: return "TIME";
    case ValueType::Date: return "DATE";
    case ValueType::ForeignRow: return "49";
    case ValueType::NoRow: return "50";
    case ValueType::Decimal: return "DECIMAL";
    default: return "other";
  }
}

}  // namespace trelun::testing
