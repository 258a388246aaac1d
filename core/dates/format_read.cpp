/*
 * Turns text into date fields, or into a date value, under the direction of a format model.
 * ParseByFormat walks model and text side by side, matching literals and handing each element to
 * ReadElement, which stores into the caller's fields through ReadState. A 12-hour value and its
 * meridian are held back in that state and combined after the walk, since either may come first in
 * the model. ToDateByFormat then decides from the fields that were filled whether it has a date, a
 * day of the year or only a time, and encodes that.
 */
#include "core/dates/format_read.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/dates/date_clock.h"
#include "core/dates/date_names.h"
#include "core/dates/format_element.h"

namespace trelun {
namespace {

using Code = FormatElementCode;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

void SkipBlanks(const char*& p) {
  while (IsBlank(*p)) ++p;
}

// Both sides are folded, so the case of the name tables does not matter. Text shorter than the
// word fails at its NUL.
bool StartsWithNoCase(const char* text, const char* word) {
  for (; *word != 0; ++text, ++word) {
    if (Upper(*text) != Upper(*word)) return false;
  }
  return true;
}

// The second character is looked at only after the first has matched, so an empty text is not read
// past its end.
bool IsMeridianAt(const char* p) {
  return (Upper(p[0]) == 'A' || Upper(p[0]) == 'P') && Upper(p[1]) == 'M';
}

enum class Meridian { None, Am, Pm };

// What one walk over a model gathers. The fields belong to the caller; the other two members wait
// here for ApplyTwelveHour.
struct ReadState {
  DateTimeFields* fields;
  // -1 says that no 12-hour value was read. Zero cannot say so, because "00" can stand in the text
  // and has to be refused.
  int32_t hour12 = -1;
  Meridian meridian = Meridian::None;
};

// Reads 1 to max_digits digits; false when no digit is at the cursor.
bool ReadNumber(const char*& t, int max_digits, int32_t* value) {
  // On failure neither the cursor nor the value changes.
  if (!IsDigit(*t)) return false;
  int32_t v = 0;
  // The digit limit lets fields stand without separators: "20240517" by YYYYMMDD gives 2024, 5 and
  // 17. The widest read here is seven digits, which fits an int32_t.
  for (int n = 0; n < max_digits && IsDigit(*t); ++n) v = v * 10 + (*t++ - '0');
  *value = v;
  return true;
}

// Up to six digits of a fraction of a second: ".5" is half a second.
bool ReadMicroseconds(const char*& t, int32_t* microseconds) {
  const char* start = t;
  if (!ReadNumber(t, 6, microseconds)) return false;
  // Missing digits count as trailing zeros: "25" took two digits, so it is multiplied by ten four
  // times and gives 250000.
  for (auto digits = t - start; digits < 6; ++digits) *microseconds *= 10;
  return true;
}

bool SkipNumber(const char*& t, int max_digits) {
  int32_t ignored;
  return ReadNumber(t, max_digits, &ignored);
}

void SkipCharacters(const char*& t, int count) {
  // The test for NUL lets a short text end inside the element without an error.
  for (int n = 0; n < count && *t != 0; ++n) ++t;
}

// Two-digit years of RR and RRRR: below 50 in the current century, 50-99 in
// the one before.
int32_t CenturyYear(int32_t v) {
  // The base is a year divided by 100: with a base of 20, 49 becomes 2049 and 50 becomes 1950.
  const int32_t base = CurrentCenturyBase();
  return v < 50 ? 100 * base + v : 100 * (base - 1) + v;
}

bool ReadMeridian(const char*& t, ReadState& s) {
  if (!IsMeridianAt(t)) return false;
  s.meridian = Upper(t[0]) == 'A' ? Meridian::Am : Meridian::Pm;
  t += 2;
  return true;
}

// ':' with blanks allowed around it.
bool ReadColon(const char*& t) {
  SkipBlanks(t);
  if (*t != ':') return false;
  ++t;
  SkipBlanks(t);
  return true;
}

// The hour goes through a pointer because a 24-hour clock stores it in the fields and a 12-hour
// clock in ReadState. Blanks may surround the colons: "9 : 05 : 00" is read like "9:05:00".
bool ReadClock(const char*& t, int32_t* hour, DateTimeFields* f) {
  return ReadNumber(t, 2, hour) && ReadColon(t) && ReadNumber(t, 2, &f->minute) && ReadColon(t) &&
         ReadNumber(t, 2, &f->second);
}

bool ReadMonthAbbreviation(const char*& t, DateTimeFields* f) {
  for (int m = 0; m < 12; ++m) {
    // Text that is no known abbreviation leaves the month as it was; after a fresh start that is
    // 0, which ToDateByFormat does not accept as part of a date.
    if (StartsWithNoCase(t, kMonthAbbreviations[m])) f->month = m + 1;
  }
  // Three characters are passed over whether or not a name matched.
  SkipCharacters(t, 3);
  return true;
}

bool ReadMonthName(const char*& t, DateTimeFields* f) {
  for (int m = 0; m < 12; ++m) {
    // The cursor moves by the length of the name found, and stays where it is when none fits.
    if (StartsWithNoCase(t, kMonthNames[m])) {
      f->month = m + 1;
      t += std::strlen(kMonthNames[m]);
      break;
    }
  }
  return true;
}

// The weekday is checked against the names but not stored, so it is not compared with the date.
bool SkipWeekdayName(const char*& t) {
  for (const char* name : kWeekdayNames) {
    if (StartsWithNoCase(t, name)) {
      t += std::strlen(name);
      return true;
    }
  }
  return false;
}

// Up to five characters of digits and commas, beginning with a digit.
bool ReadYearWithComma(const char*& t, DateTimeFields* f) {
  if (!IsDigit(*t)) return false;
  int32_t v = 0;
  // The comma counts towards the five characters: "2,024" is used up whole and gives 2024.
  for (int n = 0; n < 5 && (IsDigit(*t) || *t == ','); ++n, ++t) {
    if (*t != ',') v = v * 10 + (*t - '0');
  }
  f->year = v;
  return true;
}

bool ReadSignedYear(const char*& t, DateTimeFields* f) {
  // The sign is not one of the four digits, so "-0044" is read in full and gives -44.
  const bool negative = *t == '-';
  if (negative) ++t;
  int32_t v;
  if (!ReadNumber(t, 4, &v)) return false;
  f->year = negative ? -v : v;
  return true;
}

// Reads the text that one element stands for; false gives 1504.
bool ReadElement(Code code, const char*& t, ReadState& s) {
  DateTimeFields* f = s.fields;
  int32_t v;
  switch (code) {
    case Code::Year: return ReadSignedYear(t, f);
    case Code::MonthNumber:
    case Code::Month: return ReadNumber(t, 2, &f->month);
    case Code::DayNumber:
    case Code::Day: return ReadNumber(t, 2, &f->day);
    case Code::HourNumber:
    case Code::Hour24: return ReadNumber(t, 2, &f->hour);
    case Code::Minute: return ReadNumber(t, 2, &f->minute);
    case Code::Second: return ReadNumber(t, 2, &f->second);
    case Code::Microsecond: return ReadMicroseconds(t, &f->microsecond);
    case Code::Millisecond:
      if (!ReadNumber(t, 3, &v)) return false;
      f->microsecond = v * 1000;
      return true;
    case Code::YearPivot69:
      if (!ReadNumber(t, 2, &v)) return false;
      // 69 becomes 2069 and 70 becomes 1970. This pivot is fixed, unlike that of RR, which follows
      // the current century.
      f->year = v > 69 ? 1900 + v : 2000 + v;
      return true;
    case Code::YearRR:
      // Up to four digits are taken so that "2024" is refused as a whole; a limit of two would
      // store 20 and leave "24" for the next element.
      if (!ReadNumber(t, 4, &v) || v >= 100) return false;
      f->year = CenturyYear(v);
      return true;
    case Code::YearRRRR:
      if (!ReadNumber(t, 4, &v)) return false;
      // RRRR accepts both forms: "24" goes through the century rule and "1998" is kept as it is.
      f->year = v < 100 ? CenturyYear(v) : v;
      return true;
    case Code::Hour12:
    // The hour field is not touched yet, since AM or PM may still follow.
    case Code::Hour12Number: return ReadNumber(t, 2, &s.hour12);
    case Code::DayOfYear: return ReadNumber(t, 3, &f->day_of_year);
    case Code::Meridian: return ReadMeridian(t, s);
    case Code::MonthAbbreviation: return ReadMonthAbbreviation(t, f);
    case Code::MonthName: return ReadMonthName(t, f);
    case Code::Time12:
      if (!ReadClock(t, &s.hour12, f)) return false;
      SkipBlanks(t);
      return ReadMeridian(t, s);
    case Code::Time24: return ReadClock(t, &f->hour, f);
    case Code::WeekdayAbbreviation: SkipCharacters(t, 3); return true;
    case Code::WeekdayName: return SkipWeekdayName(t);
    // The elements from here to WeekdayFromMonday0 pass over one character of any kind and set no
    // field.
    case Code::WeekdayFromSunday0:
    case Code::WeekdayFromSunday1:
    case Code::YearLastDigit:
    case Code::Quarter:
    case Code::WeekdayFromMonday0: SkipCharacters(t, 1); return true;
    // Week numbers and the century must show at least one digit, but their value is dropped: they
    // do not help to fix the date.
    case Code::WeekSunday0:
    case Code::WeekMonday0:
    case Code::WeekSunday1:
    case Code::WeekIso:
    case Code::WeekOfYear:
    case Code::WeekOfMonth:
    case Code::Century: return SkipNumber(t, 2);
    case Code::YearOfWeekSunday:
    case Code::YearOfWeekIso: return SkipNumber(t, 4);
    case Code::YearTwoDigits:
      if (!ReadNumber(t, 2, &v)) return false;
      // There is no pivot here: 99 falls in the current century, where RR would put it in the one
      // before.
      f->year = v + 100 * CurrentCenturyBase();
      return true;
    case Code::YearThreeDigits: return SkipNumber(t, 3);
    case Code::YearWithComma: return ReadYearWithComma(t, f);
    case Code::JulianDay: return SkipNumber(t, 7);
    default:  // RM, %D, SSSSS, IW, the eras, %% and no element cannot be read
      return false;
  }
}

// The hour from a 12-hour value and the meridian.
bool ApplyTwelveHour(const ReadState& s) {
  // Without a 12-hour value a meridian has no effect, so an hour read by HH24 stays as it is.
  if (s.hour12 < 0) return true;
  if (s.hour12 < 1 || s.hour12 > 12) return false;
  int32_t hour = s.hour12;
  // 1 PM gives 13 and 12 PM stays 12, while 12 AM gives 0. With no meridian the value is taken as
  // the hour itself.
  if (s.meridian == Meridian::Pm && hour != 12) hour += 12;
  if (s.meridian == Meridian::Am && hour == 12) hour = 0;
  s.fields->hour = hour;
  return true;
}

[[nodiscard]] int32_t EncodeTimeOnly(DateTimeValue* out, const DateTimeFields& f) {
  *out = 0.0;
  // Hour, minute and second have no lower test because the caller comes here only when all three
  // are 0 or more.
  if (f.hour > 23 || f.minute > 59 || f.second > 60 || f.microsecond < 0 || f.microsecond > 999999) {
    return kInvalidDateData;
  }
  *out = kTimeOnlyDayNumber + f.hour / 24.0 + f.minute / 1440.0 + f.second / 86400.0 +
         f.microsecond / 86400000000.0;
  return kOk;
}

// One step of a percent-only model: an element read, or a literal matched.
// Blanks of the text are passed over before every element and literal,
// blanks of the format are not matched.
bool ReadPercentStep(const char*& f, const char*& t, ReadState& state) {
  SkipBlanks(t);
  // A run of blanks in the model is a step of its own and also succeeds where the text has none.
  if (IsBlank(*f)) {
    SkipBlanks(f);
    return true;
  }
  // Skipping blanks may have used up the text. That is no mismatch: the caller's loop sees the end
  // and stops.
  if (*t == 0) return true;
  if (*f == '%' && f[1] != 0) {
    // The element is read on a copy, so for "%%" or an unknown "%x" the model cursor is still on
    // the '%' when the literal is worked out below.
    const char* probe = f;
    const Code code = NextFormatElement(probe);
    if (code != Code::None && code != Code::Percent) {
      f = probe;
      return ReadElement(code, t, state);
    }
    ++f;  // "%%" and "%x" of no element stand for the character after "%"
  }
  if (*f != *t) return false;
  ++f;
  ++t;
  return true;
}

}  // namespace

int32_t ParseByFormat(DateTimeFields* out, const char* text, const char* format, FormatModel model) {
  *out = DateTimeFields{0, 0, 0, -1, -1, -1, 0, 0};
  // Elements are written straight into the caller's fields, so after a failure these hold whatever
  // was read up to then.
  ReadState state{out};
  const char* t = text == nullptr ? "" : text;
  const char* f = format == nullptr ? "" : format;
  // This loop ends only when model or text is used up, so the letter-element loop below does
  // nothing for a percent-only model.
  while (model == FormatModel::kPercentOnly && *f != 0 && *t != 0) {
    if (!ReadPercentStep(f, t, state)) return kInvalidDateFormat;
  }
  while (*f != 0 && *t != 0) {
    const char* probe = f;
    // The model is tried for a letter element before characters are compared. Otherwise the M of
    // MON would match the M of "Mar" as a literal and the rest would be misread.
    const bool element_first = IsMeridianAt(f) || (IsLetter(*f) && NextFormatElement(probe) != Code::None);
    if (!element_first && *f == *t) {
      ++f;
      ++t;
      continue;
    }
    // Blanks on either side are dropped only here, where the characters differ or an element is
    // due, so "2024  05" can be read by "YYYY MM".
    SkipBlanks(f);
    SkipBlanks(t);
    if (*f == 0 || *t == 0) break;
    // A model character that is neither an element nor equal to the text arrives here as None,
    // which ReadElement refuses.
    if (!ReadElement(NextFormatElement(f), t, state)) return kInvalidDateFormat;
  }
  // This waits for the end of the walk because "AM 09" and "09 AM" must give the same hour.
  return ApplyTwelveHour(state) ? kOk : kInvalidDateFormat;
}

int32_t ToDateByFormat(DateTimeValue* out, const char* text, const char* format) {
  *out = 0.0;
  DateTimeFields f;
  if (format != nullptr && *format != 0) {
    if (const int32_t rc = ParseByFormat(&f, text, format); rc != kOk) return rc;
  } else {
    DateTextParts work;
    if (const int32_t rc = ParseDateTimeFields(work, &f, text == nullptr ? "" : text); rc != kOk) return rc;
  }
  // Zero means not given for year, month, day and day of year, so a model that leaves out the day
  // does not make a date.
  const bool has_date = f.year != 0 && f.month != 0 && f.day != 0;
  const bool has_day_of_year = f.year != 0 && f.day_of_year != 0;
  // Hour, minute and second start at -1 when a model is used, so this counts those that were read,
  // and midnight counts as present.
  const int present = (f.hour >= 0) + (f.minute >= 0) + (f.second >= 0);
  if (present == 3 && f.year == 0 && f.month == 0 && f.day == 0) return EncodeTimeOnly(out, f);
  if (present == 0) {
    // The absent marks must become zeros before encoding; the fraction is cleared too, so a date
    // without a clock time is exactly midnight.
    f.hour = f.minute = f.second = f.microsecond = 0;
  } else if (present != 3) {
    return kInvalidDateFormat;
  }
  // A full date wins over a day of the year when the model gives both.
  if (has_date) return EncodeDateTime(out, f.year, f.month, f.day, f.hour, f.minute, f.second, f.microsecond);
  if (has_day_of_year) {
    // The text counts days from 1 and the encoder from 0: "001" is passed as 0.
    return EncodeDayOfYear(out, f.year, f.day_of_year - 1, f.hour, f.minute, f.second, f.microsecond);
  }
  return kInvalidDateFormat;
}

}  // namespace trelun
