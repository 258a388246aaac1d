/*
 * Turns a join bound into a key of the index column. FitKeyBound is tried first; only when it
 * fails, and only for integer columns, is a text or DOUBLE read as a number. The caller's cell is
 * overwritten only with kExact and otherwise stays as it came.
 */
#include "server/sql/exec/outer_key_bound.h"

#include <cmath>
#include <string_view>

#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/number_text.h"
#include "server/sql/optimizer/key_bounds.h"

namespace trelun {
namespace {

bool IsIntegerColumn(uint8_t column_type) {
  switch (static_cast<ValueType>(column_type)) {
    case ValueType::Int:
    case ValueType::TinyInt:
    case ValueType::SmallInt:
    case ValueType::Bigint:
      return true;
    default:
      return false;
  }
}

// The number a text or a DOUBLE stands for in a numeric comparison; false
// for any other value.
bool NumberOf(const ValueCell& cell, double& number) {
  if (cell.type == ValueType::Double) {
    number = cell.Double();
    return true;
  }
  if (cell.type != ValueType::Varchar && cell.type != ValueType::Char) return false;
  std::string_view text(cell.Text() != nullptr ? cell.Text() : "", cell.Text() != nullptr ? cell.length : 0);
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  number = TextToDouble(text);
  return true;
}

}  // namespace

OuterBoundFit FitOuterKeyBound(ValueCell& cell, uint8_t column_type, CTrelunBufferPool& pool) {
  bool cut = false;
  ValueCell fitted = cell;
  // Works on a copy, so that a failed try leaves `cell` whole for NumberOf.
  if (FitKeyBound(fitted, column_type, 0, pool, &cut)) {
    cell = fitted;
    return OuterBoundFit::kExact;
  }
  double number = 0;
  if (!IsIntegerColumn(column_type) || !NumberOf(cell, number)) return OuterBoundFit::kUnfit;
  // Large integers can share one DOUBLE, so a single key could miss others that compare equal;
  // such a bound is given up. The test also has to precede the cast to int64_t, which is undefined
  // for NaN, infinity and numbers out of range.
  if (!std::isfinite(number) || std::fabs(number) > static_cast<double>(kExactDoubleLimit)) return OuterBoundFit::kUnfit;
  // For -8.5 floor gives -9, so the two differ and no integer key matches; -8.0 passes and becomes
  // the key -8.
  if (number != std::floor(number)) return OuterBoundFit::kEqualsNoKey;
  ValueCell key = BigintCell(static_cast<int64_t>(number));
  // An integer beyond the column's type equals none of its keys.
  if (!FitKeyBound(key, column_type, 0, pool, &cut)) return OuterBoundFit::kEqualsNoKey;
  cell = key;
  return OuterBoundFit::kExact;
}

}  // namespace trelun
