#include "core/dates/date_number_forms.h"

#include "core/dates/day_number.h"

namespace trelun {
namespace {

constexpr int64_t kFirstDate = 10000101;
constexpr int64_t kLastDate = 99991231;
constexpr int64_t kFirstDateTime = 10000101000000;
constexpr int64_t kLastDateTime = 99991231235959;

bool SplitYyyymmdd(int64_t n, int32_t* year, int32_t* month, int32_t* day) {
  *year = static_cast<int32_t>(n / 10000);
  *month = static_cast<int32_t>(n / 100 % 100);
  *day = static_cast<int32_t>(n % 100);
  return *day >= 1 && *day <= DaysInMonth(*year, *month);
}

bool SplitHhmmss(int64_t n, int32_t* hour, int32_t* minute, int32_t* second) {
  *hour = static_cast<int32_t>(n / 10000);
  *minute = static_cast<int32_t>(n / 100 % 100);
  *second = static_cast<int32_t>(n % 100);
  return *hour <= 23 && *minute <= 59 && *second <= 59;
}

}  // namespace

int64_t NumberWithFourDigitYear(int64_t number) {
  if (number >= 101 && number <= 691231) return number + 20000000;
  if (number >= 700101 && number <= 991231) return number + 19000000;
  if (number >= 101000000 && number <= 691231235959) return number + 20000000000000;
  if (number >= 700101000000 && number <= 991231235959) return number + 19000000000000;
  return number;
}

int SplitDateNumber(int64_t given, int32_t* year, int32_t* month, int32_t* day) {
  const int64_t number = NumberWithFourDigitYear(given);
  if (number >= kFirstDate && number <= kLastDate) return SplitYyyymmdd(number, year, month, day) ? 1 : 0;
  if (number < kFirstDateTime || number > kLastDateTime) return 0;
  const int64_t time = number % 1000000;
  if (time != 0) {
    int32_t hour, minute, second;
    if (!SplitHhmmss(time, &hour, &minute, &second)) return 0;
  }
  return SplitYyyymmdd(number / 1000000, year, month, day) ? 1 : 0;
}

int SplitTimeNumber(int64_t given, int32_t* hour, int32_t* minute, int32_t* second) {
  int64_t number = given;
  int64_t time = number;
  if (number < 1 || number > 235959) {
    number = NumberWithFourDigitYear(number);
    if (number < kFirstDateTime || number > kLastDateTime) return 0;
    int32_t year, month, day;
    if (!SplitYyyymmdd(number / 1000000, &year, &month, &day)) return 0;
    time = number % 1000000;
  }
  return SplitHhmmss(time, hour, minute, second) ? 1 : 0;
}

}  // namespace trelun
