#include "core/values/conversions/member_conversion.h"

#include <cstdlib>

#include "core/catalog_base/table_field_info.h"
#include "core/collation/enum_member.h"
#include "core/common/result_codes.h"
#include "core/values/cell/cell_views.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/conversions/value_accessors.h"
#include "core/values/decimal/decimal_text.h"

namespace trelun {
namespace {

constexpr int64_t kLargestEnumNumber = 65535;

// An owned text is released and the cell becomes NULL: the value is not a
// member of the column.
[[nodiscard]] int32_t RejectText(ValueCell& cell) {
  ReplaceValue(cell, NullCell());
  return kDataTruncated;
}

}  // namespace

int32_t FindColumnMember(const TableFieldInfo* column, std::string_view text) {
  if (text.empty()) {
    // FindEnumValue reads a length of 0 as "up to the NUL"; an empty element
    // matches only an empty member.
    for (int32_t i = 0; i < column->m_nEnumCount; ++i) {
      if (column->m_pEnumNames[i] != nullptr && column->m_pEnumNames[i][0] == '\0') return i;
    }
    return -1;
  }
  int32_t index = 0;
  if (FindEnumValue(column->m_pEnumNames, column->m_nEnumCount, text.data(), static_cast<int32_t>(text.size()), index) !=
      kOk) {
    return -1;
  }
  return index;
}

bool SetBitsOfList(const TableFieldInfo* column, std::string_view list, bool skip_unknown, uint64_t* bits) {
  uint64_t accumulator = 0;
  auto take = [&](size_t start, size_t end) {
    const int32_t position = FindColumnMember(column, list.substr(start, end - start));
    if (position < 0) return skip_unknown;
    accumulator |= SetMemberBit(position);
    return true;
  };
  // The first character of an element is never a separator. The text is
  // split by positions, never by writing into it, so a shared text can be
  // read by many at once.
  const size_t size = list.size();
  size_t start = 0;
  for (size_t i = 1; i < size; ++i) {
    if (list[i] != ',') continue;
    if (!take(start, i)) return false;
    start = i + 1;
    i = start;  // the loop's increment moves past the element's first character
  }
  if (size > 0 && !take(start, size)) return false;
  *bits = accumulator;
  return true;
}

int32_t ConvertForEnumColumn(ValueCell& cell, const TableFieldInfo* column) {
  if (column == nullptr) return kNullArgument;
  switch (cell.type) {
    case ValueType::None:
    case ValueType::Null:
      return kOk;
    case ValueType::Int:
      return cell.Int() <= kLargestEnumNumber ? kOk : kTypeConversionRefused;
    case ValueType::Bigint:
      if (cell.Bigint() > kLargestEnumNumber) return kTypeConversionRefused;
      ReplaceValue(cell, IntCell(static_cast<int32_t>(cell.Bigint())));
      return kOk;
    case ValueType::Double:
      if (cell.Double() > static_cast<double>(kLargestEnumNumber)) return kTypeConversionRefused;
      ReplaceValue(cell, IntCell(DoubleToInt32(cell.Double(), false)));
      return kOk;
    case ValueType::Decimal: {
      const int32_t v = DecimalToInt(cell, false);
      if (v > kLargestEnumNumber) return kTypeConversionRefused;
      ReplaceValue(cell, IntCell(v));
      return kOk;
    }
    case ValueType::Varchar: {
      if (cell.Text() == nullptr) {
        ReplaceValue(cell, NullCell());
        return kOk;
      }
      const int32_t position = FindColumnMember(column, TextOf(cell));
      if (position < 0) return RejectText(cell);
      ReplaceValue(cell, IntCell(position));
      return kOk;
    }
    default:
      return kTypeConversionRefused;
  }
}

int32_t ConvertForSetColumn(ValueCell& cell, const TableFieldInfo* column) {
  if (column == nullptr) return kNullArgument;
  switch (cell.type) {
    case ValueType::None:
    case ValueType::Null:
      ReplaceValue(cell, NullCell());
      return kOk;
    case ValueType::Int:
      // A number is the member mask, as a BIGINT already is.
      ReplaceValue(cell, BigintCell(cell.Int()));
      return kOk;
    case ValueType::Varchar: {
      uint64_t bits = 0;
      if (cell.Text() == nullptr) {
        ReplaceValue(cell, NullCell());
        return kOk;
      }
      if (!SetBitsOfList(column, TextOf(cell), false, &bits)) return RejectText(cell);
      ReplaceValue(cell, BigintCell(static_cast<int64_t>(bits)));
      return kOk;
    }
    default:
      return kOk;
  }
}

}  // namespace trelun
