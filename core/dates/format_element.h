#pragma once
// The elements of date format models. Letter elements in the manner of
// TO_CHAR ("YYYY", "Mon", "HH24") are recognised in any case; percent
// elements in the manner of DATE_FORMAT ("%Y", "%b") are case-sensitive.
// Both spellings of a field map to one code, so they write the same text.
#include <cstdint>

namespace trelun {

enum class FormatElementCode : uint8_t {
  Year = 0,                // YYYY IYYY %Y
  MonthNumber = 1,         // %c
  DayNumber = 2,           // %e
  HourNumber = 3,          // %k
  Minute = 4,              // MI %i
  Second = 5,              // SS %S %s
  Microsecond = 6,         // FF6 %f
  Millisecond = 7,         // FF3 FF
  YearPivot69 = 8,         // %y
  YearRR = 9,              // RR
  YearRRRR = 10,           // RRRR
  Hour12 = 11,             // HH HH12 %I %h, H and any one character
  DayOfYear = 12,          // DDD %j
  Meridian = 13,           // AM PM A.M. P.M. %p
  Month = 14,              // MM %m
  Day = 15,                // DD %d
  Hour24 = 16,             // HH24 %H
  MonthAbbreviation = 17,  // MON %b
  MonthName = 18,          // MONTH %M
  MonthRoman = 19,         // RM
  Time12 = 20,             // TS %r
  Time24 = 21,             // %T
  DayWithSuffix = 22,      // %D
  SecondsOfDay = 23,       // SSSSS
  Hour12Number = 24,       // %l
  WeekdayAbbreviation = 40,  // DY %a
  WeekdayName = 41,        // DAY %W
  WeekdayFromSunday0 = 42,   // %w
  WeekdayFromSunday1 = 43,   // D
  WeekSunday0 = 44,        // %U
  WeekMonday0 = 45,        // %u
  WeekSunday1 = 46,        // %V
  WeekIso = 47,            // %v
  WeekOfYear = 48,         // WW
  WeekOfMonth = 49,        // W
  YearOfWeekSunday = 50,   // %X
  YearOfWeekIso = 51,      // %x
  Century = 52,            // CC SCC
  YearLastDigit = 53,      // Y I
  YearTwoDigits = 54,      // YY IY
  YearThreeDigits = 55,    // YYY IYY
  YearWithComma = 56,      // Y,YYY
  JulianDay = 57,          // J
  Quarter = 58,            // Q
  WeekdayFromMonday0 = 59,   // DW
  WeekIw = 60,             // IW
  Era = 61,                // AD BC
  EraDotted = 62,          // A.D. B.C.
  Percent = 254,           // %%
  None = 255,              // no element at the cursor
};

// Reads the element at the cursor and moves the cursor past it; on None the
// cursor stays. The format is NUL-terminated.
FormatElementCode NextFormatElement(const char*& cursor);

}  // namespace trelun
