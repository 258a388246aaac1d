#include "core/dates/date_text_parse.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/dates/zero_date.h"
#include "core/values/cell/value_cell_ops.h"

namespace trelun {
namespace {

constexpr int64_t kMaxTimeHours = 838;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The text up to its first NUL.
std::string_view UpToNul(std::string_view text) {
  const size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

bool StartsWithMinus(std::string_view text) { return !text.empty() && text[0] == '-'; }

int32_t PartLength(const DateTextParts& parts, int i) { return i < parts.count ? parts.lengths[i] : 0; }

// A year written with at most two digits: 0-69 are 2000-2069, 70-99 are
// 1970-1999.
int32_t YearOfPart(const DateTextParts& parts, int i) {
  const auto v = static_cast<int32_t>(DatePartValue(parts, i));
  if (PartLength(parts, i) > 2) return v;
  return v < 70 ? 2000 + v : 1900 + v;
}

// A fraction of 1-5 digits scaled to microseconds; 6 or more digits are the
// microseconds as written.
int32_t MicrosecondsOfPart(const DateTextParts& parts, int i) {
  static constexpr int32_t kScale[6] = {1, 100000, 10000, 1000, 100, 10};
  const auto v = static_cast<int32_t>(DatePartValue(parts, i));
  const int32_t digits = PartLength(parts, i);
  return digits >= 1 && digits <= 5 ? v * kScale[digits] : v;
}

// Hours, minutes and seconds to TIME, held at 838:59:59.
TimeParts MakeTime(int64_t hours, int64_t minute, int64_t second, bool negative) {
  if (hours > kMaxTimeHours) {
    hours = kMaxTimeHours;
    minute = 59;
    second = 59;
  }
  TimeParts t;
  t.second = static_cast<uint8_t>(second);
  t.minute = static_cast<uint8_t>(minute);
  t.hour = static_cast<uint8_t>(hours % 24);
  const auto days = static_cast<int8_t>(hours / 24);
  t.days = !negative ? days : days == 0 ? kNegativeUnderOneDay : static_cast<int8_t>(-days);
  return t;
}

bool MinuteSecondValid(int64_t minute, int64_t second) {
  return minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

// The shapes with a date first: year, month and day from parts 0-2.
[[nodiscard]] int32_t ReadDate(const DateTextParts& parts, std::string_view text, DateTimeFields* f) {
  if (StartsWithMinus(text)) return kInvalidDateFormat;
  f->year = YearOfPart(parts, 0);
  f->month = static_cast<int32_t>(DatePartValue(parts, 1));
  f->day = static_cast<int32_t>(DatePartValue(parts, 2));
  return kOk;
}

[[nodiscard]] int32_t EncodeFields(const DateTimeFields& f, DateTimeValue* out) {
  return EncodeDateTime(out, f.year, f.month, f.day, f.hour, f.minute, f.second, f.microsecond);
}

// Digits only (hhmmss run together, any number of hour digits).
[[nodiscard]] int32_t DigitsToTime(std::string_view text, TimeParts* out) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i == text.size() || !IsDigit(text[i])) return kInvalidDateFormat;
  size_t end = i;
  while (end < text.size() && IsDigit(text[end])) ++end;
  int64_t fields[3] = {0, 0, 0};  // hours, minute, second
  size_t stop = end;
  for (int field = 2; field >= 1 && stop > i; --field) {
    const size_t start = stop >= i + 2 ? stop - 2 : i;
    for (size_t k = start; k < stop; ++k) fields[field] = fields[field] * 10 + (text[k] - '0');
    stop = start;
  }
  for (size_t k = i; k < stop; ++k) fields[0] = fields[0] * 10 + (text[k] - '0');
  if (!MinuteSecondValid(fields[1], fields[2])) return kInvalidDateData;
  *out = MakeTime(fields[0], fields[1], fields[2], false);
  return kOk;
}

// hh:mm:ss[.fraction] first.
[[nodiscard]] int32_t TimeFirstToTime(const DateTextParts& parts, std::string_view text, TimeParts* out) {
  if (parts.count > 4) return kInvalidDateFormat;
  const int64_t minute = DatePartValue(parts, 1);
  const int64_t second = DatePartValue(parts, 2);
  if (!MinuteSecondValid(minute, second) || DatePartValue(parts, 3) > 999999) return kInvalidDateData;
  *out = MakeTime(DatePartValue(parts, 0), minute, second, StartsWithMinus(text));
  return kOk;
}

// d hh:mm:ss.
[[nodiscard]] int32_t DaysFirstToTime(const DateTextParts& parts, std::string_view text, TimeParts* out) {
  if (parts.count > 5) return kInvalidDateFormat;
  const int64_t hour = DatePartValue(parts, 1);
  const int64_t minute = DatePartValue(parts, 2);
  const int64_t second = DatePartValue(parts, 3);
  if (hour > 23 || !MinuteSecondValid(minute, second)) return kInvalidDateData;
  *out = MakeTime(DatePartValue(parts, 0) * 24 + hour, minute, second, StartsWithMinus(text));
  return kOk;
}

// A date, then a time; the date is not part of the TIME.
[[nodiscard]] int32_t DateFirstToTime(const DateTextParts& parts, TimeParts* out) {
  if (parts.count >= 6) {
    if (const int32_t rc = ValidateDateParts(parts, false); rc != kOk) return rc;
  }
  const int64_t minute = parts.count >= 5 ? DatePartValue(parts, 4) : 0;
  const int64_t second = parts.count >= 6 ? DatePartValue(parts, 5) : 0;
  if (!MinuteSecondValid(minute, second)) return kInvalidDateData;
  *out = MakeTime(DatePartValue(parts, 3), minute, second, false);
  return kOk;
}

size_t SkipBlanks(std::string_view text, size_t i) {
  while (i < text.size() && IsBlank(text[i])) ++i;
  return i;
}

size_t SkipDigits(std::string_view text, size_t i) {
  while (i < text.size() && IsDigit(text[i])) ++i;
  return i;
}

void ResetParts(DateTextParts& parts) {
  std::memset(&parts, 0, sizeof parts);
  parts.time_index = -1;
}

// The fields of date digits run together, as the delimited form records
// them: the year of year_digits digits, then two digits each for month and
// day and, when the run is long enough, hour, minute and second (a digit
// left over at the end is dropped). Every part fits its slot.
void AppendRunTogetherFields(DateTextParts& parts, const char* digits, size_t count, size_t year_digits) {
  (void)AppendDatePart(parts, digits, year_digits);  // fits, as said above
  for (size_t at = year_digits; at + 2 <= count; at += 2) (void)AppendDatePart(parts, digits + at, 2);  // fits too
  if (parts.count > 3) parts.time_index = 3;
}

// A lone run of 6 or 8 digits: YYMMDD or YYYYMMDD.
bool IsDateRun(const DateTextParts& parts) {
  return parts.time_index == -1 && parts.count == 1 && (parts.lengths[0] == 6 || parts.lengths[0] == 8);
}

void SpreadDateRun(DateTextParts& parts) {
  char run[kDateTextPartSize];
  const size_t length = parts.lengths[0];
  std::memcpy(run, parts.parts[0], length);
  ResetParts(parts);
  AppendRunTogetherFields(parts, run, length, length == 8 ? 4 : 2);
}

// YYMMDDhhmmss or YYYYMMDDhhmmss, with an optional fraction of a second,
// between blanks; 1504 for any other text.
[[nodiscard]] int32_t SplitDateTimeRun(DateTextParts& parts, std::string_view text) {
  const size_t start = SkipBlanks(text, 0);
  size_t i = SkipDigits(text, start);
  const size_t digits = i - start;
  if (digits != 12 && digits != 14) return kInvalidDateFormat;
  size_t fraction = i;
  if (i < text.size() && text[i] == '.') {
    fraction = i + 1;
    i = SkipDigits(text, fraction);
  }
  const size_t fraction_length = i - fraction;
  if (SkipBlanks(text, i) != text.size()) return kInvalidDateFormat;
  ResetParts(parts);
  AppendRunTogetherFields(parts, text.data() + start, digits, digits == 14 ? 4 : 2);
  return fraction_length == 0 ? kOk : AppendDatePart(parts, text.data() + fraction, fraction_length);
}

// 12 to 14 leading digits when the text does not split: YYMMDDhhmmss or
// YYYYMMDDhhmmss, as a date followed by a six-part time; what follows the
// digits is not read.
[[nodiscard]] int32_t SplitLongDigitRun(DateTextParts& parts, std::string_view text) {
  const size_t start = SkipBlanks(text, 0);
  size_t digits = 0;
  while (start + digits < text.size() && digits < 14 && IsDigit(text[start + digits])) ++digits;
  if (digits < 12) return kInvalidDateFormat;
  ResetParts(parts);
  AppendRunTogetherFields(parts, text.data() + start, digits, digits == 14 ? 4 : 2);
  return kOk;
}

// ASCII punctuation other than the characters the splitter reads itself.
bool IsOtherPunctuation(char c) {
  return c > ' ' && c < 0x7F && !IsDigit(c) && !((c | 0x20) >= 'a' && (c | 0x20) <= 'z') && c != '"' && c != '\'' &&
         c != ':';
}

}  // namespace

int64_t DatePartValue(const DateTextParts& parts, int i) {
  if (i >= parts.count) return 0;
  int64_t v = 0;
  for (int k = 0; k < parts.lengths[i]; ++k) v = v * 10 + (parts.parts[i][k] - '0');
  return v;
}

int32_t AppendDatePart(DateTextParts& parts, const char* start, size_t length) {
  if (length > kDateTextPartSize || parts.count >= kDateTextSlots - 1) return kInvalidDateFormat;
  std::memcpy(parts.parts[parts.count], start, length);
  parts.parts[parts.count][length] = 0;
  parts.lengths[parts.count] = static_cast<uint8_t>(length);
  ++parts.count;
  return kOk;
}

int32_t SplitDateText(DateTextParts& parts, std::string_view text) {
  std::memset(&parts, 0, sizeof parts);
  parts.time_index = -1;
  text = UpToNul(text);
  bool quoted = false;
  size_t open = std::string_view::npos;  // start of the digit run being read
  auto end_part = [&](size_t at) -> int32_t {
    if (open == std::string_view::npos) return kOk;
    const int32_t rc = AppendDatePart(parts, text.data() + open, at - open);
    open = std::string_view::npos;
    return rc;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    int32_t rc = 0;
    if (IsDigit(c)) {
      if (open == std::string_view::npos) open = i;
    } else if (IsBlank(c) || c == ',' || c == '-' || c == '.' || c == '/') {
      rc = end_part(i);
    } else if (c == '"' || c == '\'') {
      if (i == 0) {
        quoted = true;
        continue;
      }
      rc = end_part(i);
      if (!quoted) return kInvalidDateFormat;
      quoted = false;
    } else if (c == ':') {
      if (parts.time_index == -1) parts.time_index = parts.count;
      rc = end_part(i);
    } else if (c == 'T' || c == 't') {
      rc = end_part(i);
      if (parts.time_index == -1) parts.time_index = parts.count;
    } else if (c == 'Z' || c == 'z') {
      return end_part(i);
    } else if (IsOtherPunctuation(c)) {
      rc = end_part(i);  // any punctuation parts a date: '2012^12^31', '2012@12@31'
    } else {
      return kInvalidDateFormat;
    }
    if (rc != kOk) return rc;
  }
  return end_part(text.size());
}

int32_t SplitDateForms(DateTextParts& parts, std::string_view text) {
  text = UpToNul(text);
  if (SplitDateText(parts, text) == kOk) {
    if (IsDateRun(parts)) SpreadDateRun(parts);
    return kOk;
  }
  return SplitDateTimeRun(parts, text);
}

int32_t ValidateDayOfMonth(int32_t month, int32_t day, bool leap) {
  if (month < 1 || month > 12) return kOk;
  const int32_t length = DaysInMonth(leap ? 2000 : 2001, month);
  return day >= 1 && day <= length ? kOk : kInvalidDateData;
}

int32_t ValidateDateParts(const DateTextParts& parts, bool check_hour) {
  const int n = parts.count;
  const int64_t month = DatePartValue(parts, 1);
  if (n > 1 && (month < 1 || month > 12)) return kInvalidDateData;
  if (n > 2) {
    const bool leap = IsLeapYear(static_cast<int32_t>(DatePartValue(parts, 0)));
    if (ValidateDayOfMonth(static_cast<int32_t>(month), static_cast<int32_t>(DatePartValue(parts, 2)), leap) != kOk) {
      return kInvalidDateData;
    }
  }
  if (check_hour && n > 3 && DatePartValue(parts, 3) > 23) return kInvalidDateData;
  if (n > 4 && DatePartValue(parts, 4) > 59) return kInvalidDateData;
  if (n > 5 && DatePartValue(parts, 5) > 59) return kInvalidDateData;
  if (n > 6 && DatePartValue(parts, 6) > 999999) return kInvalidDateData;
  return kOk;
}

int32_t ParseDateTimeFields(DateTextParts& work, DateTimeFields* out, std::string_view text) {
  text = UpToNul(text);
  *out = DateTimeFields{0, 0, 0, -1, -1, -1, 0, 0};
  if (SplitDateForms(work, text) != kOk) {
    if (SplitLongDigitRun(work, text) != kOk) return kInvalidDateFormat;
  }
  const DateTextParts& parts = work;
  if (parts.time_index == -1) {
    if (parts.count != 3) return kInvalidDateFormat;
    if (const int32_t rc = ValidateDateParts(parts, true); rc != kOk) return rc;
    return ReadDate(parts, text, out);
  }
  if (parts.time_index == 0) {
    if (parts.count != 3 && parts.count != 4) return kInvalidDateFormat;
    out->hour = static_cast<int32_t>(DatePartValue(parts, 0));
    out->minute = static_cast<int32_t>(DatePartValue(parts, 1));
    out->second = static_cast<int32_t>(DatePartValue(parts, 2));
    out->microsecond = MicrosecondsOfPart(parts, 3);
    return kOk;
  }
  if (parts.time_index != 3) return kInvalidDateFormat;
  if (const int32_t rc = ValidateDateParts(parts, true); rc != kOk) return rc;
  if (parts.count < 6) {
    // Too short for a whole time: the date is dropped, the hour (and minute) kept.
    out->hour = static_cast<int32_t>(DatePartValue(parts, 3));
    out->minute = parts.count == 5 ? static_cast<int32_t>(DatePartValue(parts, 4)) : 0;
    out->second = 0;
    return kOk;
  }
  if (const int32_t rc = ReadDate(parts, text, out); rc != kOk) return rc;
  out->hour = static_cast<int32_t>(DatePartValue(parts, 3));
  out->minute = static_cast<int32_t>(DatePartValue(parts, 4));
  out->second = static_cast<int32_t>(DatePartValue(parts, 5));
  out->microsecond = MicrosecondsOfPart(parts, 6);
  return kOk;
}

int32_t TextToDateTime(DateTextParts& work, DateTimeValue* out, std::string_view text) {
  text = UpToNul(text);
  *out = 0.0;
  if (IsZeroDateText(text)) {
    *out = kZeroDateTime;
    return kOk;
  }
  if (SplitDateForms(work, text) != kOk) return kInvalidDateFormat;
  const DateTextParts& parts = work;
  DateTimeFields f{0, 0, 0, 0, 0, 0, 0, 0};
  if (parts.time_index == 0) {
    if (parts.count != 3 && parts.count != 4) return kInvalidDateFormat;
    f = DateTimeFields{2017, 3, 20, static_cast<int32_t>(DatePartValue(parts, 0)),
                       static_cast<int32_t>(DatePartValue(parts, 1)),
                       static_cast<int32_t>(DatePartValue(parts, 2)), MicrosecondsOfPart(parts, 3), 0};
    return EncodeFields(f, out);
  }
  if (parts.time_index == -1 ? parts.count != 3 : parts.time_index != 3) return kInvalidDateFormat;
  if (const int32_t rc = ValidateDateParts(parts, true); rc != kOk) return rc;
  if (const int32_t rc = ReadDate(parts, text, &f); rc != kOk) return rc;
  f.hour = static_cast<int32_t>(DatePartValue(parts, 3));
  f.minute = static_cast<int32_t>(DatePartValue(parts, 4));
  f.second = static_cast<int32_t>(DatePartValue(parts, 5));
  f.microsecond = MicrosecondsOfPart(parts, 6);
  return EncodeFields(f, out);
}

int32_t TextToDate(DateTextParts& work, DateParts* out, std::string_view text) {
  text = UpToNul(text);
  if (IsZeroDateText(text)) {
    *out = DateParts{0, 0, 0};
    return kOk;
  }
  if (SplitDateForms(work, text) != kOk) return kInvalidDateFormat;
  const DateTextParts& parts = work;
  if (!(parts.time_index == -1 && parts.count == 3) && parts.time_index != 3) return kInvalidDateFormat;
  if (StartsWithMinus(text)) return kInvalidDateFormat;
  const int32_t year = YearOfPart(parts, 0);
  const auto month = static_cast<int32_t>(DatePartValue(parts, 1));
  const auto day = static_cast<int32_t>(DatePartValue(parts, 2));
  // A year or month that the payload cannot hold would wrap into another
  // date.
  if (day >= 32 || year > INT16_MAX || month > UINT8_MAX) return kInvalidDateFormat;
  out->day = static_cast<uint8_t>(day);
  out->month = static_cast<uint8_t>(month);
  out->year = static_cast<int16_t>(year);
  return kOk;
}

int32_t TextToTime(DateTextParts& work, TimeParts* out, std::string_view text) {
  text = UpToNul(text);
  *out = TimeParts{0, 0, 0, 0};
  if (SplitDateForms(work, text) != kOk) return kInvalidDateFormat;
  switch (work.time_index) {
    case -1:
      return DigitsToTime(text, out);
    case 0:
      return TimeFirstToTime(work, text, out);
    case 1:
      return DaysFirstToTime(work, text, out);
    case 3:
      return DateFirstToTime(work, out);
    default:
      return kInvalidDateFormat;
  }
}

int32_t TimeTextMicroseconds(const DateTextParts& work, const TimeParts& time) {
  const int days = time.days < 0 ? -int{time.days} : int{time.days};
  if (days == kMaxTimeHours / 24 && time.hour == kMaxTimeHours % 24 && time.minute == 59 && time.second == 59) {
    return 0;
  }
  const int fraction_part = work.time_index == 0 ? 3 : work.time_index == 1 ? 4 : work.time_index == 3 ? 6 : -1;
  return fraction_part >= 0 && work.count == fraction_part + 1 ? MicrosecondsOfPart(work, fraction_part) : 0;
}

void ParseDateTextValue(const char* text, uint32_t length, ValueType target, ValueCell& out) {
  const std::string_view view(text == nullptr ? "" : text, text == nullptr ? 0 : length);
  DateTextParts work;
  int32_t rc = kInvalidDateFormat;
  if (target == ValueType::DateTime) {
    DateTimeValue v;
    rc = TextToDateTime(work, &v, view);
    if (rc == kOk) out.SetDouble(v, ValueType::DateTime);
  } else if (target == ValueType::Date) {
    DateParts d{};
    rc = TextToDate(work, &d, view);
    if (rc == kOk) out.SetDate(d);
  } else if (target == ValueType::Time) {
    TimeParts t{};
    rc = TextToTime(work, &t, view);
    if (rc == kOk) out.SetTime(t);
  }
  if (rc != kOk) SetValueNull(out);
}

}  // namespace trelun
