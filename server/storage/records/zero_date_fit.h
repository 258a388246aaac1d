#pragma once
// The zero date ('0000-00-00') and dates with a zero month or day
// ('2020-00-10') on their way into a DATE, DATETIME or TIMESTAMP column,
// as the session's SQL mode takes them. With NO_ZERO_DATE the zero date is
// refused in strict mode (1292 "Incorrect date value: '0000-00-00' for
// column 'd' at row 1") and stored with warning 1264 otherwise; with
// NO_ZERO_IN_DATE a zero month or day is refused in strict mode and stored
// as the zero date with warning 1265 otherwise. Without them both are
// stored as they are.
#include <string_view>

#include "core/values/cell/value_cell.h"
#include "server/storage/records/column_text_refusal.h"

namespace trelun {

// The zero date of a DATE or DATETIME column's type; false for others.
bool SetZeroDate(ValueType column_type, ValueCell& cell);

// `cell` is the value converted to the column's type; `text` the text it
// came from (empty: the refusal shows the value's own text). kOk, or
// kIncorrectColumnDateValue with the message argument (what follows
// "Incorrect ") written into `message`.
[[nodiscard]] int32_t FitZeroDate(const ColumnTextTarget& target, std::string_view text, ValueCell& cell,
                                  char* message, uint32_t message_size);

}  // namespace trelun
