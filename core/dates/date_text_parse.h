#pragma once
// Reading date and time literals ('2024-05-06', '24-5-6 10:30:45.123',
// '10:30', '240506', '20240506103045.5', '3 10:30:00'). Every reader first
// splits the text into digit runs with SplitDateForms, then takes the shapes
// it accepts. A year of one or two digits is 2000-2069 for 0-69 and
// 1970-1999 for 70-99. Results: kOk, kInvalidDateFormat (no acceptable
// shape) or kInvalidDateData (a field out of range). Text ends at the end of
// the view or at a NUL. TextToDateTime and TextToDate read a text of zeros
// ('0000-00-00', '0') as the zero date (zero_date.h).
#include <cstdint>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/dates/day_number.h"

namespace trelun {

inline constexpr int kDateTextSlots = 8;
inline constexpr int kDateTextPartSize = 8;

struct DateTextParts {
  // Parts stored before the first ':' or 'T'; -1 when the text has neither.
  int32_t time_index;
  int32_t count;  // 0-7
  uint8_t lengths[kDateTextSlots];
  char parts[kDateTextSlots][kDateTextPartSize + 1];
};

// Fields of a date and time; an absent hour, minute or second is -1.
struct DateTimeFields {
  int32_t year;
  int32_t month;
  int32_t day;
  int32_t hour;
  int32_t minute;
  int32_t second;
  int32_t microsecond;
  int32_t day_of_year;  // from 1; 0 when not given
};

[[nodiscard]] int32_t SplitDateText(DateTextParts& parts, std::string_view text);
// SplitDateText, with the date digits run together read as their delimited
// forms: a lone run of 6 or 8 digits is YYMMDD or YYYYMMDD (three parts, no
// time), and a text of 12 or 14 digits between blanks, optionally followed by
// '.' and a fraction, is YYMMDDhhmmss or YYYYMMDDhhmmss (a date followed by a
// time, time index 3).
[[nodiscard]] int32_t SplitDateForms(DateTextParts& parts, std::string_view text);
// Stores one digit run; kInvalidDateFormat when it is longer than 8 or the
// record would then hold 8 parts.
[[nodiscard]] int32_t AppendDatePart(DateTextParts& parts, const char* start, size_t length);
// The numeric value of part i; 0 for an empty or missing part.
int64_t DatePartValue(const DateTextParts& parts, int i);
// Month 1-12, day of the month (leap rule on part 0 as written), hour 0-23
// when asked, minute and second 0-59, fraction 0-999999, as far as the parts
// go: kOk or kInvalidDateData.
[[nodiscard]] int32_t ValidateDateParts(const DateTextParts& parts, bool check_hour);
// kOk or kInvalidDateData; a month outside 1-12 is not checked here.
[[nodiscard]] int32_t ValidateDayOfMonth(int32_t month, int32_t day, bool leap);

[[nodiscard]] int32_t TextToDateTime(DateTextParts& work, DateTimeValue* out, std::string_view text);
// Month and day of the month are not checked (DateToDouble does that when the
// value is used), only that the day is below 32. The time of a date followed
// by a time is not read.
[[nodiscard]] int32_t TextToDate(DateTextParts& work, DateParts* out, std::string_view text);
// Spans beyond 838:59:59 are held at 838:59:59. Digits alone are hhmmss with
// any number of hour digits, except the 12 and 14 digits of a date and time
// run together, which give their time.
[[nodiscard]] int32_t TextToTime(DateTextParts& work, TimeParts* out, std::string_view text);
// The microseconds of the fraction a successful TextToTime left in `work`
// (hh:mm:ss.f, d hh:mm:ss.f, a date and hh:mm:ss.f); 0 without one or when
// the span was held at 838:59:59. The TIME's sign applies to it.
int32_t TimeTextMicroseconds(const DateTextParts& work, const TimeParts& time);
// The fields instead of a value (TO_DATE without a model and conversions);
// day_of_year is 0. Text that does not split may still begin with 12 to 14
// digits, read as YYMMDDhhmmss or YYYYMMDDhhmmss (what follows is not read).
[[nodiscard]] int32_t ParseDateTimeFields(DateTextParts& work, DateTimeFields* out, std::string_view text);

// Text (length may count a terminating NUL) to a DATETIME, DATE or TIME cell;
// text of no acceptable shape or out of range makes the cell NULL.
void ParseDateTextValue(const char* text, uint32_t length, ValueType target, ValueCell& out);

}  // namespace trelun
