/*
 * Computes date and time arithmetic on 64-bit counts of microseconds. Arguments are read as a
 * moment or as a signed span, moved or subtracted, and written back in a form that depends on the
 * first argument's type and on the unit. Months and years are the exception: they go through a
 * month index, since their length varies. INTERVAL packs its amount and unit into a text value
 * that DATE_ADD and DATE_SUB later unpack, and TIMESTAMPADD joins them in AddParts. Unreadable
 * dates give NULL, while a bad unit code is an error.
 */
#include "server/sql/functions/date_arithmetic_functions.h"

#include <algorithm>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/dates/date_text_parse.h"
#include "core/dates/zero_date.h"
#include "core/parse/function_codes.h"
#include "core/values/cell/cell_views.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/operators/date_interval.h"
#include "server/sql/functions/argument_text.h"
#include "server/sql/functions/date_arguments.h"
#include "server/sql/functions/date_moment.h"
#include "server/sql/functions/function_results.h"

namespace trelun {
namespace {

// First byte of the text IntervalBody builds, ahead of the unit and type bytes.
constexpr char kIntervalMark = 1;
constexpr int64_t kMicrosPerMinute = 60 * kMicrosecondsPerSecond;
constexpr int64_t kMicrosPerHour = 60 * kMicrosPerMinute;
constexpr int64_t kMicrosPerDay = 24 * kMicrosPerHour;

bool IsNumberType(ValueType t) {
  return t == ValueType::Int || t == ValueType::Bigint || t == ValueType::Double || t == ValueType::Decimal;
}

// Units whose length in days depends on the date they are added to.
bool IsCalendarUnit(IntervalUnit unit) {
  return unit == IntervalUnit::Month || unit == IntervalUnit::Quarter || unit == IntervalUnit::Year ||
         unit == IntervalUnit::YearMonth;
}

// Units that leave the time of day alone, so a DATE moved by them can stay a DATE. A unit that
// mixes days with hours does not belong here.
bool IsDateUnit(IntervalUnit unit) {
  return IsCalendarUnit(unit) || unit == IntervalUnit::Day || unit == IntervalUnit::Week;
}

// The parts of an interval in microseconds (every part but years and
// months); false when the sum leaves 64 bits.
bool SpanMicros(const IntervalParts& p, int64_t& out) {
  const int64_t scaled[][2] = {{p.days, kMicrosPerDay},
                               {p.hours, kMicrosPerHour},
                               {p.minutes, kMicrosPerMinute},
                               {p.seconds, kMicrosecondsPerSecond},
                               {p.microseconds, 1}};
  out = 0;
  for (const auto& [amount, unit] : scaled) {
    int64_t part = 0;
    // Both the product and the running sum are checked, because the amounts are arbitrary 64-bit
    // numbers: 200000000 days alone would need about 1.7e19 microseconds, past the limit of about
    // 9.2e18.
    if (__builtin_mul_overflow(amount, unit, &part) || __builtin_add_overflow(out, part, &out)) return false;
  }
  return true;
}

// The moment moved by whole months, the day clamped to the new month's end.
bool MoveMonths(int64_t micros, int64_t months, int64_t& out) {
  int32_t year = 0, month = 0, day = 0;
  DateOfDayNumber(DayOfMoment(micros), &year, &month, &day);
  int64_t index = 0;
  // Counts months from year 0, so that carrying into the year is plain division. 2024-01-31 has
  // index 24288; one month on is 24289, which splits back into year 2024, month 2.
  if (__builtin_add_overflow(int64_t{year} * 12 + month - 1, months, &index)) return false;
  // Index 12 is January of year 1 and 120000 would be January of year 10000, so results stay
  // within the years 1 to 9999. The check comes before the casts to int32_t, which need a small
  // index.
  if (index < 12 || index >= 10000 * 12) return false;
  const auto new_year = static_cast<int32_t>(index / 12);
  const auto new_month = static_cast<int32_t>(index % 12 + 1);
  const int last = DaysInMonth(new_year, new_month);
  // January 31 plus one month lands on February 29 in 2024, with the time of day carried over
  // unchanged.
  out = DayNumberOf(new_year, new_month, day > last ? last : day) * kMicrosPerDay + TimeOfDayMicros(micros);
  return true;
}

// The moment moved by every part of the interval: false when it leaves the
// 64-bit range (the result is then NULL; the year range is checked when the
// result is made).
bool MoveMoment(int64_t micros, const IntervalParts& p, int64_t& out) {
  int64_t months = 0;
  if (__builtin_mul_overflow(p.years, int64_t{12}, &months) || __builtin_add_overflow(months, p.months, &months)) {
    return false;
  }
  // Months move first and the fixed-length parts after, and the order shows: 2024-01-30 plus one
  // month and one day is February 29, then March 1. Adding the day first would end on February 29.
  if (months != 0 && !MoveMonths(micros, months, micros)) return false;
  int64_t span = 0;
  return SpanMicros(p, span) && !__builtin_add_overflow(micros, span, &out);
}

bool Negate(IntervalParts& p) {
  for (int64_t* field : {&p.years, &p.months, &p.days, &p.hours, &p.minutes, &p.seconds, &p.microseconds}) {
    // The lowest 64-bit value has no positive counterpart and fails here. Fields before it are
    // already negated by then, so the parts must not be used after a false return.
    if (__builtin_sub_overflow(int64_t{0}, *field, field)) return false;
  }
  return true;
}

// The form of a result moved from `arg`: a DATETIME for a DATETIME, a DATE
// for a DATE moved by whole days or longer, else a DATETIME; for text and
// numbers MySQL's text, with the time when the argument or the unit has one.
MomentForm FormFor(const ValueCell& arg, bool has_time, IntervalUnit unit) {
  if (arg.type == ValueType::DateTime) return MomentForm::kDateTime;
  if (arg.type == ValueType::Date) return IsDateUnit(unit) ? MomentForm::kDate : MomentForm::kDateTime;
  // The text '2024-01-31' plus one day stays a date, while plus one hour it gains a time.
  return has_time || !IsDateUnit(unit) ? MomentForm::kDateTimeText : MomentForm::kDateText;
}

// The unit that decides a result's form: the call's sub-code, which the
// parser copies from the INTERVAL (and the binder typed the call by), else
// the unit the interval value carries.
IntervalUnit FormUnit(const FunctionCall& call, IntervalUnit carried) {
  // 1 to 21 is the same range of unit codes that IntervalBody accepts; a sub-code outside it, such
  // as 0, falls back to the carried unit. This affects the form only, as the parts have already
  // been read with their own unit.
  return call.sub_code >= 1 && call.sub_code <= 21 ? static_cast<IntervalUnit>(call.sub_code) : carried;
}

int64_t SpanOfTimeParts(const TimeParts& t) {
  const int64_t clock = t.hour * kMicrosPerHour + t.minute * kMicrosPerMinute + t.second * kMicrosecondsPerSecond;
  // Must come before the day arithmetic below, which would take the marker for a real count of
  // days.
  if (t.days == kNegativeUnderOneDay) return -clock;
  // Days and clock are added as magnitudes and negated together: days -1 with hour 1 is minus 25
  // hours, not minus 23.
  if (t.days < 0) return -(-int64_t{t.days} * kMicrosPerDay + clock);
  return int64_t{t.days} * kMicrosPerDay + clock;
}

bool IsNegativeSpan(const TimeParts& t) { return t.days < 0; }

// A time argument as a span of microseconds, its fraction kept.
bool ReadSpanArgument(const ValueCell& cell, CTrelunBufferPool& pool, int64_t& micros) {
  TimeParts t{};
  int32_t fraction = 0;
  if (!ReadTimeArgument(cell, pool, t, fraction)) return false;
  micros = SpanOfTimeParts(t) + (IsNegativeSpan(t) ? -fraction : fraction);
  return true;
}

int32_t TimeResult(int64_t micros, ValueCell& result) {
  // Division truncates towards zero, so minus 1.5 seconds becomes minus 1. TimeOfSeconds then
  // holds the result within the TIME limit.
  const int64_t seconds = micros / kMicrosecondsPerSecond;
  ReplaceValue(result, TimeCell(TimeOfSeconds(seconds)));
  return kOk;
}

int32_t SpanTextResult(CTrelunBufferPool& pool, int64_t micros, ValueCell& result) {
  char text[32];
  // The microseconds are passed on whole here, where TimeResult drops them.
  const int length = WriteSpanText(micros, text);
  return SetResultText(pool, std::string_view(text, static_cast<size_t>(length)), false, result);
}

// A TIME moved by an interval without months: a TIME result; calendar units
// give NULL.
int32_t MoveTime(const ValueCell& time, const IntervalParts& p, ValueCell& result) {
  int64_t span = 0;
  int64_t moved = 0;
  // The order of the tests matters: SpanMicros fills span before the addition uses it. Only the
  // amounts are looked at, so an interval of zero months leaves the time as it was.
  if (p.years != 0 || p.months != 0 || !SpanMicros(p, span) ||
      __builtin_add_overflow(SpanOfTimeParts(TimePartsOf(time)), span, &moved)) {
    return NullResult(result);
  }
  return TimeResult(moved, result);
}

// DATE_ADD's move of `date` by parts of `unit`, shown with at least
// `interval_digits` fraction digits.
int32_t AddParts(const FunctionCall& call, const ValueCell& date, const IntervalParts& parts, IntervalUnit unit,
                 ValueCell& result, int8_t interval_digits = 0) {
  // A TIME has no date to move, so it branches off before the steps that need a day. The unit and
  // the digits play no part in its result.
  if (date.type == ValueType::Time) return MoveTime(date, parts, result);
  if (HoldsZeroDate(date)) {  // no day to move from
    WarnZeroDateArgument(date);
    return NullResult(result);
  }
  MomentArgument moment;
  int64_t moved = 0;
  if (!ReadMomentArgument(date, call.pool, moment) || !MoveMoment(moment.micros, parts, moved)) {
    return NullResult(result);
  }
  // The wider of the two wins: a date showing 3 digits moved by an interval with 6 is shown with
  // 6.
  return SetMomentResult(call.pool, moved, FormFor(date, moment.has_time, unit), result,
                         std::max(DigitsShownBy(date), interval_digits));
}

// Parts and unit of DATE_ADD's second argument: an interval value, or a
// number of days (ADDDATE(d, n)).
bool ReadInterval(const FunctionCall& call, const ValueCell& cell, IntervalParts& parts, IntervalUnit& unit) {
  parts = IntervalParts{};
  // The unit for a plain number, which counts days.
  unit = IntervalUnit::Day;
  if (cell.type == ValueType::Varchar) {
    const int32_t code = ParseIntervalText(TextOf(cell), parts, unit);
    if (code == kOk) return true;
    // Text that is not an interval falls through and is read as a number of days. Other failures
    // mean an interval that could not be parsed, and the caller gives NULL.
    if (code != kNotAnInterval) return false;
  }
  return ReadArgumentInteger(cell, call.pool, parts.days);
}

// The amount text of an INTERVAL's value and the byte that tells its type.
bool AmountText(const ValueCell& amount, CTrelunBufferPool& pool, ArgumentText& text, uint8_t& type) {
  // Number types keep their own type byte; any other type is marked as text, which is how its
  // amount is passed on.
  type = IsNumberType(amount.type) ? static_cast<uint8_t>(amount.type) : static_cast<uint8_t>(ValueType::Varchar);
  return ReadArgumentText(amount, pool, text);
}

// A day count of TIMESTAMPADD's unit as interval parts.
bool UnitParts(int64_t unit_code, int64_t amount, IntervalParts& parts, IntervalUnit& unit) {
  parts = IntervalParts{};
  // Narrower than the 21 units of INTERVAL, because one amount has to fill the whole interval.
  if (unit_code < 1 || unit_code > 10) return false;
  unit = static_cast<IntervalUnit>(unit_code);
  switch (unit) {
    case IntervalUnit::Microsecond:
    case IntervalUnit::Millisecond: parts.microseconds = amount; return true;  // FRAC_SECOND counts microseconds
    case IntervalUnit::Second: parts.seconds = amount; return true;
    case IntervalUnit::Minute: parts.minutes = amount; return true;
    case IntervalUnit::Hour: parts.hours = amount; return true;
    case IntervalUnit::Day: parts.days = amount; return true;
    // Weeks have no field of their own and become days, as quarters become months below. The
    // multiplication is checked since the amount can be any 64-bit number.
    case IntervalUnit::Week: return !__builtin_mul_overflow(amount, int64_t{7}, &parts.days);
    case IntervalUnit::Month: parts.months = amount; return true;
    case IntervalUnit::Quarter: return !__builtin_mul_overflow(amount, int64_t{3}, &parts.months);
    default: parts.years = amount; return true;
  }
}

// Whole months from a to b, counting a month only once b's day and time
// reach a's.
int64_t MonthsBetween(int64_t a, int64_t b) {
  int32_t ya = 0, ma = 0, da = 0, yb = 0, mb = 0, db = 0;
  DateOfDayNumber(DayOfMoment(a), &ya, &ma, &da);
  DateOfDayNumber(DayOfMoment(b), &yb, &mb, &db);
  int64_t months = (int64_t{yb} - ya) * 12 + (mb - ma);
  // Day and time of day as a single number, so that one comparison settles whether the last month
  // is complete.
  const int64_t within_a = da * kMicrosPerDay + TimeOfDayMicros(a);
  const int64_t within_b = db * kMicrosPerDay + TimeOfDayMicros(b);
  // From 2024-01-31 to 2024-02-29 the month difference is 1, but day 29 falls short of 31, so the
  // answer is 0.
  if (months > 0 && within_b < within_a) --months;
  // The mirror case, rounding towards zero as well: from 2024-03-15 to 2024-01-20 the difference
  // is -2, and since day 20 is after 15 only one whole month has passed, giving -1.
  if (months < 0 && within_b > within_a) ++months;
  return months;
}

// Turns a period YYMM or YYYYMM into a month index counted from year 0: 202401 is 24288.
int64_t PeriodMonths(int64_t period) {
  int64_t year = period / 100;
  const int64_t month = period % 100;
  // Two-digit years below 70 fall in the 2000s and the rest in the 1900s: 2402 is February 2024
  // and 9912 is December 1999.
  if (year < 100) year += year < 70 ? 2000 : 1900;
  return year * 12 + month - 1;
}

// The way back from PeriodMonths, with a four-digit year: 24288 gives 202401. The 1 restores the
// month, which the index counts from 0.
int64_t PeriodOfMonths(int64_t months) { return months / 12 * 100 + months % 12 + 1; }

// ADDTIME's first argument as a time span (a TIME, time text, a number of
// hhmmss) or a moment (a DATETIME, DATE, date and time text, a 14-digit
// number).
bool ReadsAsTime(const ValueCell& cell) {
  if (cell.type == ValueType::Time) return true;
  if (cell.type == ValueType::Varchar) {
    DateTextParts parts{};
    return SplitDateForms(parts, TextOf(cell)) == kOk && parts.time_index == 0;
  }
  // From eleven digits up, a Bigint is a moment, the same bound at which TimeOfNumber switches to
  // a date and time. So 20240315123456 is a moment and 123456 is 12:34:56.
  return IsNumberType(cell.type) && !(cell.type == ValueType::Bigint && cell.Bigint() >= 10000000000LL);
}

int32_t IntegerResult(int64_t value, ValueCell& result) {
  ReplaceValue(result, BigintCell(value));
  return kOk;
}

}  // namespace

int32_t IntervalBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  ArgumentText amount;
  uint8_t type = 0;
  int64_t unit = 0;
  // Checked before the amount, so a bad unit is an error even when the amount is NULL. The upper
  // bound also lets the unit fit in one byte below.
  if (!ReadArgumentInteger(args[1], call.pool, unit) || unit < 1 || unit > 21) return kFunctionError;
  if (!AmountText(args[0], call.pool, amount, type)) return NullResult(result);
  // Three leading bytes and then the amount: INTERVAL 5 DAY takes 4 bytes.
  const size_t size = amount.text.size() + 3;
  char* text = nullptr;
  const int32_t code = StartResultText(call, size, false, result, text);
  // A null text ends the call even when the code is kOk, as there is then nothing to write into.
  if (code != kOk || text == nullptr) return code;
  text[0] = kIntervalMark;
  text[1] = static_cast<char>(unit);
  text[2] = static_cast<char>(type);
  AppendText(text + 3, amount.text);
  return kOk;
}

