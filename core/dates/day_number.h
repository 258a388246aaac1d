#pragma once
// Day numbers: a DATETIME is a double counting days from 1899-12-30 in the
// proleptic Gregorian calendar, with the time of day as the fraction
// (subtracted for negative day numbers, so the time still counts forward from
// midnight). Years before 1 are numbered -1, -2, ... with no year 0, and the
// leap rule applies to the year as written (-4 and -400 are leap years).
// DATE and TIME values carry DateParts and TimeParts (value_cell.h).
//
// Encoders return kOk or kInvalidDateData (the output then 0.0); nothing here
// allocates.
#include <cstdint>

#include "core/common/result_codes.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

using DateTimeValue = double;

// Day numbers of some landmarks.
inline constexpr int32_t kDayNumberOf0001_01_01 = -693593;
inline constexpr int32_t kDayNumberOf1970_01_01 = 25569;
inline constexpr int32_t kDayNumberOf9999_12_31 = 2958465;
// The date a time-only DATETIME text stands on: 2017-03-20.
inline constexpr int32_t kTimeOnlyDayNumber = 42814;

inline constexpr int64_t kMicrosecondsPerSecond = 1000000;
inline constexpr int64_t kMicrosecondsPerDay = 86400 * kMicrosecondsPerSecond;

// A TIME days byte of 0x80: a negative span shorter than one day.
inline constexpr int8_t kNegativeUnderOneDay = INT8_MIN;

// "00" "01" ... "99": the digits of n stand at offset 2n.
extern const char kTwoDigitTable[201];

bool IsLeapYear(int32_t year);
// 28-31; 0 for a month outside 1-12.
int DaysInMonth(int32_t year, int32_t month);
// The month and day exist in the calendar, a zero month or day standing as
// MySQL keeps them in a DATE ('2024-00-10'); '2024-02-30' and '2024-13-01'
// do not.
bool MonthAndDayExist(int32_t year, int32_t month, int32_t day);

// Calendar fields to day number and back, for any year but 0 and any day
// number that fits in 32 bits. Fields are not checked by DayNumberOf.
int64_t DayNumberOf(int32_t year, int32_t month, int32_t day);
int64_t StartOfYear(int32_t year);
void DateOfDayNumber(int64_t day_number, int32_t* year, int32_t* month, int32_t* day);
// 0 = Sunday .. 6 = Saturday.
int WeekdayOfDayNumber(int64_t day_number);

[[nodiscard]] int32_t EncodeDateTime(DateTimeValue* out, int32_t year, int32_t month, int32_t day, int32_t hour,
                                     int32_t minute, int32_t second, int32_t microsecond);
// day_of_year counts from 0 (January 1).
[[nodiscard]] int32_t EncodeDayOfYear(DateTimeValue* out, int32_t year, int32_t day_of_year, int32_t hour,
                                      int32_t minute, int32_t second, int32_t microsecond);

struct DecodedDateTime {
  int32_t year;
  int32_t month;
  int32_t day;
  int32_t weekday;      // 0 = Sunday
  int32_t day_of_year;  // from 0
  int32_t hour;
  int32_t minute;
  int32_t second;
  int32_t microsecond;
};

// kOk, or kInvalidDateData when the whole part does not fit in 32 bits: the
// fields are then 9999-12-31 23:59:59.999999 for a positive value and all 0
// otherwise.
[[nodiscard]] int32_t DecodeDateTime(DateTimeValue value, int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                                     int32_t* minute, int32_t* second, int32_t* microsecond);
// Every field; a value out of the 32-bit day range decodes as DecodeDateTime
// leaves it, and gives kInvalidDateData as there.
[[nodiscard]] int32_t DecodeDateTimeFull(DateTimeValue value, DecodedDateTime* out);
// The date of the value, clamped as DecodeDateTime clamps it; always kOk.
[[nodiscard]] int32_t DecodeDate(DateTimeValue value, int32_t* year, int32_t* month, int32_t* day);

// kOk, or kInvalidDateData for year 0 or a day outside the month; the zero
// date is kZeroDateTime (zero_date.h).
[[nodiscard]] int32_t DateToDouble(DateTimeValue* out, DateParts date);
// The DATE payload of the value, clamped as DecodeDateTime clamps it; always
// kOk.
[[nodiscard]] int32_t DoubleToDate(DateTimeValue value, DateParts* out);
// A TIME span in days; always kOk.
[[nodiscard]] int32_t TimeToDouble(double* out, TimeParts time);
// A span in days to TIME; whole days beyond -127..127 keep their low 8 bits
// (callers keep spans within 838:59:59). Sub-second parts are dropped.
// Always kOk.
[[nodiscard]] int32_t DoubleToTime(double span, TimeParts* out);

}  // namespace trelun
