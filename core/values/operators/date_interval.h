#pragma once
// Interval values and the date arithmetic of DATE_ADD, DATE_SUB and the
// + and - operators with an INTERVAL operand.
//
// An interval value is a VARCHAR whose text is: byte 0 = 1 (the mark),
// byte 1 = the unit (IntervalUnit), byte 2 = the ValueType of the amount
// (1 INT, 2 BIGINT, 3 DOUBLE, 240 DECIMAL; anything else: text), then the
// amount written as text, NUL-terminated.

#include <cstdint>
#include <string_view>

#include "core/common/internal_codes.h"
#include "core/dates/day_number.h"
#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

enum class IntervalUnit : uint8_t {
  Microsecond = 1,
  Millisecond = 2,  // FRAC_SECOND: microseconds, as MICROSECOND
  Second = 3,
  Minute = 4,
  Hour = 5,
  Day = 6,
  Week = 7,
  Month = 8,
  Quarter = 9,
  Year = 10,
  SecondMicrosecond = 11,
  MinuteMicrosecond = 12,
  MinuteSecond = 13,
  HourMicrosecond = 14,
  HourSecond = 15,
  HourMinute = 16,
  DayMicrosecond = 17,
  DaySecond = 18,
  DayMinute = 19,
  DayHour = 20,
  YearMonth = 21,
};

struct IntervalParts {
  int64_t years;
  int64_t months;
  int64_t days;
  int64_t hours;
  int64_t minutes;
  int64_t seconds;
  int64_t microseconds;
};

// ParseIntervalText's own outcomes. They never leave the value layer (its
// callers make a number of days or a NULL result of them), so they are internal
// codes, apart from every message code the DECIMAL reader may give.
inline constexpr int32_t kNotAnInterval = kFirstInternalCode + 300;
inline constexpr int32_t kIntervalDoesNotFit = kFirstInternalCode + 301;

// Decodes an interval value into parts (which the caller zeroes first) and its
// unit. kOk; kNotAnInterval when the text is no interval value;
// kIntervalDoesNotFit when a text amount does not fit its unit (more groups
// than the unit has, a group of more than 19 digits, no digit at all) or an
// amount is beyond the 64-bit range (its magnitude above 2^63 - 1, also once
// WEEK counts 7 days and QUARTER 3 months); the DECIMAL reader's code when a
// DECIMAL amount cannot be read.
[[nodiscard]] int32_t ParseIntervalText(std::string_view text, IntervalParts& parts, IntervalUnit& unit);

// The fraction digits a moment moved by the interval value shows at least:
// six for the units with microseconds and for a SECOND amount of text or a
// DOUBLE, a DECIMAL SECOND amount's own digits (at most six), else 0 (and
// for a cell that is no interval value).
int8_t IntervalFractionDigits(const ValueCell& interval);

// The date moved by the interval (add 1) or back (add 0). An interval cell that
// is not an interval value counts as a number of days. A malformed interval, an
// amount out of range or a calendar failure (a result beyond the dates the type
// holds) makes the result NULL with code kOk; an invalid DATE base returns
// kInvalidDateData.
[[nodiscard]] int32_t AddIntervalToDateTime(CTrelunBufferPool& pool, DateTimeValue value, const ValueCell& interval,
                                            ValueCell& result, int add);
[[nodiscard]] int32_t AddIntervalToDate(CTrelunBufferPool& pool, DateParts date, const ValueCell& interval,
                                        ValueCell& result, int add);
[[nodiscard]] int32_t AddIntervalToTime(CTrelunBufferPool& pool, TimeParts time, const ValueCell& interval,
                                        ValueCell& result, int add);

// The date side moved by the interval side. With date_first set the left
// operand is the date; otherwise (the + and - operators) an interval on the
// left of + is swapped to the right and an interval on the left of - is refused
// with kFunctionError. A NULL operand gives NULL; a date side that is not a
// DATETIME, DATE or TIME, or a date or time text, gives NULL with code kOk. A
// DATE stays a DATE when moved by whole days or longer; a date or time text
// gives the moved value's text.
[[nodiscard]] int32_t AddDateInterval(CTrelunBufferPool& pool, const ValueCell& left, const ValueCell& right,
                                      ValueCell& result, int add, int date_first);

}  // namespace trelun