int32_t DateAddBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  if (args[0].type == ValueType::Null || args[1].type == ValueType::Null) return NullResult(result);
  IntervalParts parts{};
  IntervalUnit unit = IntervalUnit::Day;
  if (!ReadInterval(call, args[1], parts, unit)) return NullResult(result);
  // DATE_SUB shares this body and differs only by the sign, flipped after the text is parsed and
  // before anything moves. 2024-03-31 minus one month is therefore clamped to February 29, just as
  // an addition would be.
  if (call.code == function_code::kDateSub && !Negate(parts)) return NullResult(result);
  return AddParts(call, args[0], parts, FormUnit(call, unit), result, IntervalFractionDigits(args[1]));
}

int32_t TimestampAddBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  int64_t unit_code = 0;
  int64_t amount = 0;
  IntervalParts parts{};
  IntervalUnit unit = IntervalUnit::Day;
  // The arguments come as unit, amount, moment. An unreadable unit is an error, while a missing
  // amount or moment gives NULL.
  if (!ReadArgumentInteger(args[0], call.pool, unit_code)) return kFunctionError;
  if (!ReadArgumentInteger(args[1], call.pool, amount) || args[2].type == ValueType::Null) return NullResult(result);
  if (!UnitParts(unit_code, amount, parts, unit)) return kFunctionError;
  // The form follows the unit argument itself rather than the call's sub-code, and with no
  // interval digits given, the fraction digits depend on the date alone.
  return AddParts(call, args[2], parts, unit, result);
}

