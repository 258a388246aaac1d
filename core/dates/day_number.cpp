#include "core/dates/day_number.h"

#include <cmath>
#include <initializer_list>

#include "core/common/result_codes.h"
#include "core/dates/zero_date.h"

namespace trelun {
namespace {

constexpr int64_t kDaysFrom0000_03_01To1970 = 719468;
// Leaving out year 0 (a leap year of the astronomical numbering) moves every
// earlier day by its length.
constexpr int64_t kDaysOfYearZero = 366;

// Days since 1970-01-01 of an astronomically numbered date (year 0 exists).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t year_of_era = y - era * 400;
  const int64_t day_of_year = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - kDaysFrom0000_03_01To1970;
}

void CivilFromDays(int64_t z, int64_t* y, int32_t* m, int32_t* d) {
  z += kDaysFrom0000_03_01To1970;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t day_of_era = z - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t mp = (5 * day_of_year + 2) / 153;
  *d = static_cast<int32_t>(day_of_year - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
  *y = year_of_era + era * 400 + (*m <= 2);
}

bool FieldsInRange(int32_t year, int32_t hour, int32_t minute, int32_t second, int32_t microsecond) {
  return year != 0 && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 &&
         second <= 60 && microsecond >= 0 && microsecond <= 999999;
}

// The fraction is summed in this order so that equal fields always give the
// same stored double.
double TimeFraction(int32_t hour, int32_t minute, int32_t second, int32_t microsecond) {
  return hour / 24.0 + minute / 1440.0 + second / 86400.0 + microsecond / 86400000000.0;
}

double Combine(int64_t day_number, double fraction) {
  const double whole = static_cast<double>(day_number);
  return day_number >= 0 ? whole + fraction : whole - fraction;
}

// The whole part of a value when it fits in 32 bits.
// A stored value must decode to the date it was made from: its day number
// stays inside the 32-bit range that the decoders read.
bool DayNumberFits(int64_t day_number) { return day_number >= INT32_MIN && day_number <= INT32_MAX; }

bool WholeDays(double value, int64_t* whole) {
  if (!(value > -2147483649.0 && value < 2147483648.0)) return false;
  *whole = static_cast<int64_t>(std::trunc(value));
  return true;
}

void Fill(DecodedDateTime* out, int64_t day_number, int64_t micro_of_day) {
  int32_t year, month, day;
  DateOfDayNumber(day_number, &year, &month, &day);
  out->year = year;
  out->month = month;
  out->day = day;
  out->weekday = WeekdayOfDayNumber(day_number);
  out->day_of_year = static_cast<int32_t>(day_number - StartOfYear(year));
  const int64_t seconds = micro_of_day / 1000000;
  out->hour = static_cast<int32_t>(seconds / 3600);
  out->minute = static_cast<int32_t>(seconds / 60 % 60);
  out->second = static_cast<int32_t>(seconds % 60);
  out->microsecond = static_cast<int32_t>(micro_of_day % 1000000);
}

// The time of day, in microseconds, that makes `value` again with its whole
// day `whole`, the roundest such time: near 1899 doubles tell microseconds
// apart, but by the years 1 and 9999 they are up to 40 microseconds apart,
// and the nearest microsecond can be a neighbour the value was never made
// from (23:59:58.999995 for 23:59:59). A rounder time is taken only when it
// encodes to this very value, so the time read back always writes the value
// again.
int64_t MicroOfDay(double value, int64_t whole) {
  const double fraction = std::fabs(value - static_cast<double>(whole));
  const int64_t nearest = std::llround(fraction * static_cast<double>(kMicrosecondsPerDay));
  for (const int64_t step : {int64_t{1000000}, int64_t{1000}, int64_t{100}, int64_t{10}}) {
    const int64_t candidate = (nearest + step / 2) / step * step;
    if (candidate == nearest || candidate >= kMicrosecondsPerDay) continue;
    const int64_t seconds = candidate / 1000000;
    const double rounder =
        Combine(whole, TimeFraction(static_cast<int32_t>(seconds / 3600), static_cast<int32_t>(seconds / 60 % 60),
                                    static_cast<int32_t>(seconds % 60), static_cast<int32_t>(candidate % 1000000)));
    if (rounder == value) return candidate;
  }
  return nearest;
}

// Decodes a value whose whole part fits; a time that rounds to 24:00 is
// midnight of the next day.
void DecodeInRange(double value, int64_t whole, DecodedDateTime* out) {
  int64_t micro = MicroOfDay(value, whole);
  if (micro >= kMicrosecondsPerDay) {
    micro -= kMicrosecondsPerDay;
    ++whole;
  }
  Fill(out, whole, micro);
}

// Fields of a value out of the 32-bit day range.
void DecodeOutOfRange(double value, DecodedDateTime* out) {
  if (value > 0) {
    *out = DecodedDateTime{9999, 12, 31, WeekdayOfDayNumber(kDayNumberOf9999_12_31), 364, 23, 59, 59, 999999};
  } else {
    *out = DecodedDateTime{};
  }
}

}  // namespace

const char kTwoDigitTable[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

bool IsLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int32_t year, int32_t month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool MonthAndDayExist(int32_t year, int32_t month, int32_t day) {
  if (month < 0 || month > 12 || day < 0) return false;
  return month == 0 || day <= DaysInMonth(year, month);
}

int64_t DayNumberOf(int32_t year, int32_t month, int32_t day) {
  const int64_t days = DaysFromCivil(year, month, day) + kDayNumberOf1970_01_01;
  return year < 0 ? days + kDaysOfYearZero : days;
}

int64_t StartOfYear(int32_t year) { return DayNumberOf(year, 1, 1); }

void DateOfDayNumber(int64_t day_number, int32_t* year, int32_t* month, int32_t* day) {
  int64_t days = day_number - kDayNumberOf1970_01_01;
  if (day_number < kDayNumberOf0001_01_01) days -= kDaysOfYearZero;
  int64_t y;
  CivilFromDays(days, &y, month, day);
  *year = static_cast<int32_t>(y);
}

int WeekdayOfDayNumber(int64_t day_number) {
  return static_cast<int>(((day_number - 1) % 7 + 7) % 7);
}

int32_t EncodeDateTime(DateTimeValue* out, int32_t year, int32_t month, int32_t day, int32_t hour,
                       int32_t minute, int32_t second, int32_t microsecond) {
  *out = 0.0;
  if (!FieldsInRange(year, hour, minute, second, microsecond)) return kInvalidDateData;
  if (day < 1 || day > DaysInMonth(year, month)) return kInvalidDateData;
  const int64_t day_number = DayNumberOf(year, month, day);
  if (!DayNumberFits(day_number)) return kInvalidDateData;
  *out = Combine(day_number, TimeFraction(hour, minute, second, microsecond));
  return kOk;
}

int32_t EncodeDayOfYear(DateTimeValue* out, int32_t year, int32_t day_of_year, int32_t hour,
                        int32_t minute, int32_t second, int32_t microsecond) {
  *out = 0.0;
  if (!FieldsInRange(year, hour, minute, second, microsecond)) return kInvalidDateData;
  if (day_of_year < 0 || day_of_year > (IsLeapYear(year) ? 365 : 364)) return kInvalidDateData;
  const int64_t day_number = StartOfYear(year) + day_of_year;
  if (!DayNumberFits(day_number)) return kInvalidDateData;
  *out = Combine(day_number, TimeFraction(hour, minute, second, microsecond));
  return kOk;
}

int32_t DecodeDateTimeFull(DateTimeValue value, DecodedDateTime* out) {
  int64_t whole;
  if (!WholeDays(value, &whole)) {
    DecodeOutOfRange(value, out);
    return kInvalidDateData;
  }
  DecodeInRange(value, whole, out);
  return kOk;
}

int32_t DecodeDateTime(DateTimeValue value, int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                       int32_t* minute, int32_t* second, int32_t* microsecond) {
  DecodedDateTime d;
  const int32_t rc = DecodeDateTimeFull(value, &d);
  *year = d.year;
  *month = d.month;
  *day = d.day;
  *hour = d.hour;
  *minute = d.minute;
  *second = d.second;
  *microsecond = d.microsecond;
  return rc;
}

int32_t DecodeDate(DateTimeValue value, int32_t* year, int32_t* month, int32_t* day) {
  DecodedDateTime d;
  (void)DecodeDateTimeFull(value, &d);  // a value out of range gives its clamped date
  *year = d.year;
  *month = d.month;
  *day = d.day;
  return kOk;
}

int32_t DateToDouble(DateTimeValue* out, DateParts date) {
  *out = 0.0;
  if (IsZeroDate(date)) {
    *out = kZeroDateTime;
    return kOk;
  }
  if (date.year == 0 || date.day < 1 || date.day > DaysInMonth(date.year, date.month)) {
    return kInvalidDateData;
  }
  *out = static_cast<double>(DayNumberOf(date.year, date.month, date.day));
  return kOk;
}

int32_t DoubleToDate(DateTimeValue value, DateParts* out) {
  DecodedDateTime d;
  (void)DecodeDateTimeFull(value, &d);  // a value out of range gives its clamped date
  out->day = static_cast<uint8_t>(d.day);
  out->month = static_cast<uint8_t>(d.month);
  out->year = static_cast<int16_t>(d.year);
  return kOk;
}

int32_t TimeToDouble(double* out, TimeParts time) {
  const double fraction = time.hour / 24.0 + time.minute / 1440.0 + time.second / 86400.0;
  if (time.days == kNegativeUnderOneDay) {
    *out = -fraction;
  } else if (time.days >= 0) {
    *out = time.days + fraction;
  } else {
    *out = time.days - fraction;
  }
  return kOk;
}

int32_t DoubleToTime(double span, TimeParts* out) {
  // The largest span a TIME holds: 838:59:59.
  constexpr int64_t kMaxSeconds = 838LL * 3600 + 59 * 60 + 59;
  const bool negative = span < 0;
  const double magnitude = std::fabs(span);
  int64_t total = kMaxSeconds;
  if (magnitude < static_cast<double>(kMaxSeconds) / 86400.0 + 1) {
    const double whole = std::trunc(magnitude);
    // A tenth of a millisecond absorbs the rounding error of day arithmetic.
    const auto seconds = static_cast<int64_t>(std::floor((magnitude - whole) * 86400.0 + 1e-4));
    total = static_cast<int64_t>(whole) * 86400 + seconds;
    if (total > kMaxSeconds) total = kMaxSeconds;
  }
  if (std::isnan(span)) total = 0;
  const auto days = static_cast<int8_t>(total / 86400);
  out->hour = static_cast<uint8_t>(total / 3600 % 24);
  out->minute = static_cast<uint8_t>(total / 60 % 60);
  out->second = static_cast<uint8_t>(total % 60);
  if (!negative || total == 0) {
    out->days = days;
  } else {
    out->days = days == 0 ? kNegativeUnderOneDay : static_cast<int8_t>(-days);
  }
  return kOk;
}

}  // namespace trelun
