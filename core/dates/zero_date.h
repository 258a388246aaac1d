#pragma once
// The zero date ('0000-00-00', '0000-00-00 00:00:00'): the value a DATE,
// DATETIME or TIMESTAMP column holds where the SQL mode lets it, and that
// old schemas and dumps use as a default. A DATE keeps it as all-zero
// parts; a DATETIME as one reserved day number below every date the
// decoders read, so keys and comparisons order it before every real date,
// and the decoders give it all-zero fields (kInvalidDateData: it has no
// weekday and no place in the calendar).
#include <string_view>

#include "core/dates/day_number.h"

namespace trelun {

// One day below the lowest 32-bit day number.
inline constexpr DateTimeValue kZeroDateTime = -2147483649.0;

inline bool IsZeroDateTime(DateTimeValue value) { return value == kZeroDateTime; }
inline bool IsZeroDate(DateParts date) { return date.year == 0 && date.month == 0 && date.day == 0; }
// A DATE cell of zero parts or a DATETIME cell of kZeroDateTime.
bool HoldsZeroDate(const ValueCell& cell);
// A date part with a zero month or day ('2020-00-10', '2020-10-00') that is
// not the zero date itself.
inline bool HasZeroInDate(DateParts date) { return !IsZeroDate(date) && (date.month == 0 || date.day == 0); }

// The warning of a date function or operator given the zero date, whose
// result is then NULL: 1292 "Incorrect datetime value: '0000-00-00'".
void WarnZeroDateArgument(const ValueCell& cell);

// Text that reads as the zero date: zeros with the date's separators
// ('0000-00-00', '0000-00-00 00:00:00.000', '00000000', '0'), up to a NUL.
// A text whose first separator is ':' is a time of day ('00:00:00'), not
// a date.
bool IsZeroDateText(std::string_view text);

}  // namespace trelun