int32_t TimestampDiffBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  int64_t unit_code = 0;
  MomentArgument a;
  MomentArgument b;
  if (!ReadArgumentInteger(args[0], call.pool, unit_code) || unit_code < 1 || unit_code > 10) return kFunctionError;
  if (!ReadMomentArgument(args[1], call.pool, a) || !ReadMomentArgument(args[2], call.pool, b)) {
    return NullResult(result);
  }
  const int64_t span = b.micros - a.micros;  // both within the years 1-9999: no overflow
  switch (static_cast<IntervalUnit>(unit_code)) {
    case IntervalUnit::Microsecond:
    case IntervalUnit::Millisecond: return IntegerResult(span, result);
    // Fixed-length units divide the span and truncate towards zero: minus 36 hours is -1 day.
    case IntervalUnit::Second: return IntegerResult(span / kMicrosecondsPerSecond, result);
    case IntervalUnit::Minute: return IntegerResult(span / kMicrosPerMinute, result);
    case IntervalUnit::Hour: return IntegerResult(span / kMicrosPerHour, result);
    case IntervalUnit::Day: return IntegerResult(span / kMicrosPerDay, result);
    case IntervalUnit::Week: return IntegerResult(span / (7 * kMicrosPerDay), result);
    case IntervalUnit::Month: return IntegerResult(MonthsBetween(a.micros, b.micros), result);
    // Quarters and years are cut from whole months, so 7 months are 2 quarters and 23 months are 1
    // year.
    case IntervalUnit::Quarter: return IntegerResult(MonthsBetween(a.micros, b.micros) / 3, result);
    default: return IntegerResult(MonthsBetween(a.micros, b.micros) / 12, result);
  }
}

