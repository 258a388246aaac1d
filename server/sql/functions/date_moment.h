#pragma once
// Exact date arithmetic: a moment as whole microseconds from day number 0
// (1899-12-30), so that adding seconds or microseconds to a DATETIME never
// picks up the rounding of its day-number double. Moments stand between
// 0001-01-01 and 9999-12-31 23:59:59.999999, the years MySQL's dates hold;
// a result outside them is NULL.
#include <cstdint>

#include "core/dates/day_number.h"
#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

// How a result moment is shown: a DATETIME or DATE cell, or text with or
// without its time (MySQL's string result for an argument that was text or
// a number).
enum class MomentForm : uint8_t { kDateTime, kDate, kDateText, kDateTimeText };

struct MomentArgument {
  int64_t micros = 0;
  bool has_time = false;  // the argument spelled a time of day (or was a DATETIME)
};

// A date argument read as date_arguments.h reads it, with whether it had a
// time part; false when it is no date.
[[nodiscard]] bool ReadMomentArgument(const ValueCell& cell, CTrelunBufferPool& pool, MomentArgument& out);

// The moment of a DATETIME; false beyond the years above.
[[nodiscard]] bool MomentOf(DateTimeValue value, int64_t& micros);
// The DATETIME of a moment; false beyond the years above.
[[nodiscard]] bool DateTimeOfMoment(int64_t micros, DateTimeValue& out);

// Day number and microseconds of the day of a moment.
int64_t DayOfMoment(int64_t micros);
int64_t TimeOfDayMicros(int64_t micros);

// The result cell of a moment in the form asked; NULL beyond the years. A
// DATETIME shows `base_digits` fraction digits (its argument's, see
// DigitsShownBy), or six when its fraction needs more.
[[nodiscard]] int32_t SetMomentResult(CTrelunBufferPool& pool, int64_t micros, MomentForm form, ValueCell& result,
                                      int8_t base_digits = 0);
// The fraction digits a DATETIME argument shows (a DATETIME(3) column: 3),
// those date or time text was written with ('10:00:00.50': 2); 0 for any
// other argument.
int8_t DigitsShownBy(const ValueCell& argument);

// "hh:mm:ss[.ffffff]" with a sign and any number of hour digits, for a span
// of microseconds held at 838:59:59; returns the length written (at most 24).
int WriteSpanText(int64_t micros, char* out);

}  // namespace trelun
