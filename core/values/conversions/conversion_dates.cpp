/*
 * Adapts the date routines to the conversions, turning their result codes into bools and moving
 * values between day numbers, date or time parts and text. Each parser makes its own
 * DateTextParts, so calls share no state. The formatters take no buffer size, so the caller must
 * provide enough room.
 */
#include "core/values/conversions/conversion_dates.h"

#include <cmath>

#include "core/common/result_codes.h"
#include "core/dates/date_text.h"
#include "core/dates/date_text_parse.h"
#include "core/dates/day_number.h"
#include "core/dates/zero_date.h"

namespace trelun {

double DayNumberOfDate(DateParts date) {
  DateTimeValue v = 0;
  // A date that DateToDouble rejects gives 0.0, with no other signal to the caller.
  return DateToDouble(&v, date) == kOk ? v : 0.0;
}

double DaysOfTime(TimeParts time) {
  double v = 0;
  (void)TimeToDouble(&v, time);  // always kOk
  return v;
}

bool DayNumberToDate(double day_number, DateParts* date) {
  if (IsZeroDateTime(day_number)) {
    *date = DateParts{0, 0, 0};
    return true;
  }
  // Day numbers are 32-bit; beyond them there is no calendar date.
  const double whole = std::trunc(day_number);
  // Written as a negation so that NaN, which fails both comparisons, is rejected too.
  if (!(whole >= -2147483648.0 && whole <= 2147483647.0)) return false;
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  if (DecodeDate(day_number, &year, &month, &day) != kOk) return false;
  // Checked before the cast to int16_t, which would turn year 40000 into -25536.
  if (year < INT16_MIN || year > INT16_MAX) return false;
  *date = DateParts{static_cast<uint8_t>(day), static_cast<uint8_t>(month), static_cast<int16_t>(year)};
  return true;
}

bool ParseDateTimeText(std::string_view text, double* value) {
  DateTextParts work{};
  return TextToDateTime(work, value, text) == kOk;
}

bool ParseDateTimeFieldsText(std::string_view text, double* value) {
  DateTextParts work{};
  DateTimeFields f{};
  if (IsZeroDateText(text)) {
    *value = kZeroDateTime;
    return true;
  }
  if (ParseDateTimeFields(work, &f, text) != kOk) return false;
  if (f.year == 0 && f.month == 0) return false;
  // Negative time fields count as 0, so -1 in all four encodes midnight; year, month and day pass
  // unchanged.
  auto present = [](int32_t field) { return field < 0 ? 0 : field; };
  return EncodeDateTime(value, f.year, f.month, f.day, present(f.hour), present(f.minute), present(f.second),
                        present(f.microsecond)) == kOk;
}

bool ParseDateText(std::string_view text, DateParts* date) {
  DateTextParts work{};
  return TextToDate(work, date, text) == kOk;
}

bool ParseTimeText(std::string_view text, TimeParts* time) {
  DateTextParts work{};
  TimeParts parsed{};  // the days byte starts at 0
  // On failure the caller's value stays untouched, as only a successful parse is copied out.
  if (TextToTime(work, &parsed, text) != kOk) return false;
  *time = parsed;
  return true;
}

int FormatDateTimeText(double value, char* buffer) { return DateTimeToText(value, buffer, 0); }

int FormatDateText(DateParts date, char* buffer) { return DateToText(date, buffer); }

int FormatTimeText(TimeParts time, char* buffer) { return TimeToText(time, buffer); }

}  // namespace trelun
