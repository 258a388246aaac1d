#include "core/values/operators/date_interval.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/dates/date_text_parse.h"
#include "core/dates/day_number.h"
#include "core/dates/zero_date.h"
#include "core/values/cell/cell_views.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/number_text.h"
#include "core/values/conversions/value_conversions.h"
#include "core/values/decimal/decimal.h"
#include "core/values/decimal/decimal_text.h"
#include "core/values/operators/arith_result.h"

namespace trelun {
namespace {

constexpr char kIntervalMark = 1;
constexpr size_t kIntervalHeader = 3;
constexpr int kMaxGroups = 5;
constexpr int kMaxGroupDigits = 19;
// 2^63: every smaller whole double converts to int64_t exactly.
constexpr double kBeyondBigint = 9223372036854775808.0;

enum Field { kYears, kMonths, kDays, kHours, kMinutes, kSeconds, kMicroseconds, kNoField };

int64_t& FieldOf(IntervalParts& p, Field f) {
  switch (f) {
    case kYears: return p.years;
    case kMonths: return p.months;
    case kDays: return p.days;
    case kHours: return p.hours;
    case kMinutes: return p.minutes;
    case kSeconds: return p.seconds;
    default: return p.microseconds;
  }
}

// The fields a unit fills, from the last group of a text amount backwards;
// a number fills the first of them.
struct UnitFields {
  std::array<Field, kMaxGroups> fields;
  int count;
  int64_t factor;  // WEEK counts 7 days, QUARTER 3 months
};

UnitFields FieldsOf(IntervalUnit unit) {
  switch (unit) {
    case IntervalUnit::Microsecond: return {{kMicroseconds}, 1, 1};
    case IntervalUnit::Millisecond: return {{kMicroseconds}, 1, 1};
    case IntervalUnit::Second: return {{kSeconds}, 1, 1};
    case IntervalUnit::Minute: return {{kMinutes}, 1, 1};
    case IntervalUnit::Hour: return {{kHours}, 1, 1};
    case IntervalUnit::Day: return {{kDays}, 1, 1};
    case IntervalUnit::Week: return {{kDays}, 1, 7};
    case IntervalUnit::Month: return {{kMonths}, 1, 1};
    case IntervalUnit::Quarter: return {{kMonths}, 1, 3};
    case IntervalUnit::Year: return {{kYears}, 1, 1};
    case IntervalUnit::SecondMicrosecond: return {{kMicroseconds, kSeconds}, 2, 1};
    case IntervalUnit::MinuteMicrosecond: return {{kMicroseconds, kSeconds, kMinutes}, 3, 1};
    case IntervalUnit::MinuteSecond: return {{kSeconds, kMinutes}, 2, 1};
    case IntervalUnit::HourMicrosecond: return {{kMicroseconds, kSeconds, kMinutes, kHours}, 4, 1};
    case IntervalUnit::HourSecond: return {{kSeconds, kMinutes, kHours}, 3, 1};
    case IntervalUnit::HourMinute: return {{kMinutes, kHours}, 2, 1};
    case IntervalUnit::DayMicrosecond: return {{kMicroseconds, kSeconds, kMinutes, kHours, kDays}, 5, 1};
    case IntervalUnit::DaySecond: return {{kSeconds, kMinutes, kHours, kDays}, 4, 1};
    case IntervalUnit::DayMinute: return {{kMinutes, kHours, kDays}, 3, 1};
    case IntervalUnit::DayHour: return {{kHours, kDays}, 2, 1};
    case IntervalUnit::YearMonth: return {{kMonths, kYears}, 2, 1};
  }
  return {{kNoField}, 0, 1};
}

bool IsCompound(IntervalUnit unit) { return static_cast<uint8_t>(unit) >= 11; }

bool IsCalendarUnit(IntervalUnit unit) {
  return unit == IntervalUnit::Month || unit == IntervalUnit::Quarter || unit == IntervalUnit::Year ||
         unit == IntervalUnit::YearMonth;
}

// The whole part of a number (rounded half away from zero or truncated);
// false when its magnitude is beyond 2^63 - 1, so that its negation fits too.
bool WholeAmount(const DecimalValue& number, bool round, int64_t* out) {
  DecimalValue whole{};
  if (DecimalRescale(number, whole, 0, round) != kOk || whole.type != ValueType::Decimal) return false;
  return ValueToBigintForCompare(whole, out) == 1;
}

// After spaces and a sign, a digit or a point.
bool BeginsAsNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  return i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.');
}

// The amount of a numeric interval: kOk, the DECIMAL reader's code, or
// kIntervalDoesNotFit when the amount is beyond the 64-bit range. Text that
// is no number counts 0.
[[nodiscard]] int32_t ReadAmount(std::string_view amount, uint8_t value_type, int64_t* out) {
  *out = 0;
  const auto type = static_cast<ValueType>(value_type);
  if ((type == ValueType::Int || type == ValueType::Bigint) && !amount.empty()) {
    // An integer's own text: read directly, the DECIMAL reader below being
    // the slow way to the same number.
    const auto [end, error] = std::from_chars(amount.data(), amount.data() + amount.size(), *out);
    if (error == std::errc() && end == amount.data() + amount.size()) {
      return *out == INT64_MIN ? kIntervalDoesNotFit : kOk;  // its negation must fit too
    }
    *out = 0;
  }
  if (type == ValueType::Double) {
    const double v = std::round(TextToDouble(amount));
    if (!(std::fabs(v) < kBeyondBigint)) return kIntervalDoesNotFit;
    *out = static_cast<int64_t>(v);
    return kOk;
  }
  DecimalValue d{};
  const int32_t code = DecimalFromText(amount, d);
  const bool decimal = static_cast<ValueType>(value_type) == ValueType::Decimal;
  if (d.type != ValueType::Decimal) {
    if (decimal) return code != kOk ? code : kDecimalLoadFailed;
    // Number text that no DECIMAL holds ('1e999') is beyond the range too.
    return BeginsAsNumber(amount) ? kIntervalDoesNotFit : kOk;
  }
  return WholeAmount(d, decimal, out) ? kOk : kIntervalDoesNotFit;
}

// A SECOND amount written with a fraction ('1.5', 1.5, -0.25) as whole
// seconds and microseconds (digits past the sixth dropped); false for any
// other amount, which then reads as a whole number.
bool ReadFractionalSeconds(std::string_view amount, IntervalParts& parts) {
  const size_t point = amount.find('.');
  if (point == std::string_view::npos || point + 1 >= amount.size()) return false;
  const std::string_view fraction = amount.substr(point + 1);
  if (fraction.find_first_not_of("0123456789") != std::string_view::npos) return false;
  std::string_view whole = amount.substr(0, point);
  const bool negative = !whole.empty() && whole[0] == '-';
  if (!whole.empty() && (whole[0] == '-' || whole[0] == '+')) whole.remove_prefix(1);
  int64_t seconds = 0;
  if (!whole.empty()) {
    const auto [end, error] = std::from_chars(whole.data(), whole.data() + whole.size(), seconds);
    if (error != std::errc() || end != whole.data() + whole.size()) return false;
  }
  int64_t micros = 0;
  for (size_t i = 0; i < 6; ++i) micros = micros * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  parts.seconds = negative ? -seconds : seconds;
  parts.microseconds = negative ? -micros : micros;
  return true;
}

// Splits a text amount into its digit groups; false when it has none, more
// than five, or one longer than 19 digits or beyond the 64-bit range.
// `last_digits` is the digit count of the last group.
bool SplitGroups(std::string_view amount, std::array<int64_t, kMaxGroups>& groups, int& count, int& last_digits) {
  count = 0;
  size_t i = 0;
  while (i < amount.size()) {
    if (amount[i] < '0' || amount[i] > '9') {
      ++i;
      continue;
    }
    if (count == kMaxGroups) return false;
    int64_t value = 0;
    int digits = 0;
    for (; i < amount.size() && amount[i] >= '0' && amount[i] <= '9'; ++i) {
      const int digit = amount[i] - '0';
      if (++digits > kMaxGroupDigits || value > (INT64_MAX - digit) / 10) return false;
      value = value * 10 + digit;
    }
    groups[static_cast<size_t>(count++)] = value;
    last_digits = digits;
  }
  return count > 0;
}

// The microsecond group of a compound amount is a fraction of a second:
// '1.5' is 1.5 s, '1.000005' 5 us; digits past the sixth are dropped.
int64_t MicrosecondsOfFraction(int64_t group, int digits) {
  for (; digits < 6; ++digits) group *= 10;
  for (; digits > 6; --digits) group /= 10;
  return group;
}

// The interval in days, for every unit but the calendar ones.
// FRAC_SECOND (unit 2) counts microseconds as MICROSECOND does.
double SpanInDays(const IntervalParts& p) {
  return static_cast<double>(p.days) + static_cast<double>(p.hours) / 24.0 +
         static_cast<double>(p.minutes) / 1440.0 + static_cast<double>(p.seconds) / 86400.0 +
         static_cast<double>(p.microseconds) / 86400.0 / 1000000.0;
}

// What an interval cell means: parts of a unit, a number of days, or
// nothing usable (the result is then NULL).
enum class IntervalKind { Parts, Days, Unusable };
struct DecodedInterval {
  IntervalKind kind;
  IntervalParts parts;
  IntervalUnit unit;
};

DecodedInterval DecodeInterval(CTrelunBufferPool& pool, const ValueCell& interval, int add) {
  DecodedInterval d{IntervalKind::Days, {}, IntervalUnit::Day};
  if (interval.type == ValueType::Varchar && interval.Text() != nullptr) {
    const int32_t code = ParseIntervalText(std::string_view(interval.Text(), interval.length), d.parts, d.unit);
    if (code == kOk) {
      d.kind = IntervalKind::Parts;
    } else if (code != kNotAnInterval) {
      return {IntervalKind::Unusable, {}, {}};  // an amount that does not fit or cannot be read
    }
  }
  if (d.kind == IntervalKind::Days) {
    ValueCell days{};
    if (CoerceValueTo(interval, &pool, ValueType::Bigint, days, true) != kOk || days.type != ValueType::Bigint) {
      days.ReleaseBuffer();
      return {IntervalKind::Unusable, {}, {}};
    }
    d = DecodedInterval{IntervalKind::Days, {}, IntervalUnit::Day};
    d.parts.days = days.Bigint();
  }
  if (add == 0) {
    for (Field f : {kYears, kMonths, kDays, kHours, kMinutes, kSeconds, kMicroseconds}) {
      int64_t& v = FieldOf(d.parts, f);
      if (__builtin_sub_overflow(int64_t{0}, v, &v)) return {IntervalKind::Unusable, {}, {}};
    }
  }
  return d;
}

// Year and month moved by the parts; the day clamped to the new month. False
// when the move leaves the years a DATE holds (or the 64-bit range on the way).
bool MoveCalendar(const IntervalParts& p, int32_t& year, int32_t& month, int32_t& day) {
  int64_t months;  // from January of the starting year
  if (__builtin_mul_overflow(p.years, int64_t{12}, &months) || __builtin_add_overflow(months, p.months, &months) ||
      __builtin_add_overflow(months, int64_t{month} - 1, &months)) {
    return false;
  }
  int64_t y = year + months / 12;
  int64_t m = months % 12;
  if (m < 0) {
    m += 12;
    --y;
  }
  // There is no year 0: the years before 1 are numbered -1, -2, ...
  if (year < 0 && y >= 0) ++y;
  if (year > 0 && y <= 0) --y;
  if (y < -32768 || y > 32767) return false;
  year = static_cast<int32_t>(y);
  month = static_cast<int32_t>(m) + 1;
  const int last = DaysInMonth(year, month);
  if (day > last) day = last;
  return true;
}

}  // namespace

