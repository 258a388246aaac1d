#pragma once
// ROUND and TRUNC of a DATETIME to a unit named by text: CC/SCC (century),
// SYYYY/YYYY/YYY/YY/Y/YEAR/IYYY/IYY/IY/I (year), Q (quarter),
// MONTH/MON/MM/RM (month), WW (week from Sunday), DDD/DD/D/DAY/DY/J (day),
// HH/HH12/HH24/HOUR (hour), MI/MIN/MINUTE (minute), SS/SEC/SECOND (second),
// IW (ISO week from Monday). Letters in any case; the whole text must match.

#include <cstdint>
#include <string_view>

#include "core/dates/day_number.h"

namespace trelun {

enum class RoundUnit : uint8_t {
  Century = 1,
  Year = 2,
  Quarter = 3,
  Month = 4,
  WeekFromSunday = 5,
  Day = 6,
  Hour = 7,
  Minute = 8,
  Second = 9,
  IsoWeek = 10,
  Unknown = 255,
};

RoundUnit ParseRoundUnit(std::string_view unit);

// kOk; kBadArgument for an unknown unit (the output untouched);
// kUnderDevelopment for IW, which ROUND does not support; kInvalidDateData when
// the result cannot be encoded.
[[nodiscard]] int32_t RoundDate(DateTimeValue value, std::string_view unit, DateTimeValue* out);
// kOk; kBadArgument for an unknown unit; kInvalidDateData when the result
// cannot be encoded.
[[nodiscard]] int32_t TruncDate(DateTimeValue value, std::string_view unit, DateTimeValue* out);

}  // namespace trelun
