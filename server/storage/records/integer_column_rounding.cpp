#include "server/storage/records/integer_column_rounding.h"

#include <cmath>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/values/cell/cell_text.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/decimal/decimal.h"
#include "core/values/decimal/decimal_text.h"

namespace trelun {
namespace {

bool KeepsIntegers(ValueType column_type) {
  return column_type == ValueType::TinyInt || column_type == ValueType::SmallInt || column_type == ValueType::Int ||
         column_type == ValueType::Bigint;
}

// A DECIMAL rounded to a whole number, half away from zero; false when the
// DECIMAL is empty or the rounding fails (the cell is then left as it is).
bool RoundDecimal(const ValueCell& decimal, ValueCell& rounded) {
  if (decimal.LimbCount() == 0 || decimal.scale <= 0) return false;
  return DecimalRescale(decimal, rounded, 0, true) == kOk && rounded.type == ValueType::Decimal;
}

bool HasFractionOrExponent(std::string_view text) {
  return text.find_first_of(".eE") != std::string_view::npos;
}

}  // namespace

void RoundForIntegerColumn(ValueType column_type, bool bit_column, ValueCell& cell) {
  if (bit_column || !KeepsIntegers(column_type)) return;
  ValueCell rounded{};
  switch (cell.type) {
    case ValueType::Decimal:
      if (RoundDecimal(cell, rounded)) ReplaceValue(cell, rounded);
      return;
    case ValueType::Double:
      if (std::isfinite(cell.Double())) ReplaceValue(cell, DoubleCell(std::nearbyint(cell.Double()), ValueType::Double));
      return;
    case ValueType::Varchar: {
      if (cell.collation == kCollationBinaryNumber) return;  // a binary string's bytes are no digits
      const std::string_view text = TextBeforeNul(cell);
      ValueCell number{};
      if (!HasFractionOrExponent(text) || DecimalFromText(text, number) != kOk || number.type != ValueType::Decimal) {
        return;
      }
      if (number.scale <= 0) {
        ReplaceValue(cell, number);
      } else if (RoundDecimal(number, rounded)) {
        ReplaceValue(cell, rounded);
      }
      return;
    }
    default: return;
  }
}

}  // namespace trelun