int32_t ParseIntervalText(std::string_view text, IntervalParts& parts, IntervalUnit& unit) {
  if (text.size() <= kIntervalHeader || text[0] != kIntervalMark) return kNotAnInterval;
  const uint8_t unit_code = static_cast<uint8_t>(text[1]);
  if (unit_code < 1 || unit_code > 21) return kNotAnInterval;
  unit = static_cast<IntervalUnit>(unit_code);
  const uint8_t value_type = static_cast<uint8_t>(text[2]);
  std::string_view amount = text.substr(kIntervalHeader);
  const size_t nul = amount.find('\0');
  if (nul != std::string_view::npos) amount = amount.substr(0, nul);
  const UnitFields fields = FieldsOf(unit);
  const bool numeric = value_type == 1 || value_type == 2 || value_type == 3 || value_type == 240;
  // A number amount of a compound unit reads as its text ('1.5' above).
  const bool integer = value_type == static_cast<uint8_t>(ValueType::Int) ||
                       value_type == static_cast<uint8_t>(ValueType::Bigint);
  if (unit == IntervalUnit::Second && !integer && ReadFractionalSeconds(amount, parts)) return kOk;
  if (!IsCompound(unit)) {
    int64_t a = 0;
    const int32_t code = ReadAmount(amount, numeric ? value_type : 2, &a);
    if (code != kOk) return code;
    return __builtin_mul_overflow(a, fields.factor, &FieldOf(parts, fields.fields[0])) ? kIntervalDoesNotFit : kOk;
  }
  std::array<int64_t, kMaxGroups> groups{};
  int count = 0;
  int last_digits = 0;
  if (!SplitGroups(amount, groups, count, last_digits) || count > fields.count) return kIntervalDoesNotFit;
  int64_t& last = groups[static_cast<size_t>(count - 1)];
  if (fields.fields[0] == kMicroseconds) last = MicrosecondsOfFraction(last, last_digits);
  for (int i = 0; i < count; ++i) FieldOf(parts, fields.fields[static_cast<size_t>(i)]) = groups[static_cast<size_t>(count - 1 - i)];
  if (!amount.empty() && amount[0] == '-') {
    for (Field f : {kYears, kMonths, kDays, kHours, kMinutes, kSeconds, kMicroseconds}) {
      FieldOf(parts, f) = -FieldOf(parts, f);
    }
  }
  return kOk;
}

