/*
 * Applies the session's zero-date rules to a value already converted to its DATE or DATETIME
 * column. FitZeroDate lets a value pass unchanged unless it breaks a rule that is switched on. In
 * strict mode it then refuses the value, showing the source text or, without one, the value's own;
 * otherwise it raises a warning and keeps or replaces the value.
 */
#include "server/storage/records/zero_date_fit.h"

#include <cstring>

#include "core/common/diagnostics_area.h"
#include "core/common/result_codes.h"
#include "core/dates/date_text.h"
#include "core/dates/zero_date.h"
#include "core/values/cell/cell_views.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell_ops.h"

namespace trelun {
namespace {

constexpr uint16_t kDataTruncatedNumber = 1265;
constexpr uint16_t kOutOfRangeNumber = 1264;

int NameLength(const ColumnTextTarget& target) {
  // The name may fill its room without a NUL, so the search for one stops at name_size.
  return target.column_name == nullptr ? 0 : static_cast<int>(strnlen(target.column_name, target.name_size));
}

void Warn(const ColumnTextTarget& target, uint16_t number, const char* lead) {
  RaiseCondition(ConditionLevel::kWarning, number, "%s for column '%.*s' at row %u", lead, NameLength(target),
                 target.column_name != nullptr ? target.column_name : "", static_cast<unsigned>(target.row_number));
}

// The value's own text where it came as no text (a number, another date).
std::string_view ShownText(std::string_view text, const ValueCell& cell, char (&buffer)[kDateTimeTextSize]) {
  // The returned view may point into `buffer`, which therefore belongs to the caller and must
  // outlive it.
  if (!text.empty()) return text;
  const int length = cell.type == ValueType::Date ? DateToText(DatePartsOf(cell), buffer)
                                                  : DateTimeToText(cell.Double(), buffer, 0);
  return std::string_view(buffer, static_cast<size_t>(length));
}

}  // namespace

bool SetZeroDate(ValueType column_type, ValueCell& cell) {
  switch (column_type) {
    case ValueType::Date: ReplaceValue(cell, DateCell(DateParts{0, 0, 0})); return true;
    case ValueType::DateTime: ReplaceValue(cell, DoubleCell(kZeroDateTime, ValueType::DateTime)); return true;
    default: return false;
  }
}

int32_t FitZeroDate(const ColumnTextTarget& target, std::string_view text, ValueCell& cell, char* message,
                    uint32_t message_size) {
  if (target.column_type != ValueType::Date && target.column_type != ValueType::DateTime) return kOk;
  const bool zero = HoldsZeroDate(cell);
  // Only a DATE cell is tested for a zero month or day; a DATETIME cell can be caught as the zero
  // date alone.
  const bool zero_in_date = cell.type == ValueType::Date && HasZeroInDate(DatePartsOf(cell));
  if (!(zero && target.no_zero_date) && !(zero_in_date && target.no_zero_in_date)) return kOk;
  if (target.strict) {
    char buffer[kDateTimeTextSize];
    return RefuseDateText(target, ShownText(text, cell, buffer), message, message_size);
  }
  // The value already is the zero date, so it is stored as it stands.
  if (zero) {
    Warn(target, kOutOfRangeNumber, "Out of range value");
    return kOk;
  }
  // A date such as 2020-00-10 arrives here and becomes 0000-00-00. The type check at the top
  // ensures that SetZeroDate knows the column's type, so its result can be ignored.
  Warn(target, kDataTruncatedNumber, "Data truncated");
  (void)SetZeroDate(target.column_type, cell);
  return kOk;
}

}  // namespace trelun