int32_t DateDiffBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  MomentArgument a;
  MomentArgument b;
  if (!ReadMomentArgument(args[0], call.pool, a) || !ReadMomentArgument(args[1], call.pool, b)) {
    return NullResult(result);
  }
  // Compares day numbers, so the time of day has no say: from 23:59 on March 1 to 00:01 on March 2
  // counts as 1. The first argument is the later one in a positive result, the reverse of
  // TIMESTAMPDIFF.
  ReplaceValue(result, IntCell(static_cast<int32_t>(DayOfMoment(a.micros) - DayOfMoment(b.micros))));
  return kOk;
}

int32_t AddTimeBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  int64_t span = 0;
  // A DATETIME is refused as the amount to add, although ReadSpanArgument could take its time of
  // day.
  if (args[0].type == ValueType::Null || args[1].type == ValueType::DateTime ||
      !ReadSpanArgument(args[1], call.pool, span)) {
    return NullResult(result);
  }
  if (call.code == function_code::kSubTime) span = -span;
  if (ReadsAsTime(args[0])) {
    int64_t base = 0;
    if (!ReadSpanArgument(args[0], call.pool, base)) return NullResult(result);
    const int64_t moved = base + span;
    // A TIME stays a TIME, losing its fraction and held at the limit; text and numbers give text.
    return args[0].type == ValueType::Time ? TimeResult(moved, result) : SpanTextResult(call.pool, moved, result);
  }
  MomentArgument moment;
  if (!ReadMomentArgument(args[0], call.pool, moment)) return NullResult(result);
  // A DATE becomes a DATETIME here, since the added span may give it a time. Text and numbers come
  // back as text.
  const bool typed = args[0].type == ValueType::DateTime || args[0].type == ValueType::Date;
  return SetMomentResult(call.pool, moment.micros + span, typed ? MomentForm::kDateTime : MomentForm::kDateTimeText,
                         result, typed ? DigitsShownBy(args[0]) : int8_t{0});
}