int8_t IntervalFractionDigits(const ValueCell& interval) {
  if (interval.type != ValueType::Varchar || interval.Text() == nullptr || interval.length <= kIntervalHeader ||
      interval.Text()[0] != kIntervalMark) {
    return 0;
  }
  const std::string_view text(interval.Text(), interval.length);
  const auto unit = static_cast<IntervalUnit>(static_cast<uint8_t>(text[1]));
  switch (unit) {
    case IntervalUnit::Microsecond:
    case IntervalUnit::Millisecond:
    case IntervalUnit::SecondMicrosecond:
    case IntervalUnit::MinuteMicrosecond:
    case IntervalUnit::HourMicrosecond:
    case IntervalUnit::DayMicrosecond: return 6;
    case IntervalUnit::Second: break;
    default: return 0;
  }
  const auto type = static_cast<ValueType>(static_cast<uint8_t>(text[2]));
  if (type == ValueType::Int || type == ValueType::Bigint) return 0;
  if (type != ValueType::Decimal) return 6;
  std::string_view amount = text.substr(kIntervalHeader);
  amount = amount.substr(0, amount.find('\0'));
  const size_t point = amount.find('.');
  const size_t digits = point == std::string_view::npos ? 0 : amount.size() - point - 1;
  return static_cast<int8_t>(digits < 6 ? digits : 6);
}

