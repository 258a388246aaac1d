#pragma once
// Week numbers of the format models. d is the day of year counted from 0 and
// weekday counts 0 = Sunday.
#include <cstdint>

namespace trelun {

struct WeekOfYear {
  int32_t week;
  int32_t year;  // the year the week belongs to
};

// %U: weeks from Sunday, week 1 begins on the first Sunday, earlier days are
// week 0.
int32_t WeekFromSunday0(int32_t d, int32_t weekday);
// %u: weeks from Monday, week 1 is the first with four or more days in the
// year, earlier days are week 0.
int32_t WeekFromMonday0(int32_t d, int32_t weekday);
// %V / %X: weeks from Sunday, week 1 begins on the first Sunday, earlier days
// are in the last week of the previous year.
WeekOfYear WeekFromSunday1(int32_t year, int32_t d, int32_t weekday);
// %v / %x: the ISO 8601 week and week-numbering year.
WeekOfYear IsoWeek(int32_t year, int32_t d, int32_t weekday);
// IW: weeks from Monday counted from the year's first days, which are always
// in week 1.
int32_t IwWeek(int32_t year, int32_t d, int32_t weekday);
// The Julian day number of a date (integer formula, divisions toward zero).
int64_t JulianDayNumber(int32_t year, int32_t month, int32_t day);

}  // namespace trelun
