#pragma once
// Calendar fields of a DATETIME and calendar carries: DatePartOf for the
// date-part functions, AddDateTimeParts for the scheduler's next run, and
// the reading of a time-zone offset text.

#include <cstdint>
#include <string_view>

#include "core/dates/day_number.h"
#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

enum class DatePartKind : int32_t {
  Quarter = 3,
  DayOfYear = 4,      // 1-366
  DayOfMonth = 5,
  DayOfWeek = 6,      // 1 = Sunday .. 7 = Saturday
  Year = 7,
  Month = 8,
  Day = 9,            // day of month
  Weekday = 10,       // 0 = Monday .. 6 = Sunday
  IsoWeek = 11,       // ISO 8601 week, 1-53
  Hour = 12,
  Minute = 13,
  Second = 14,
  Microsecond = 15,
};

// Sets the result to an INT field of the value; other kinds leave it unchanged.
// Returns kOk.
[[nodiscard]] int32_t DatePartOf(CTrelunBufferPool& pool, DateTimeValue value, int32_t kind, ValueCell& result);

// Adds non-negative parts with calendar carries (seconds into minutes, ...,
// days through the month lengths, months into years), clamping the day to the
// length of the resulting month. kOk; kBadArgument for a negative part;
// kInvalidDateData when the result cannot be encoded.
[[nodiscard]] int32_t AddDateTimeParts(DateTimeValue value, int32_t years, int32_t months, int32_t days, int32_t hours,
                                       int32_t minutes, int32_t seconds, DateTimeValue* out);

// '+hh:mm' or '-hh:mm' (hours -12..+13 with the sign, minutes below 60, +13
// only with 00) in days: kOk, or kFailed when the text is no valid offset (out
// untouched).
[[nodiscard]] int32_t ParseTimeZoneOffset(std::string_view text, double* out);

}  // namespace trelun
