#pragma once
// The default text forms of DATETIME, DATE and TIME values: what a value
// looks like wherever no format model is given.
#include <cstdint>

#include "core/dates/day_number.h"

namespace trelun {

inline constexpr int kDateTimeTextSize = 27;
inline constexpr int kDateTextSize = 11;
inline constexpr int kTimeTextSize = 16;

// YYYY-MM-DD HH:MM:SS, then by precision: -1 ".mmm" only when there are
// microseconds; 0 (or another negative) nothing; 1-5 that many rounded
// digits; 6 or more all six. Years below 0 print as 0000, above 9999 as
// 9999. A fraction that rounds up to the next second is kept at its largest
// digits. Writes a NUL; returns the length without it.
int DateTimeToText(DateTimeValue value, char* out, int8_t precision);
// YYYY-MM-DD; returns 10.
int DateToText(DateParts date, char* out);
// HH:MM:SS, total hours beyond a day (34:00:00), a leading "-" for negative
// spans. Returns the length without the NUL.
int TimeToText(TimeParts time, char* out);

}  // namespace trelun
