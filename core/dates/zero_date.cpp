#include "core/dates/zero_date.h"

#include "core/common/diagnostics_area.h"
#include "core/values/cell/cell_views.h"

namespace trelun {

bool HoldsZeroDate(const ValueCell& cell) {
  if (cell.type == ValueType::Date) return IsZeroDate(DatePartsOf(cell));
  return cell.type == ValueType::DateTime && IsZeroDateTime(cell.Double());
}

void WarnZeroDateArgument(const ValueCell& cell) {
  constexpr uint16_t kIncorrectDateTimeNumber = 1292;
  RaiseCondition(ConditionLevel::kWarning, kIncorrectDateTimeNumber, "Incorrect datetime value: '%s'",
                 cell.type == ValueType::Date ? "0000-00-00" : "0000-00-00 00:00:00");
}

bool IsZeroDateText(std::string_view text) {
  bool digit = false;
  bool separated = false;
  // Blanks before the text separate nothing.
  while (!text.empty() && (text[0] == ' ' || text[0] == '\t' || text[0] == '\r' || text[0] == '\n')) {
    text.remove_prefix(1);
  }
  for (const char c : text) {
    if (c == '\0') break;
    if (c == '0') {
      digit = true;
    } else if (c == ':' && !separated) {
      return false;
    } else if (c == '-' || c == ':' || c == ' ' || c == '.' || c == 'T') {
      separated = true;
    } else {
      return false;
    }
  }
  return digit;
}

}  // namespace trelun
