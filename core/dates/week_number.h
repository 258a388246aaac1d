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
// WEEK(date, mode): the week's first day is Monday for odd modes, else
// Sunday; week 1 is the first week with four or more days in the year for
// modes 1, 3, 4 and 6, else the first week that begins in the year. Modes
// 0, 1, 4 and 5 count the days before week 1 as week 0; modes 2, 3, 6 and 7
// (and every mode with `year_range`, as YEARWEEK counts) put them in the
// last week of the year before, and with the four-day rule the year's last
// days may fall in week 1 of the next. Only the low three bits of mode
// count.
WeekOfYear WeekOfMode(int32_t year, int32_t d, int32_t weekday, int32_t mode, bool year_range);

// The Julian day number of a date (integer formula, divisions toward zero).
int64_t JulianDayNumber(int32_t year, int32_t month, int32_t day);

}  // namespace trelun
