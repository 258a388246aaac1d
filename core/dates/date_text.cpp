#include "core/dates/date_text.h"

#include "core/dates/date_digits.h"

namespace trelun {
namespace {

using date_digits::PutPadded;
using date_digits::PutTwo;

int32_t ClampYear(int32_t year) {
  if (year < 0) return 0;
  return year > 9999 ? 9999 : year;
}

// Digits of the fraction at a precision of 1 to 6, rounded half up and
// kept below 10^digits.
int32_t RoundedFraction(int32_t microsecond, int digits) {
  static constexpr int32_t kDivisor[7] = {1000000, 100000, 10000, 1000, 100, 10, 1};
  static constexpr int32_t kLimit[7] = {1, 10, 100, 1000, 10000, 100000, 1000000};
  const int32_t divisor = kDivisor[digits];
  const int32_t rounded = (microsecond + divisor / 2) / divisor;
  return rounded < kLimit[digits] ? rounded : kLimit[digits] - 1;
}

char* PutDate(char* p, int32_t year, int32_t month, int32_t day) {
  year = ClampYear(year);
  p = PutTwo(p, year / 100);
  p = PutTwo(p, year % 100);
  *p++ = '-';
  p = PutTwo(p, month);
  *p++ = '-';
  return PutTwo(p, day);
}

char* PutMinutesSeconds(char* p, int32_t minute, int32_t second) {
  *p++ = ':';
  p = PutTwo(p, minute);
  *p++ = ':';
  return PutTwo(p, second);
}

}  // namespace

int DateTimeToText(DateTimeValue value, char* out, int8_t precision) {
  DecodedDateTime d;
  (void)DecodeDateTimeFull(value, &d);  // a value out of range prints its clamped fields
  char* p = PutDate(out, d.year, d.month, d.day);
  *p++ = ' ';
  p = PutTwo(p, d.hour);
  p = PutMinutesSeconds(p, d.minute, d.second);
  int digits = precision > 6 ? 6 : precision;
  if (precision == -1) digits = d.microsecond == 0 ? 0 : 3;
  if (digits > 0) {
    *p++ = '.';
    p = PutPadded(p, RoundedFraction(d.microsecond, digits), digits);
  }
  *p = 0;
  return static_cast<int>(p - out);
}

int DateToText(DateParts date, char* out) {
  char* p = PutDate(out, date.year, date.month, date.day);
  *p = 0;
  return static_cast<int>(p - out);
}

int TimeToText(TimeParts time, char* out) {
  char* p = out;
  if (time.days == 0) {
    p = PutTwo(p, time.hour);
  } else if (time.days == kNegativeUnderOneDay) {
    *p++ = '-';  // at least two hour digits, as MySQL shows a span
    p = PutTwo(p, time.hour);
  } else if (time.days > 0) {
    p = PutPadded(p, time.days * 24 + time.hour, 1);
  } else {
    p = PutPadded(p, time.days * 24 - time.hour, 1);
  }
  p = PutMinutesSeconds(p, time.minute, time.second);
  *p = 0;
  return static_cast<int>(p - out);
}

}  // namespace trelun