int32_t TimeDiffBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  const bool first_time = ReadsAsTime(args[0]);
  // Both arguments must be of one kind: a time against a date and time has no meaningful
  // difference and gives NULL.
  if (args[0].type == ValueType::Null || args[1].type == ValueType::Null || first_time != ReadsAsTime(args[1])) {
    return NullResult(result);
  }
  if (first_time) {
    int64_t a = 0;
    int64_t b = 0;
    if (!ReadSpanArgument(args[0], call.pool, a) || !ReadSpanArgument(args[1], call.pool, b)) {
      return NullResult(result);
    }
    return TimeResult(a - b, result);
  }
  MomentArgument a;
  MomentArgument b;
  if (!ReadMomentArgument(args[0], call.pool, a) || !ReadMomentArgument(args[1], call.pool, b)) {
    return NullResult(result);
  }
  // Differences between moments are held at the TIME limit too: 2024-03-01 minus 2024-01-01 is
  // 1440 hours and shows as 838:59:59.
  return TimeResult(a.micros - b.micros, result);
}

int32_t PeriodAddBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  if (call.sub_code != kPeriodAddSubCode) return kInvalidFunctionType;
  int64_t period = 0;
  int64_t months = 0;
  if (!ReadArgumentInteger(args[0], call.pool, period) || !ReadArgumentInteger(args[1], call.pool, months)) {
    return NullResult(result);
  }
  // Out-of-range input gives 0 rather than NULL. The bounds also keep the result within int32_t:
  // the largest period and month count together reach about year 1100000, or 110 million as a
  // period.
  if (period <= 0 || period > 99999999 || months < -1200000 || months > 1200000) {
    ReplaceValue(result, IntCell(0));
    return kOk;
  }
  ReplaceValue(result, IntCell(static_cast<int32_t>(PeriodOfMonths(PeriodMonths(period) + months))));
  return kOk;
}

int32_t PeriodDiffBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  int64_t a = 0;
  int64_t b = 0;
  if (!ReadArgumentInteger(args[0], call.pool, a) || !ReadArgumentInteger(args[1], call.pool, b)) {
    return NullResult(result);
  }
  // Unlike PERIOD_ADD, out-of-range periods give NULL here, and 0 is let through.
  if (a < 0 || b < 0 || a > 99999999 || b > 99999999) return NullResult(result);
  // 202402 against 202311 is 24289 - 24286, or 3 months.
  ReplaceValue(result, IntCell(static_cast<int32_t>(PeriodMonths(a) - PeriodMonths(b))));
  return kOk;
}

int32_t LastDayBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  MomentArgument moment;
  if (!ReadMomentArgument(args[0], call.pool, moment)) return NullResult(result);
  int32_t year = 0, month = 0, day = 0;
  DateOfDayNumber(DayOfMoment(moment.micros), &year, &month, &day);
  // Rebuilding the moment from a day number alone drops the time of day: 2024-02-10 15:30 gives
  // 2024-02-29.
  return SetMomentResult(call.pool, DayNumberOf(year, month, DaysInMonth(year, month)) * kMicrosPerDay,
                         MomentForm::kDate, result);
}

}  // namespace trelun