int32_t AddIntervalToDateTime(CTrelunBufferPool& pool, DateTimeValue value, const ValueCell& interval,
                              ValueCell& result, int add) {
  if (IsZeroDateTime(value)) {  // no day to move from
    WarnZeroDateArgument(DoubleCell(value, ValueType::DateTime));
    SetArithNull(result);
    return kOk;
  }
  const DecodedInterval d = DecodeInterval(pool, interval, add);
  if (d.kind == IntervalKind::Unusable) {
    SetArithNull(result);
    return kOk;
  }
  if (!IsCalendarUnit(d.unit)) {
    SetArithDouble(result, value + SpanInDays(d.parts), ValueType::DateTime);
    return kOk;
  }
  int32_t year, month, day, hour, minute, second, microsecond;
  DateTimeValue moved = 0;
  if (DecodeDateTime(value, &year, &month, &day, &hour, &minute, &second, &microsecond) != kOk ||
      !MoveCalendar(d.parts, year, month, day) ||
      EncodeDateTime(&moved, year, month, day, hour, minute, second, microsecond) != kOk) {
    SetArithNull(result);
    return kOk;
  }
  SetArithDouble(result, moved, ValueType::DateTime);
  return kOk;
}

int32_t AddIntervalToDate(CTrelunBufferPool& pool, DateParts date, const ValueCell& interval, ValueCell& result,
                          int add) {
  if (IsZeroDate(date)) {  // no day to move from
    WarnZeroDateArgument(DateCell(date));
    SetArithNull(result);
    return kOk;
  }
  DateTimeValue day_number = 0;
  const int32_t code = DateToDouble(&day_number, date);
  if (code != kOk) return code;
  const DecodedInterval d = DecodeInterval(pool, interval, add);
  if (d.kind == IntervalKind::Unusable) {
    SetArithNull(result);
    return kOk;
  }
  if (d.unit == IntervalUnit::Day || d.unit == IntervalUnit::Week) {
    SetArithDate(result, day_number + static_cast<double>(d.parts.days));
    return kOk;
  }
  if (!IsCalendarUnit(d.unit)) {
    SetArithDouble(result, day_number + SpanInDays(d.parts), ValueType::DateTime);
    return kOk;
  }
  int32_t year = date.year, month = date.month, day = date.day;
  if (!MoveCalendar(d.parts, year, month, day)) {
    SetArithNull(result);
    return kOk;
  }
  DateTimeValue moved = 0;
  if (DateToDouble(&moved, DateParts{static_cast<uint8_t>(day), static_cast<uint8_t>(month),
                                     static_cast<int16_t>(year)}) != kOk) {
    SetArithNull(result);
    return kOk;
  }
  SetArithDate(result, moved);
  return kOk;
}

