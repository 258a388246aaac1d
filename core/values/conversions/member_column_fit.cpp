/*
 * Checks a value against the members of an ENUM or SET column before it is converted. A value that
 * fits is left untouched, even a text, because turning it into a number is the work of the
 * conversion. One that does not is refused in strict mode, with the cell unchanged, or else
 * overwritten with what the column can keep.
 */
#include "core/values/conversions/member_column_fit.h"

#include "core/catalog_base/table_field_info.h"
#include "core/values/cell/cell_views.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/conversions/member_conversion.h"
#include "core/values/conversions/member_text.h"

namespace trelun {
namespace {

bool IsEnumMember(const TableFieldInfo& column, const ValueCell& value) {
  // Another column's member goes by its name, in the conversion.
  if (IsMemberValue(value)) return true;
  switch (value.type) {
    case ValueType::Varchar:
      return value.Text() == nullptr || FindColumnMember(&column, TextOf(value)) >= 0;
    case ValueType::Int:
      // 0 passes as the error value; -1 or a number past the last member does not.
      return value.Int() >= 0 && value.Int() <= GetEnumMemberCount(column);
    case ValueType::Bigint:
      return value.Bigint() >= 0 && value.Bigint() <= GetEnumMemberCount(column);
    default:
      return true;  // the conversion decides
  }
}

}  // namespace

MemberFit FitValueToMemberColumn(const TableFieldInfo& column, ValueType column_type, bool strict,
                                 ValueCell& value) {
  if (column_type == ValueType::Enum) {
    if (IsEnumMember(column, value)) return MemberFit::kFits;
    if (strict) return MemberFit::kRefused;
    ReplaceValue(value, IntCell(0));
    return MemberFit::kReplaced;
  }
  if (column_type != ValueType::Set || IsMemberValue(value) || value.type != ValueType::Varchar ||
      value.Text() == nullptr) {
    return MemberFit::kFits;
  }
  uint64_t bits = 0;
  if (SetBitsOfList(&column, TextOf(value), false, &bits)) return MemberFit::kFits;
  if (strict) return MemberFit::kRefused;
  (void)SetBitsOfList(&column, TextOf(value), true, &bits);
  // With member "a" at position 1, the list "a,x" leaves the BIGINT 1: "a" is bit 0 and "x" is
  // skipped.
  ReplaceValue(value, BigintCell(static_cast<int64_t>(bits)));
  return MemberFit::kReplaced;
}

}  // namespace trelun
