#pragma once
// Helpers of the DECIMAL tests: cells from text and their text back.

#include <string>

#include "core/values/decimal/decimal.h"
#include "core/values/decimal/decimal_text.h"

namespace trelun::testing {

inline ValueCell Dec(const char* text) {
  ValueCell cell{};
  DecimalFromText(text, cell);
  return cell;
}

inline std::string DecText(const ValueCell& cell) {
  if (cell.type == ValueType::Null) return "NULL";
  if (cell.type != ValueType::Decimal) return "type " + std::to_string(static_cast<int>(cell.type));
  char buffer[kDecimalTextSize];
  DecimalToText(cell, buffer);
  return buffer;
}

// Text with the raw scale: "digits@scale" ("empty" for the empty DECIMAL),
// showing what the text form would hide (trailing zeros of quotients).
inline std::string DecRaw(const ValueCell& cell) {
  if (cell.type == ValueType::Null) return "NULL";
  if (cell.LimbCount() == 0) return "empty";
  ValueCell magnitude = cell;
  magnitude.scale = 0;
  magnitude.sign = 0;
  magnitude.SetPrecision(0);
  char buffer[kDecimalTextSize];
  DecimalToText(magnitude, buffer);
  return std::string(cell.sign ? "-" : "") + buffer + "@" + std::to_string(cell.scale);
}

}  // namespace trelun::testing