int32_t AddIntervalToTime(CTrelunBufferPool& pool, TimeParts time, const ValueCell& interval, ValueCell& result,
                          int add) {
  const DecodedInterval d = DecodeInterval(pool, interval, add);
  if (d.kind == IntervalKind::Unusable || IsCalendarUnit(d.unit)) {
    SetArithNull(result);
    return kOk;
  }
  double span = 0;
  (void)TimeToDouble(&span, time);  // always kOk
  SetArithTime(result, span + SpanInDays(d.parts));
  return kOk;
}

namespace {

// The fraction digits a moved DATETIME shows: its base's, or six once the
// interval left a fraction that those digits cannot show.
int8_t MovedDigits(const ValueCell& moved, int8_t base_digits) {
  int32_t year, month, day, hour, minute, second, microsecond;
  if (DecodeDateTime(moved.Double(), &year, &month, &day, &hour, &minute, &second, &microsecond) != kOk) {
    return base_digits;
  }
  int32_t unit = 1;
  for (int digits = base_digits; digits < 6; ++digits) unit *= 10;
  return microsecond % unit == 0 ? base_digits : int8_t{6};
}

int32_t MoveDateSide(CTrelunBufferPool& pool, const ValueCell& side, const ValueCell& interval, ValueCell& result,
                     int add) {
  switch (side.type) {
    case ValueType::DateTime: {
      const int32_t code = AddIntervalToDateTime(pool, side.Double(), interval, result, add);
      const int8_t side_digits = side.scale >= 0 && side.scale <= 6 ? side.scale : int8_t{0};
      const int8_t base_digits = std::max(side_digits, IntervalFractionDigits(interval));
      if (code == kOk && result.type == ValueType::DateTime) result.scale = MovedDigits(result, base_digits);
      return code;
    }
    case ValueType::Date: return AddIntervalToDate(pool, DatePartsOf(side), interval, result, add);
    case ValueType::Time: return AddIntervalToTime(pool, TimePartsOf(side), interval, result, add);
    default: SetArithNull(result); return kOk;
  }
}

// A date written as text moves into text, as MySQL shows it: the operator's
// type is then VARCHAR whatever the text held.
int32_t MovedDateAsText(CTrelunBufferPool& pool, ValueCell& result) {
  if (result.type == ValueType::Null) return kOk;
  ValueCell text{};
  const int32_t code = CoerceValueTo(result, &pool, ValueType::Varchar, text, true);
  if (code != kOk) {
    text.ReleaseBuffer();
    return code;
  }
  result.ReleaseBuffer();
  result = text;
  return kOk;
}

}  // namespace

