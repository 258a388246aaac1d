#pragma once
// The clock as a DATETIME: FILETIME ticks (100 ns since 1601-01-01 UTC) to a
// local day number.
#include <cstdint>

#include "core/dates/day_number.h"

namespace trelun {

// Days from 1601-01-01 to 1899-12-30.
inline constexpr double kDaysFrom1601To1899_12_30 = 109205.0;

// The local date and time of an instant, by the zone's real offset at that
// instant.
DateTimeValue FileTimeToDateTime(int64_t file_time);
// The UTC date and time of an instant.
DateTimeValue FileTimeToUtcDateTime(int64_t file_time);
DateTimeValue GetCurrentDateTime();
// (current UTC year - 1) / 100: 20 for the years 2001-2100.
int32_t CurrentCenturyBase();

}  // namespace trelun
