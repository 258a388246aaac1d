/*
 * Writes dates and time spans as text under a format model. Both public functions walk the model
 * with NextElement, copy literals and let one element at a time write into a stack buffer, each
 * writer returning the position after its text. StoreText then copies the finished text into the
 * caller's pool, because the buffer ends with the call. Dates are decoded once before the walk;
 * spans are first reduced to a sign and a count of total hours. An element with no value for the
 * input turns the whole result into NULL.
 */
#include "core/dates/format_write.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/dates/date_digits.h"
#include "core/dates/date_names.h"
#include "core/dates/format_element.h"
#include "core/dates/week_number.h"
#include "core/dates/zero_date.h"
#include "core/values/cell/value_cell_ops.h"

namespace trelun {
namespace {

using Code = FormatElementCode;
using date_digits::PutPadded;
using date_digits::PutText;
using date_digits::PutTwo;
using date_digits::PutYear;

// The limit, plus room for the longest element written past it.
constexpr int kBufferSize = kFormattedTextLimit + 32;

// Hours 0 and 12 both show as 12, and 13 shows as 1.
int32_t TwelveHour(int32_t hour) {
  const int32_t h = hour % 12;
  return h == 0 ? 12 : h;
}

const char* MeridianOf(int32_t hour) { return hour % 24 < 12 ? "AM" : "PM"; }

// The last two digits of a year; negative years use their magnitude.
int32_t LastTwoDigits(int32_t year) { return (year < 0 ? -year : year) % 100; }

char* PutClock(char* p, int32_t hour, int32_t minute, int32_t second) {
  p = PutTwo(p, hour);
  *p++ = ':';
  p = PutTwo(p, minute);
  *p++ = ':';
  return PutTwo(p, second);
}

char* PutDaySuffix(char* p, int32_t day) {
  p = PutPadded(p, day, 1);
  // The default covers 11, 12 and 13, which take "th" although they end in 1, 2 and 3.
  const char* suffix = "th";
  if (day == 1 || day == 21 || day == 31) suffix = "st";
  if (day == 2 || day == 22) suffix = "nd";
  if (day == 3 || day == 23) suffix = "rd";
  return PutText(p, suffix);
}

// U+2160 + (month - 1), the Roman numeral of the month, in UTF-8.
char* PutRomanMonth(char* p, int32_t month) {
  *p++ = static_cast<char>(0xE2);
  *p++ = static_cast<char>(0x85);
  *p++ = static_cast<char>(0xA0 + (month - 1));
  return p;
}

int32_t MillisecondsOf(int32_t microsecond) {
  // Rounds to the nearest millisecond: 1499 gives 1 and 1500 gives 2. 999600 would round to 1000,
  // so it is held at 999, which keeps three digits and leaves the second unchanged.
  const int32_t ms = (microsecond + 500) / 1000;
  return ms > 999 ? 999 : ms;
}

// Writes one element of a DATETIME; null when the element has no text here.
char* PutDateElement(char* p, Code code, const DecodedDateTime& d) {
  switch (code) {
    case Code::Year:
    case Code::YearRRRR: return PutYear(p, d.year);
    // %c, %e, %k and %l write their numbers without a leading zero.
    case Code::MonthNumber: return PutPadded(p, d.month, 1);
    case Code::Month: return PutTwo(p, d.month);
    case Code::DayNumber: return PutPadded(p, d.day, 1);
    case Code::Day: return PutTwo(p, d.day);
    case Code::HourNumber: return PutPadded(p, d.hour, 1);
    case Code::Hour24: return PutTwo(p, d.hour);
    case Code::Minute: return PutTwo(p, d.minute);
    case Code::Second: return PutTwo(p, d.second);
    case Code::Microsecond: return PutPadded(p, d.microsecond, 6);
    case Code::Millisecond: return PutPadded(p, MillisecondsOf(d.microsecond), 3);
    // These three differ in how they are read, but all are written as two digits: 2024 gives 24.
    case Code::YearPivot69:
    case Code::YearRR:
    case Code::YearTwoDigits: return PutTwo(p, LastTwoDigits(d.year));
    case Code::Hour12: return PutTwo(p, TwelveHour(d.hour));
    case Code::Hour12Number: return PutPadded(p, TwelveHour(d.hour), 1);
    // The decoded day of the year counts from 0, so January 1 is written as 001.
    case Code::DayOfYear: return PutPadded(p, d.day_of_year + 1, 3);
    case Code::Meridian: return PutText(p, MeridianOf(d.hour));
    case Code::MonthAbbreviation: return PutText(p, kMonthAbbreviations[d.month - 1]);
    case Code::MonthName: return PutText(p, kMonthNames[d.month - 1]);
    case Code::MonthRoman: return PutRomanMonth(p, d.month);
    case Code::Time12:
      p = PutClock(p, TwelveHour(d.hour), d.minute, d.second);
      *p++ = ' ';
      return PutText(p, MeridianOf(d.hour));
    case Code::Time24: return PutClock(p, d.hour, d.minute, d.second);
    case Code::DayWithSuffix: return PutDaySuffix(p, d.day);
    // Five digits are enough: 23:59:59 gives 86399.
    case Code::SecondsOfDay: return PutPadded(p, d.hour * 3600 + d.minute * 60 + d.second, 5);
    case Code::WeekdayAbbreviation: return PutText(p, kWeekdayAbbreviations[d.weekday]);
    case Code::WeekdayName: return PutText(p, kWeekdayNames[d.weekday]);
    case Code::WeekdayFromSunday0: return PutPadded(p, d.weekday, 1);
    // The decoded weekday is 0 for Sunday; this element counts from 1, so Sunday is 1 and Saturday
    // 7.
    case Code::WeekdayFromSunday1: return PutPadded(p, d.weekday + 1, 1);
    case Code::WeekSunday0: return PutTwo(p, WeekFromSunday0(d.day_of_year, d.weekday));
    case Code::WeekMonday0: return PutTwo(p, WeekFromMonday0(d.day_of_year, d.weekday));
    case Code::WeekSunday1: return PutTwo(p, WeekFromSunday1(d.year, d.day_of_year, d.weekday).week);
    case Code::WeekIso: return PutTwo(p, IsoWeek(d.year, d.day_of_year, d.weekday).week);
    // Weeks here are plain runs of seven days from January 1. The day index counts from 0, so
    // January 7 (6) is in week 1 and January 8 (7) in week 2.
    case Code::WeekOfYear: return PutTwo(p, d.day_of_year / 7 + 1);
    case Code::WeekOfMonth: return PutPadded(p, d.day / 7 + 1, 1);
    // The year comes from the same calculation as the %V week, since days around New Year can
    // belong to a week of the neighbouring year.
    case Code::YearOfWeekSunday: return PutYear(p, WeekFromSunday1(d.year, d.day_of_year, d.weekday).year);
    case Code::YearOfWeekIso: return PutYear(p, IsoWeek(d.year, d.day_of_year, d.weekday).year);
    // A century ends with its hundredth year: 2000 gives 20 and 2001 gives 21.
    case Code::Century: return PutTwo(p, (d.year - 1) / 100 + 1);
    case Code::YearLastDigit: return PutPadded(p, (d.year < 0 ? -d.year : d.year) % 10, 1);
    case Code::YearThreeDigits: return PutPadded(p, (d.year < 0 ? -d.year : d.year) % 1000, 3);
    case Code::YearWithComma:
      // The part after the comma keeps its zeros: 2024 gives "2,024" and 44 gives "0,044".
      p = PutPadded(p, d.year / 1000, 1);
      *p++ = ',';
      return PutPadded(p, (d.year < 0 ? -d.year : d.year) % 1000, 3);
    case Code::JulianDay: return PutPadded(p, JulianDayNumber(d.year, d.month, d.day), 1);
    case Code::Quarter: return PutPadded(p, (d.month - 1) / 3 + 1, 1);
    // Shifts the start of the week to Monday: Monday (1) gives 0 and Sunday (0) gives 6.
    case Code::WeekdayFromMonday0: return PutPadded(p, (d.weekday + 6) % 7, 1);
    case Code::WeekIw: return PutTwo(p, IwWeek(d.year, d.day_of_year, d.weekday));
    case Code::Era: return PutText(p, "AD");
    case Code::EraDotted: return PutText(p, "A.D.");
    case Code::Percent: return PutText(p, "%");
    case Code::None: return nullptr;
  }
  return nullptr;
}

// Double quotes delimit literal text only in a model that has elements and
// none of them a percent element.
bool UsesQuotedLiterals(const char* format) {
  int elements = 0;
  int percent = 0;
  for (const char* p = format; *p != 0;) {
    if (*p == '"') {
      const char* close = std::strchr(p + 1, '"');
      // Quoted text is passed over so that letters inside it do not count as elements. A quote
      // that is never closed covers the rest of the model.
      p = close == nullptr ? p + std::strlen(p) : close + 1;
      continue;
    }
    // NextFormatElement moves p, so the start is kept to see whether the element began with '%'.
    const char* start = p;
    if (NextFormatElement(p) == Code::None) {
      ++p;
      continue;
    }
    ++elements;
    if (*start == '%') ++percent;
  }
  // YYYY"y" uses its quotes as delimiters. In a model with no elements, or with a single percent
  // element, the quote marks are written as ordinary characters.
  return elements > 0 && percent == 0;
}

// The next element of a model, or None for a literal character. In a
// percent-only model letters are literal, and "%x" of an unknown x stands for
// x itself: the percent sign is passed over.
Code NextElement(const char*& f, FormatModel model) {
  if (model == FormatModel::kElements) return NextFormatElement(f);
  if (*f != '%') return Code::None;
  const Code code = NextFormatElement(f);
  // The cursor now stands on x, and the caller writes it as a literal. A '%' that ends the model
  // is left in place and written itself.
  if (code == Code::None && f[1] != 0) ++f;
  return code;
}

[[nodiscard]] int32_t StoreText(CTrelunBufferPool& pool, const char* text, size_t length, ValueCell& result) {
  auto* copy = static_cast<char*>(pool.Alloc(static_cast<uint32_t>(length + 1)));
  // The result cell is left untouched when the pool has no room.
  if (copy == nullptr) return kOutOfMemory;
  std::memcpy(copy, text, length);
  copy[length] = 0;
  // The length handed to the cell counts the terminating NUL, as the allocation does.
  result.SetStringRef(copy, static_cast<uint32_t>(length + 1), 0);
  return kOk;
}

// What an element writes for a TIME span of h total hours (h >= 0).
enum class TimeElementKind { Text, NullResult, Error };

// Moves p only when it returns Text. Hours must already be without their sign, which the caller
// writes.
TimeElementKind PutTimeElement(char*& p, Code code, int64_t h, const TimeParts& t) {
  switch (code) {
    case Code::HourNumber: p = PutPadded(p, h, 1); break;
    // Hours are not wrapped at a day: 7 gives "07" and 123 gives "123". Time24 and the meridian
    // below take the hour within the day, so a span of 30 hours counts as 6 there.
    case Code::Hour24: p = h < 100 ? PutTwo(p, static_cast<int32_t>(h)) : PutPadded(p, h, 3); break;
    case Code::Minute: p = PutTwo(p, t.minute); break;
    case Code::Second: p = PutTwo(p, t.second); break;
    case Code::Microsecond: p = PutText(p, "000000"); break;
    case Code::Millisecond: p = PutText(p, "000"); break;
    case Code::Hour12: p = PutTwo(p, TwelveHour(static_cast<int32_t>(h % 12))); break;
    case Code::Hour12Number: p = PutPadded(p, TwelveHour(static_cast<int32_t>(h % 12)), 1); break;
    case Code::Time12:
      p = PutClock(p, TwelveHour(static_cast<int32_t>(h % 12)), t.minute, t.second);
      *p++ = ' ';
      p = PutText(p, MeridianOf(static_cast<int32_t>(h % 24)));
      break;
    case Code::Time24: p = PutClock(p, static_cast<int32_t>(h % 24), t.minute, t.second); break;
    case Code::Meridian: p = PutText(p, MeridianOf(static_cast<int32_t>(h % 24))); break;
    case Code::Percent: p = PutText(p, "%"); break;
    // These elements make the call fail, while the other date elements, which fall to the default,
    // give NULL.
    case Code::SecondsOfDay:
    case Code::WeekIw:
    case Code::Era:
    case Code::EraDotted: return TimeElementKind::Error;
    default: return TimeElementKind::NullResult;
  }
  return TimeElementKind::Text;
}

int64_t TotalHours(const TimeParts& t) {
  // Zero days cannot carry a minus sign, so a negative span shorter than a day has a marker in
  // place of its days.
  if (t.days == kNegativeUnderOneDay) return -static_cast<int64_t>(t.hour);
  if (t.days >= 0) return t.days * 24 + t.hour;
  // The hour is stored without a sign and is taken further from zero: -1 day and 2 hours give -26.
  return t.days * 24 - t.hour;
}

// The elements the zero date shows (as zeros); any other (a name, a
// weekday, a week) has no value for it and makes the result NULL.
bool ShownOnZeroDate(Code code) {
  switch (code) {
    case Code::Year: case Code::MonthNumber: case Code::DayNumber: case Code::HourNumber: case Code::Minute:
    case Code::Second: case Code::Microsecond: case Code::Millisecond: case Code::YearPivot69: case Code::Month:
    case Code::Day: case Code::Hour24: case Code::Time24: case Code::Percent: return true;
    default: return false;
  }
}

}  // namespace

int32_t ToCharByFormat(CTrelunBufferPool& pool, DateTimeValue value, const char* format, ValueCell& result,
                       FormatModel model) {
  DecodedDateTime d;
  const bool zero = IsZeroDateTime(value);
  // A failed decode is let through for the zero date, whose elements are then limited by
  // ShownOnZeroDate.
  if (DecodeDateTimeFull(value, &d) != kOk && !zero) {  // the zero date decodes as zero fields
    SetValueNull(result);  // no calendar date: beyond the day range, or not a number
    return kOk;
  }
  if (format == nullptr) format = "";
  // Settled for the whole model before anything is written, because an element near the end can
  // change the meaning of a quote at the start.
  const bool quoting = model == FormatModel::kElements && UsesQuotedLiterals(format);
  char buffer[kBufferSize];
  char* out = buffer;
  bool in_literal = false;
  // The limit is tested before an element and not within it, so the last one may run past it. A
  // new element longer than the spare room would overrun the buffer.
  for (const char* f = format; *f != 0 && out - buffer < kFormattedTextLimit;) {
    if (quoting && *f == '"') {
      // The quote marks are not written; between them characters are copied without a search for
      // elements.
      in_literal = !in_literal;
      ++f;
      continue;
    }
    if (in_literal) {
      *out++ = *f++;
      continue;
    }
    const Code code = NextElement(f, model);
    if (code == Code::None) {
      *out++ = *f++;
    } else if (zero && !ShownOnZeroDate(code)) {
      // One such element discards the text already written: with the zero date, "%Y %M" gives NULL
      // and not a partial text.
      SetValueNull(result);
      return kOk;
    } else {
      // None was dealt with above, so the null return of PutDateElement does not occur here.
      out = PutDateElement(out, code, d);
    }
  }
  // An empty or null model gives an empty string, not NULL.
  return StoreText(pool, buffer, static_cast<size_t>(out - buffer), result);
}

int32_t FormatTimeValue(CTrelunBufferPool& pool, TimeParts time, const char* format, ValueCell& result,
                        FormatModel model) {
  if (format == nullptr) format = "";
  int64_t hours = TotalHours(time);
  char buffer[kBufferSize];
  char* out = buffer;
  // The marker is tested as well because minus 30 minutes has 0 total hours, which alone would
  // lose the sign.
  if (hours < 0 || time.days == kNegativeUnderOneDay) {
    *out++ = '-';
    hours = hours < 0 ? -hours : hours;
  }
  for (const char* f = format; *f != 0 && out - buffer < kFormattedTextLimit;) {
    const Code code = NextElement(f, model);
    // Double quotes have no special role for spans and are copied like other literals.
    if (code == Code::None) {
      *out++ = *f++;
      continue;
    }
    const TimeElementKind kind = PutTimeElement(out, code, hours, time);
    if (kind == TimeElementKind::Error) return kInvalidDateFormat;
    if (kind == TimeElementKind::NullResult) {
      SetValueNull(result);
      return kOk;
    }
  }
  return StoreText(pool, buffer, static_cast<size_t>(out - buffer), result);
}

}  // namespace trelun
