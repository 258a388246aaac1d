#include "core/values/operators/date_round.h"

#include "core/common/result_codes.h"

namespace trelun {
namespace {

struct Spelling {
  std::string_view text;
  RoundUnit unit;
};

constexpr Spelling kSpellings[] = {
    {"CC", RoundUnit::Century},   {"SCC", RoundUnit::Century},   {"SYYYY", RoundUnit::Year},
    {"YYYY", RoundUnit::Year},    {"YYY", RoundUnit::Year},      {"YY", RoundUnit::Year},
    {"Y", RoundUnit::Year},       {"YEAR", RoundUnit::Year},     {"IYYY", RoundUnit::Year},
    {"IYY", RoundUnit::Year},     {"IY", RoundUnit::Year},       {"I", RoundUnit::Year},
    {"Q", RoundUnit::Quarter},    {"MONTH", RoundUnit::Month},   {"MON", RoundUnit::Month},
    {"MM", RoundUnit::Month},     {"RM", RoundUnit::Month},      {"WW", RoundUnit::WeekFromSunday},
    {"DDD", RoundUnit::Day},      {"DD", RoundUnit::Day},        {"D", RoundUnit::Day},
    {"DAY", RoundUnit::Day},      {"DY", RoundUnit::Day},        {"J", RoundUnit::Day},
    {"HH", RoundUnit::Hour},      {"HH12", RoundUnit::Hour},     {"HH24", RoundUnit::Hour},
    {"HOUR", RoundUnit::Hour},    {"MI", RoundUnit::Minute},     {"MIN", RoundUnit::Minute},
    {"MINUTE", RoundUnit::Minute}, {"SS", RoundUnit::Second},    {"SEC", RoundUnit::Second},
    {"SECOND", RoundUnit::Second}, {"IW", RoundUnit::IsoWeek},
};

bool EqualsFolded(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

// A moment as a day number and a time of day; the time may run past the
// day (24:00 and more carry into the following days).
struct Moment {
  int64_t day;
  int64_t hour = 0, minute = 0, second = 0, microsecond = 0;
};

[[nodiscard]] int32_t Encode(const Moment& m, DateTimeValue* out) {
  const int64_t micro = (((m.hour * 60) + m.minute) * 60 + m.second) * 1000000 + m.microsecond;
  const int64_t day = m.day + micro / kMicrosecondsPerDay;
  const int64_t rest = micro % kMicrosecondsPerDay;
  int32_t year, month, dom;
  DateOfDayNumber(day, &year, &month, &dom);
  DateTimeValue value = 0;
  const int32_t code = EncodeDateTime(&value, year, month, dom, static_cast<int32_t>(rest / 3600000000),
                                      static_cast<int32_t>(rest / 60000000 % 60),
                                      static_cast<int32_t>(rest / 1000000 % 60), static_cast<int32_t>(rest % 1000000));
  if (code == kOk) *out = value;
  return code;
}

Moment FirstDayOf(int32_t year, int32_t month) { return Moment{DayNumberOf(year, month, 1)}; }

// The year n is in the century that begins with year (n - 1) / 100 * 100 + 1.
int32_t CenturyStart(int32_t year) { return (year - 1) / 100 * 100 + 1; }

int32_t QuarterStart(int32_t month) { return (month - 1) / 3 * 3 + 1; }

Moment NextMonth(int32_t year, int32_t month) {
  return month == 12 ? FirstDayOf(year + 1, 1) : FirstDayOf(year, month + 1);
}

}  // namespace

RoundUnit ParseRoundUnit(std::string_view unit) {
  for (const Spelling& s : kSpellings) {
    if (EqualsFolded(unit, s.text)) return s.unit;
  }
  return RoundUnit::Unknown;
}

int32_t RoundDate(DateTimeValue value, std::string_view unit_text, DateTimeValue* out) {
  const RoundUnit unit = ParseRoundUnit(unit_text);
  if (unit == RoundUnit::Unknown) return kBadArgument;
  if (unit == RoundUnit::IsoWeek) return kUnderDevelopment;
  DecodedDateTime t{};
  (void)DecodeDateTimeFull(value, &t);  // a value out of range gives its clamped fields
  const int64_t today = DayNumberOf(t.year, t.month, t.day);
  switch (unit) {
    case RoundUnit::Century: {
      int32_t start = CenturyStart(t.year);
      if ((t.year - 1) % 100 >= 50) start += 100;
      return Encode(FirstDayOf(start, 1), out);
    }
    case RoundUnit::Year:
      return Encode(FirstDayOf(t.month >= 7 ? t.year + 1 : t.year, 1), out);
    case RoundUnit::Quarter: {
      const int32_t first = QuarterStart(t.month);
      const bool later_half = t.month == first + 2 || (t.month == first + 1 && t.day >= 16);
      if (!later_half) return Encode(FirstDayOf(t.year, first), out);
      return Encode(NextMonth(t.year, first + 2), out);
    }
    case RoundUnit::Month:
      return Encode(t.day >= 16 ? NextMonth(t.year, t.month) : FirstDayOf(t.year, t.month), out);
    case RoundUnit::WeekFromSunday:
      return Encode(Moment{t.weekday <= 3 ? today - t.weekday : today + 7 - t.weekday}, out);
    case RoundUnit::Day:
      return Encode(Moment{t.hour >= 12 ? today + 1 : today}, out);
    case RoundUnit::Hour:
      return Encode(Moment{today, t.hour + (t.minute >= 30 ? 1 : 0)}, out);
    case RoundUnit::Minute:
      return Encode(Moment{today, t.hour, t.minute + (t.second >= 30 ? 1 : 0)}, out);
    default:  // second
      return Encode(Moment{today, t.hour, t.minute, t.second + (t.microsecond >= 500000 ? 1 : 0)}, out);
  }
}

int32_t TruncDate(DateTimeValue value, std::string_view unit_text, DateTimeValue* out) {
  const RoundUnit unit = ParseRoundUnit(unit_text);
  if (unit == RoundUnit::Unknown) return kBadArgument;
  DecodedDateTime t{};
  (void)DecodeDateTimeFull(value, &t);  // a value out of range gives its clamped fields
  const int64_t today = DayNumberOf(t.year, t.month, t.day);
  switch (unit) {
    case RoundUnit::Century:
      return Encode(FirstDayOf(CenturyStart(t.year), 1), out);
    case RoundUnit::Year:
      return Encode(FirstDayOf(t.year, 1), out);
    case RoundUnit::Quarter:
      return Encode(FirstDayOf(t.year, QuarterStart(t.month)), out);
    case RoundUnit::Month:
      return Encode(FirstDayOf(t.year, t.month), out);
    case RoundUnit::WeekFromSunday:
      return Encode(Moment{today - t.weekday}, out);
    case RoundUnit::IsoWeek:
      return Encode(Moment{today - (t.weekday + 6) % 7}, out);
    case RoundUnit::Day:
      return Encode(Moment{today}, out);
    case RoundUnit::Hour:
      return Encode(Moment{today, t.hour}, out);
    case RoundUnit::Minute:
      return Encode(Moment{today, t.hour, t.minute}, out);
    default:  // second
      return Encode(Moment{today, t.hour, t.minute, t.second}, out);
  }
}

}  // namespace trelun
