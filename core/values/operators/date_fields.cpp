/*
 * Splits a DATETIME into calendar fields and puts them back together after carries. DatePartOf
 * decodes the value, sends the zero date to ZeroDatePart and the rest to FieldOf, and writes the
 * INT or NULL through the arith_result setters. AddDateTimeParts works on decoded integers and
 * encodes only at the end, and ParseTimeZoneOffset stands apart, reading its two numbers with
 * ReadDigits. No state is kept between calls.
 */
#include "core/values/operators/date_fields.h"

#include "core/common/result_codes.h"
#include "core/dates/week_number.h"
#include "core/dates/zero_date.h"
#include "core/values/operators/arith_result.h"

namespace trelun {
namespace {

// Four digits keep the value at 9999 or less, so the int32_t in ReadDigits cannot overflow.
constexpr int kMaxOffsetDigits = 4;

// The decoded weekday counts from 0 = Sunday and the day of the year from 0, hence the shifts:
// Sunday gives DayOfWeek 1 and Weekday (0 + 6) % 7 = 6. Month 11 gives quarter 10 / 3 + 1 = 4.
// Only Microsecond reaches the default, since DatePartOf has checked the range.
int32_t FieldOf(const DecodedDateTime& t, DatePartKind kind) {
  switch (kind) {
    case DatePartKind::Quarter: return (t.month - 1) / 3 + 1;
    case DatePartKind::DayOfYear: return t.day_of_year + 1;
    case DatePartKind::DayOfMonth: case DatePartKind::Day: return t.day;
    case DatePartKind::DayOfWeek: return t.weekday + 1;
    case DatePartKind::Year: return t.year;
    case DatePartKind::Month: return t.month;
    case DatePartKind::Weekday: return (t.weekday + 6) % 7;
    case DatePartKind::IsoWeek: return IsoWeek(t.year, t.day_of_year, t.weekday).week;
    case DatePartKind::Hour: return t.hour;
    case DatePartKind::Minute: return t.minute;
    case DatePartKind::Second: return t.second;
    default: return t.microsecond;
  }
}

// Digits from position i; false when there are none or too many.
bool ReadDigits(std::string_view text, size_t& i, int32_t& value) {
  const size_t start = i;
  value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    if (i - start == kMaxOffsetDigits) return false;
    value = value * 10 + (text[i++] - '0');
  }
  return i > start;
}

// The zero date has zero fields, but no weekday and no day of the year.
int32_t ZeroDatePart(DatePartKind kind, ValueCell& result) {
  switch (kind) {
    case DatePartKind::DayOfWeek: case DatePartKind::Weekday: case DatePartKind::DayOfYear:
    case DatePartKind::IsoWeek:
      SetArithNull(result);
      return kOk;
    default: SetArithInt(result, 0); return kOk;
  }
}

}  // namespace

int32_t DatePartOf(CTrelunBufferPool& /*pool*/, DateTimeValue value, int32_t kind, ValueCell& result) {
  if (kind < static_cast<int32_t>(DatePartKind::Quarter) || kind > static_cast<int32_t>(DatePartKind::Microsecond)) {
    return kOk;
  }
  DecodedDateTime t{};
  (void)DecodeDateTimeFull(value, &t);  // a value out of range gives its clamped fields
  if (IsZeroDateTime(value)) return ZeroDatePart(static_cast<DatePartKind>(kind), result);
  SetArithInt(result, FieldOf(t, static_cast<DatePartKind>(kind)));
  return kOk;
}

int32_t AddDateTimeParts(DateTimeValue value, int32_t years, int32_t months, int32_t days, int32_t hours,
                         int32_t minutes, int32_t seconds, DateTimeValue* out) {
  // The divisions and remainders below carry correctly only for sums that are not negative.
  if (years < 0 || months < 0 || days < 0 || hours < 0 || minutes < 0 || seconds < 0) return kBadArgument;
  int32_t year, month, day, hour, minute, second, microsecond;
  (void)DecodeDateTime(value, &year, &month, &day, &hour, &minute, &second, &microsecond);  // clamped when out of range
  // Summed in 64 bits, since a part near INT32_MAX plus the field would overflow 32.
  int64_t s = int64_t{seconds} + second;
  int64_t m = int64_t{minutes} + minute + s / 60;
  int64_t h = int64_t{hours} + hour + m / 60;
  int64_t d = int64_t{days} + day + h / 24;
  // Days beyond the month run through the following months.
  if (d > 28) {
    // Days carry before months are added: 31 January plus 1 day and 1 month has d = 32, becomes 1
    // February, then 1 March.
    DateOfDayNumber(DayNumberOf(year, month, 1) + d - 1, &year, &month, &day);
  } else {
    day = static_cast<int32_t>(d);
  }
  // Counted from 0 so that December does not carry: November plus 3 months is 13, month 2 of the
  // next year.
  const int64_t month_index = int64_t{month} - 1 + months;
  const int64_t new_year = int64_t{year} + years + month_index / 12;
  if (new_year > INT32_MAX) return kInvalidDateData;
  year = static_cast<int32_t>(new_year);
  month = static_cast<int32_t>(month_index % 12) + 1;
  const int last = DaysInMonth(year, month);
  if (day > last) day = last;
  return EncodeDateTime(out, year, month, day, static_cast<int32_t>(h % 24), static_cast<int32_t>(m % 60),
                        static_cast<int32_t>(s % 60), microsecond);
}

int32_t ParseTimeZoneOffset(std::string_view text, double* out) {
  if (text.empty() || (text[0] != '+' && text[0] != '-')) return kFailed;
  // Kept apart from the hours, because "-00:30" has signed_hours 0 and would lose its minus.
  const int32_t sign = text[0] == '-' ? -1 : 1;
  size_t i = 1;
  int32_t hours = 0, minutes = 0;
  if (!ReadDigits(text, i, hours) || i >= text.size() || text[i] != ':') return kFailed;
  ++i;
  if (!ReadDigits(text, i, minutes) || i != text.size()) return kFailed;
  const int32_t signed_hours = sign * hours;
  if (signed_hours < -12 || signed_hours > 13 || minutes >= 60 || (signed_hours == 13 && minutes != 0)) {
    return kFailed;
  }
  *out = sign * (minutes / 1440.0 + hours / 24.0);
  return kOk;
}

}  // namespace trelun
