/*
 * Checks a text bound for a numeric column and reports one that is not wholly a number; the cell
 * itself is neither converted nor changed. The message is built once without its opening words. A
 * warning puts them back in front, while a strict refusal hands the bare argument to the caller
 * with the matching code.
 */
#include "server/storage/tablekinds/column_number_text.h"

#include <cstdio>
#include <string_view>

#include "core/common/diagnostics_area.h"
#include "core/common/result_codes.h"
#include "core/values/cell/cell_text.h"
#include "core/values/cell/whole_number_text.h"

namespace trelun {
namespace {

constexpr uint16_t kIncorrectValueNumber = 1366;
constexpr uint16_t kDataTruncatedNumber = 1265;

// The word MySQL's message gives the column's kind; null for a column that
// takes no number.
const char* NumberWordOf(ValueType type) {
  switch (type) {
    case ValueType::Int:
    case ValueType::Bigint:
    case ValueType::TinyInt:
    case ValueType::SmallInt: return "integer";
    case ValueType::Double: return "double";
    case ValueType::Decimal: return "decimal";
    default: return nullptr;
  }
}

// Stops at name_size because the name may have no NUL; a null name counts as empty.
int NameLength(const NumberTextTarget& target) {
  if (target.column_name == nullptr) return 0;
  size_t length = 0;
  while (length < target.name_size && target.column_name[length] != '\0') ++length;
  return static_cast<int>(length);
}

}  // namespace

int32_t CheckNumberTextForColumn(const NumberTextTarget& target, const ValueCell& cell, char* message,
                                 uint32_t message_size) {
  const char* word = NumberWordOf(target.column_type);
  // Text for a BIT column or for a column that takes no number is not judged here.
  if (cell.type != ValueType::Varchar || word == nullptr || target.bit_column) return kOk;
  const std::string_view text = TextBeforeNul(cell);
  // The test is for a double whatever the column's type, so a fraction on its way to an integer
  // column is not reported here.
  if (IsWholeNumberText(text, NumberTextKind::kDouble)) return kOk;
  // The quoted value may take half of the message's room, which leaves the rest for the column's
  // name and the row.
  const std::string_view shown = QuotedValueText(text.data(), text.size(), kConditionMessageBytes / 2);
  const int name_length = NameLength(target);
  // 'abc' starts with no number and gives 1366; '12abc' starts with 12 and gives 1265, whose
  // message names the column but not the value.
  const bool none = !StartsWithNumber(text);
  // What follows "Incorrect " or "Data truncated for column ".
  char argument[kConditionMessageBytes];
  if (none) {
    std::snprintf(argument, sizeof argument, "%s value: '%.*s' for column '%.*s' at row %u", word,
                  static_cast<int>(shown.size()), shown.data(), name_length, target.column_name,
                  static_cast<unsigned>(target.row_number));
  } else {
    std::snprintf(argument, sizeof argument, "'%.*s' at row %u", name_length, target.column_name,
                  static_cast<unsigned>(target.row_number));
  }
  if (!target.strict) {
    RaiseCondition(ConditionLevel::kWarning, none ? kIncorrectValueNumber : kDataTruncatedNumber, "%s%s",
                   none ? "Incorrect " : "Data truncated for column ", argument);
    return kOk;
  }
  // A message longer than the caller's room is cut and still ends in a NUL.
  if (message != nullptr && message_size > 0) std::snprintf(message, message_size, "%s", argument);
  return none ? kIncorrectColumnValue : kColumnDataTruncated;
}

}  // namespace trelun