int32_t AddDateInterval(CTrelunBufferPool& pool, const ValueCell& left, const ValueCell& right,
                        ValueCell& result, int add, int date_first) {
  if (left.type == ValueType::Null || right.type == ValueType::Null) {
    SetArithNull(result);
    return kOk;
  }
  const ValueCell* date = &left;
  const ValueCell* interval = &right;
  const bool left_is_interval = left.type == ValueType::Varchar && left.Text() != nullptr && left.length > 0 &&
                                left.Text()[0] == kIntervalMark;
  if (date_first == 0 && left_is_interval) {
    if (add == 0) return kFunctionError;
    date = &right;
    interval = &left;
  }
  ValueCell side = *date;  // a view of the date side; never released
  if (side.type == ValueType::Varchar) {
    ValueCell parsed{};
    DateTextParts parts;
    const std::string_view text(side.Text() == nullptr ? "" : side.Text(), side.Text() == nullptr ? 0 : side.length);
    ValueType target = ValueType::None;
    if (side.Text() != nullptr && SplitDateForms(parts, text) == kOk) {
      if (parts.time_index == 0) target = ValueType::Time;
      if (parts.time_index > 0) target = ValueType::DateTime;
      if (parts.time_index < 0 && parts.count == 3) target = ValueType::Date;
    }
    if (target == ValueType::None) {
      SetArithNull(result);
      return kOk;
    }
    ParseDateTextValue(text.data(), static_cast<uint32_t>(text.size()), target, parsed);
    // A date that does not exist ('2024-02-30') moves nowhere: NULL, as
    // DATE_ADD gives it.
    if (parsed.type == ValueType::Date) {
      const DateParts day = DatePartsOf(parsed);
      if (!MonthAndDayExist(day.year, day.month, day.day)) {
        SetArithNull(result);
        return kOk;
      }
    }
    side = parsed;
  }
  const bool text_side = date->type == ValueType::Varchar;
  const ValueCell interval_cell = *interval;  // the result may be an operand
  const int32_t code = MoveDateSide(pool, side, interval_cell, result, add);
  if (code != kOk || !text_side) return code;
  return MovedDateAsText(pool, result);
}

}  // namespace trelun
