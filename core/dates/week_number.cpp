#include "core/dates/week_number.h"

#include "core/dates/day_number.h"

namespace trelun {
namespace {

int32_t Mod7(int32_t v) { return (v % 7 + 7) % 7; }
int32_t DaysInYear(int32_t year) { return IsLeapYear(year) ? 366 : 365; }
int32_t PreviousYear(int32_t year) { return year == 1 ? -1 : year - 1; }
int32_t NextYear(int32_t year) { return year == -1 ? 1 : year + 1; }

// Weekday (0 = Sunday) of January 1 of the year that holds the date.
int32_t WeekdayOfJanuary1(int32_t d, int32_t weekday) { return Mod7(weekday - d); }

// ISO weeks in a year whose January 1 falls on `january1` (0 = Sunday): 53
// when it begins on a Thursday, or on a Wednesday in a leap year.
int32_t IsoWeeksInYear(int32_t year, int32_t january1) {
  return january1 == 4 || (january1 == 3 && IsLeapYear(year)) ? 53 : 52;
}

}  // namespace

int32_t WeekFromSunday0(int32_t d, int32_t weekday) {
  const int32_t j = WeekdayOfJanuary1(d, weekday);
  return j == 0 ? d / 7 + 1 : (d + j) / 7;
}

int32_t WeekFromMonday0(int32_t d, int32_t weekday) {
  const int32_t m = Mod7(WeekdayOfJanuary1(d, weekday) - 1);
  return m < 4 ? (d + m) / 7 + 1 : (d + m) / 7;
}

WeekOfYear WeekFromSunday1(int32_t year, int32_t d, int32_t weekday) {
  const int32_t first_sunday = Mod7(7 - WeekdayOfJanuary1(d, weekday));
  if (d >= first_sunday) return {(d - first_sunday) / 7 + 1, year};
  const int32_t previous = PreviousYear(year);
  return WeekFromSunday1(previous, d + DaysInYear(previous), weekday);
}

WeekOfYear IsoWeek(int32_t year, int32_t d, int32_t weekday) {
  const int32_t iso_weekday = weekday == 0 ? 7 : weekday;  // Monday 1 .. Sunday 7
  const int32_t week = (d + 1 - iso_weekday + 10) / 7;
  const int32_t january1 = WeekdayOfJanuary1(d, weekday);
  if (week < 1) {
    const int32_t previous = PreviousYear(year);
    return {IsoWeeksInYear(previous, Mod7(january1 - DaysInYear(previous))), previous};
  }
  if (week > IsoWeeksInYear(year, january1)) return {1, NextYear(year)};
  return {week, year};
}

int32_t IwWeek(int32_t year, int32_t d, int32_t weekday) {
  const int32_t m = Mod7(WeekdayOfJanuary1(d, weekday) - 1);
  const int32_t whole = (d + m) / 7;
  if (DaysInYear(year) - 7 * whole - m <= 0) return 1;
  return whole + 1;
}

int64_t JulianDayNumber(int32_t year, int32_t month, int32_t day) {
  const int64_t y = year;
  const int64_t m = month;
  const int64_t a = (m - 14) / 12;
  return day - 32075 + 1461 * (y + 4800 + a) / 4 + 367 * (m - 2 - 12 * a) / 12 -
         3 * ((y + 4900 + a) / 100) / 4;
}

namespace {

struct WeekRule {
  bool monday_first;
  bool four_days;
};

// The day of year (from 0, negative before the year) on which week 1
// begins, from the weekday of January 1.
int32_t FirstWeekStart(int32_t jan1, WeekRule rule) {
  const int32_t into_week = Mod7(jan1 - (rule.monday_first ? 1 : 0));  // days of its week before January 1
  if (rule.four_days) return into_week <= 3 ? -into_week : 7 - into_week;
  return into_week == 0 ? 0 : 7 - into_week;
}

}  // namespace

WeekOfYear WeekOfMode(int32_t year, int32_t d, int32_t weekday, int32_t mode, bool year_range) {
  const WeekRule rule{(mode & 1) != 0, ((mode & 1) != 0) != ((mode & 4) != 0)};
  const bool counts_back = year_range || (mode & 2) != 0;
  const int32_t jan1 = Mod7(weekday - d);
  const int32_t start = FirstWeekStart(jan1, rule);
  if (d < start) {
    if (!counts_back) return {0, year};
    const int32_t previous = PreviousYear(year);
    const int32_t days = DaysInYear(previous);
    const int32_t days_before = d + days - FirstWeekStart(Mod7(jan1 - days), rule);
    return {days_before / 7 + 1, previous};
  }
  if (counts_back && rule.four_days) {
    const int32_t days = DaysInYear(year);
    if (d >= days + FirstWeekStart(Mod7(jan1 + days), rule)) return {1, NextYear(year)};
  }
  return {(d - start) / 7 + 1, year};
}

}  // namespace trelun
