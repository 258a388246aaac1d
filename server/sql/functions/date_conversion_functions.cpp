/*
 * Turns decoded arguments into dates, times, counts and texts for MySQL's date-building and
 * converting functions. Each body reads its arguments through the shared readers, works mostly in
 * whole microseconds or seconds counted from day number 0, and hands the outcome to a result
 * helper that fills the cell. Unreadable or out-of-range input mostly becomes a NULL result.
 * Conversions to and from POSIX seconds go through one pair of helpers that apply the host zone's
 * offset, which UNIX_TIMESTAMP, FROM_UNIXTIME and CONVERT_TZ share.
 */
#include "server/sql/functions/date_conversion_functions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/dates/format_write.h"
#include "core/dates/time_zone.h"
#include "core/dates/week_number.h"
#include "core/dates/zero_date.h"
#include "core/text/ascii_fold.h"
#include "core/values/cell/cell_views.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/decimal/decimal.h"
#include "core/values/decimal/decimal_text.h"
#include "core/values/operators/date_fields.h"
#include "platform/clock.h"
#include "server/sql/functions/argument_text.h"
#include "server/sql/functions/clock_functions.h"
#include "server/sql/functions/date_arguments.h"
#include "server/sql/functions/date_moment.h"
#include "server/sql/functions/session_view.h"

namespace trelun {
namespace {

constexpr int64_t kMicrosPerDay = kMicrosecondsPerDay;
constexpr int64_t kSecondsPerDay = 86400;
// TO_DAYS counts from year 0: 0001-01-01 is day 366.
constexpr int64_t kToDaysOf0001_01_01 = 366;
// Seconds from day number 0 to the POSIX epoch; subtracting it turns a moment's seconds into POSIX
// seconds, adding it goes back.
constexpr int64_t kUnixEpochSeconds = int64_t{kDayNumberOf1970_01_01} * kSecondsPerDay;
// The largest signed 32-bit value, so a count of seconds that passes this bound also fits the INT
// that IntResult builds.
constexpr int64_t kLastUnixSecond = 2147483647;
// A file time counts ticks of 100 nanoseconds from the start of 1601, hence ten million to the
// second.
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kUnixSecondsOf1601 = -11644473600LL;
constexpr int32_t kLongestHour = 838;

// Gives a BIGINT, for values that can pass 32 bits, such as the seconds of TO_SECONDS or the
// joined fields of EXTRACT.
int32_t IntegerResult(int64_t value, ValueCell& result) {
  ReplaceValue(result, BigintCell(value));
  return kOk;
}

// Narrows to 32 bits without a check, so a caller must pass a value that fits; wider results
// belong in IntegerResult.
int32_t IntResult(int64_t value, ValueCell& result) {
  ReplaceValue(result, IntCell(static_cast<int32_t>(value)));
  return kOk;
}

// The moment is floored to its day first, so the time of day has no effect, also for moments
// before day number 0.
int64_t ToDaysOf(int64_t micros) { return DayOfMoment(micros) - kDayNumberOf0001_01_01 + kToDaysOf0001_01_01; }

// Signed seconds of a time span. The sign lives in the days alone while the clock fields hold a
// magnitude, so a negative span adds the two magnitudes before negating: days -1 with 02:00:00 is
// -(86400 + 7200) = -93600. A span shorter than a day has no negative day count to carry its sign,
// which is why a special days value marks it.
int64_t SpanSeconds(const TimeParts& t) {
  const int64_t clock = t.hour * 3600 + t.minute * 60 + t.second;
  if (t.days == kNegativeUnderOneDay) return -clock;
  if (t.days < 0) return -(-int64_t{t.days} * kSecondsPerDay + clock);
  return int64_t{t.days} * kSecondsPerDay + clock;
}

// The local moment of POSIX seconds (with a fraction in microseconds).
int64_t LocalMomentOf(int64_t unix_seconds, int64_t micros) {
  // The offset is looked up by the UTC instant, before the epoch shift is added; the sum is then
  // local seconds from day number 0.
  const int64_t local = unix_seconds + LocalOffsetSecondsAt(unix_seconds) + kUnixEpochSeconds;
  return local * kMicrosecondsPerSecond + micros;
}

// POSIX seconds of a local moment: the offset is looked up at the instant it
// gives, twice, so that a moment next to a change of offset finds its own.
int64_t UnixSecondsOf(int64_t micros) {
  // Division truncates toward zero, so a negative moment with a fraction loses one more second to
  // give the floor.
  const int64_t local = micros / kMicrosecondsPerSecond - kUnixEpochSeconds - (micros % kMicrosecondsPerSecond < 0);
  // The first lookup treats the local time as if it were an instant and can land on the wrong side
  // of an offset change; the second uses the corrected guess.
  int64_t guess = local - LocalOffsetSecondsAt(local);
  guess = local - LocalOffsetSecondsAt(guess);
  return guess;
}

// Takes the session's statement instant when there is one and reads the system clock when there is
// no session or the instant is 0.
int64_t StatementUnixSeconds(const FunctionCall& call) {
  int64_t ticks = call.session != nullptr ? call.session->StatementInstant() : 0;
  if (ticks == 0) ticks = static_cast<int64_t>(platform::FileTimeNow());
  return ticks / kTicksPerSecond + kUnixSecondsOf1601;
}

// Fraction digits a FROM_UNIXTIME argument shows: a DECIMAL's scale, six
// for a DOUBLE or text, none for an integer.
int8_t FractionDigits(const ValueCell& cell) {
  switch (cell.type) {
    case ValueType::Int:
    case ValueType::Bigint: return 0;
    case ValueType::Decimal: return static_cast<int8_t>(cell.scale < 0 ? 0 : cell.scale > 6 ? 6 : cell.scale);
    default: return 6;
  }
}

// The microseconds of a moment argument: a number YYYYMMDDhhmmss.ffffff
// keeps them after its point, where the moment read holds whole seconds.
int64_t MomentFraction(const ValueCell& cell, CTrelunBufferPool& pool, int64_t micros) {
  // Adding a second before the last remainder keeps the fraction in 0 to 999999 for negative
  // moments too: -1 gives 999999.
  const int64_t of_moment = (micros % kMicrosecondsPerSecond + kMicrosecondsPerSecond) % kMicrosecondsPerSecond;
  const bool number_argument = cell.type == ValueType::Int || cell.type == ValueType::Bigint ||
                               cell.type == ValueType::Decimal || cell.type == ValueType::Double;
  double number = 0;
  // The negated comparison also catches NaN, which would pass a plain test for less than zero.
  if (!number_argument || !ReadArgumentDouble(cell, pool, number) || !(number >= 0)) return of_moment;
  const auto fraction = std::llround((number - std::floor(number)) * 1e6);
  // Rounding can reach a full second, as .9999999 does (1000000); it is held at 999999 so that the
  // caller's seconds do not move on.
  return fraction >= kMicrosecondsPerSecond ? kMicrosecondsPerSecond - 1 : fraction;
}

// Fraction digits of UNIX_TIMESTAMP's argument: a DECIMAL's scale, six for
// a DOUBLE, those written after the seconds of a text; at most six.
int8_t TimestampFractionDigits(const ValueCell& cell) {
  if (cell.type != ValueType::Varchar) return FractionDigits(cell);
  const std::string_view text = TextOf(cell);
  const size_t point = text.rfind('.');
  const size_t colon = text.rfind(':');
  // A point counts as the start of a fraction only after the seconds: behind the last colon, or,
  // in text without colons, behind at least the 12 characters of YYMMDDhhmmss. '20240101102030.5'
  // has its point at 14 and gives 1, while '2024.01.01' has its last point at 7 and gives 0.
  const bool after_seconds = point != std::string_view::npos && (colon != std::string_view::npos ? colon < point : point >= 12);
  int8_t digits = 0;
  // Without a point the start index wraps to 0, but after_seconds is false then and the loop does
  // not run.
  for (size_t i = point + 1; after_seconds && i < text.size() && digits < 6 && text[i] >= '0' && text[i] <= '9'; ++i) {
    ++digits;
  }
  return digits;
}

// The named formats of GET_FORMAT, by value type (DATE 12, TIME 11,
// DATETIME 4).
struct NamedFormat {
  const char* name;
  const char* date;
  const char* time;
  const char* datetime;
};
// Names stand in upper case because SameWord folds only the caller's text.
constexpr NamedFormat kNamedFormats[] = {
    {"USA", "%m.%d.%Y", "%h:%i:%s %p", "%Y-%m-%d %H.%i.%s"},
    {"JIS", "%Y-%m-%d", "%H:%i:%s", "%Y-%m-%d %H:%i:%s"},
    {"ISO", "%Y-%m-%d", "%H:%i:%s", "%Y-%m-%d %H:%i:%s"},
    {"EUR", "%d.%m.%Y", "%H.%i.%s", "%Y-%m-%d %H.%i.%s"},
    {"INTERNAL", "%Y%m%d", "%H%i%s", "%Y%m%d%H%i%s"},
};

// Compares without regard to ASCII case, provided `word` is already upper case; a lower-case
// letter in `word` could not match.
bool SameWord(std::string_view text, const char* word) {
  if (text.size() != std::strlen(word)) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (AsciiUpper(text[i]) != word[i]) return false;
  }
  return true;
}

// The fields of a moment that EXTRACT's units join, largest first.
struct ExtractUnit {
  const char* word;
  // A plain function pointer: the table's lambdas capture nothing, so they convert to it and the
  // table can be constexpr.
  int64_t (*value)(const DecodedDateTime& d);
};

int64_t Micro(const DecodedDateTime& d) { return d.microsecond; }
int64_t Sec(const DecodedDateTime& d) { return d.second; }
int64_t MinSec(const DecodedDateTime& d) { return d.minute * 100 + d.second; }
int64_t HourSec(const DecodedDateTime& d) { return d.hour * 10000 + MinSec(d); }
// Each smaller field takes two decimal places, so day 5 at 10:20:30 reads 5102030. The factor is a
// long long because the callers multiply further.
int64_t DaySec(const DecodedDateTime& d) { return d.day * 1000000LL + HourSec(d); }

// Joined units are decimal concatenations, not durations: a microsecond part takes six places, so
// DAY_MICROSECOND of day 5, 10:20:30.000123 is 5102030000123. A new unit needs only a row here,
// with its word in upper case.
constexpr ExtractUnit kExtractUnits[] = {
    {"YEAR", [](const DecodedDateTime& d) -> int64_t { return d.year; }},
    {"QUARTER", [](const DecodedDateTime& d) -> int64_t { return (d.month + 2) / 3; }},
    {"MONTH", [](const DecodedDateTime& d) -> int64_t { return d.month; }},
    {"WEEK",
     [](const DecodedDateTime& d) -> int64_t { return WeekOfMode(d.year, d.day_of_year, d.weekday, 0, false).week; }},
    {"DAY", [](const DecodedDateTime& d) -> int64_t { return d.day; }},
    {"HOUR", [](const DecodedDateTime& d) -> int64_t { return d.hour; }},
    {"MINUTE", [](const DecodedDateTime& d) -> int64_t { return d.minute; }},
    {"SECOND", Sec},
    {"MICROSECOND", Micro},
    {"YEAR_MONTH", [](const DecodedDateTime& d) -> int64_t { return d.year * 100LL + d.month; }},
    {"DAY_HOUR", [](const DecodedDateTime& d) -> int64_t { return d.day * 100LL + d.hour; }},
    {"DAY_MINUTE", [](const DecodedDateTime& d) -> int64_t { return (d.day * 100LL + d.hour) * 100 + d.minute; }},
    {"DAY_SECOND", DaySec},
    {"DAY_MICROSECOND", [](const DecodedDateTime& d) -> int64_t { return DaySec(d) * 1000000 + d.microsecond; }},
    {"HOUR_MINUTE", [](const DecodedDateTime& d) -> int64_t { return d.hour * 100LL + d.minute; }},
    {"HOUR_SECOND", HourSec},
    {"HOUR_MICROSECOND", [](const DecodedDateTime& d) -> int64_t { return HourSec(d) * 1000000 + d.microsecond; }},
    {"MINUTE_SECOND", MinSec},
    {"MINUTE_MICROSECOND", [](const DecodedDateTime& d) -> int64_t { return MinSec(d) * 1000000 + d.microsecond; }},
    {"SECOND_MICROSECOND", [](const DecodedDateTime& d) -> int64_t { return Sec(d) * 1000000 + d.microsecond; }},
};

}  // namespace

int32_t MakeDateBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  int64_t year = 0;
  int64_t day = 0;
  // The upper bound on the day keeps the later multiplication by microseconds per day far from
  // overflow; a day that still runs past year 9999 gives NULL in SetMomentResult.
  if (!ReadArgumentInteger(args[0], call.pool, year) || !ReadArgumentInteger(args[1], call.pool, day) || year < 0 ||
      year > 9999 || day <= 0 || day > 10000 * 366) {
    return NullResult(result);
  }
  // Two-digit years split at 70: 69 becomes 2069 and 70 becomes 1970.
  if (year < 100) year += year < 70 ? 2000 : 1900;
  // Days past the year's end roll on into later years, and day 1 is January 1 itself: year 2024
  // with day 60 is 59 days on, February 29.
  const int64_t number = DayNumberOf(static_cast<int32_t>(year), 1, 1) + day - 1;
  return SetMomentResult(call.pool, number * kMicrosPerDay, MomentForm::kDate, result);
}

int32_t MakeTimeBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  int64_t hour = 0;
  int64_t minute = 0;
  double second = 0;
  if (!ReadArgumentInteger(args[0], call.pool, hour) || !ReadArgumentInteger(args[1], call.pool, minute) ||
      !ReadArgumentDouble(args[2], call.pool, second) || minute < 0 || minute > 59 || !(second >= 0) ||
      second >= 60) {
    return NullResult(result);
  }
  // The sign is taken off so that minutes and seconds lengthen a negative time as well: -1, 30, 0
  // gives -5400 seconds. Hours beyond 838 are held at 839, which keeps the product small yet still
  // past the longest hour.
  const int64_t hours = std::min<int64_t>(hour < 0 ? -hour : hour, kLongestHour + 1);
  const int64_t seconds = hours * 3600 + minute * 60 + static_cast<int64_t>(second);
  ReplaceValue(result, TimeCell(TimeOfSeconds(hour < 0 ? -seconds : seconds)));
  return kOk;
}

int32_t FromDaysBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  int64_t days = 0;
  // Day 366 is the first accepted and gives 0001-01-01; the upper bound is the same shift applied
  // to the last day of year 9999.
  if (!ReadArgumentInteger(args[0], call.pool, days) || days < kToDaysOf0001_01_01 ||
      days > kDayNumberOf9999_12_31 - kDayNumberOf0001_01_01 + kToDaysOf0001_01_01) {
    return NullResult(result);
  }
  const int64_t number = days - kToDaysOf0001_01_01 + kDayNumberOf0001_01_01;
  return SetMomentResult(call.pool, number * kMicrosPerDay, MomentForm::kDate, result);
}

int32_t ToDaysBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  MomentArgument moment;
  if (!ReadMomentArgument(args[0], call.pool, moment)) return NullResult(result);
  return IntResult(ToDaysOf(moment.micros), result);
}

int32_t ToSecondsBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  MomentArgument moment;
  if (!ReadMomentArgument(args[0], call.pool, moment)) return NullResult(result);
  // Needs a BIGINT: even 0001-01-01 is 366 * 86400 = 31622400, and present-day dates are far
  // beyond 32 bits.
  return IntegerResult(ToDaysOf(moment.micros) * kSecondsPerDay + TimeOfDayMicros(moment.micros) /
                       kMicrosecondsPerSecond, result);
}

int32_t SecToTimeBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  double seconds = 0;
  if (!ReadArgumentDouble(args[0], call.pool, seconds) || !std::isfinite(seconds)) return NullResult(result);
  // Held before the cast, since converting a double outside the int64_t range is undefined. The
  // bound of 4000000 seconds lies above 838:59:59, which is 3020399 seconds, so no valid time is
  // altered.
  const double held = std::fmax(std::fmin(std::trunc(seconds), 4e6), -4e6);
  ReplaceValue(result, TimeCell(TimeOfSeconds(static_cast<int64_t>(held))));
  return kOk;
}

int32_t TimeToSecBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  TimeParts t{};
  if (!ReadTimeArgument(args[0], call.pool, t)) return NullResult(result);
  return IntResult(SpanSeconds(t), result);
}

// UnixTimestampBody chooses between its INT and DECIMAL results by this test, so a change here
// changes the result type.
bool UnixTimestampHasFraction(ValueType type, uint8_t declared_digits) {
  if (type == ValueType::DateTime) return declared_digits > 0;
  return type == ValueType::Decimal || type == ValueType::Double || type == ValueType::Varchar;
}

int32_t UnixTimestampBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  if (!ArgumentGiven(call.count, args, 0)) return IntResult(StatementUnixSeconds(call), result);
  MomentArgument moment;
  // The zero date is out of the range as a moment before 1970 is: 0.
  const bool zero = HoldsZeroDate(args[0]);
  if (!zero && !ReadMomentArgument(args[0], call.pool, moment)) return NullResult(result);
  // The zero date leaves `moment` unread; -1 stands in to fail the range test, and the fraction is
  // read only for a value in range.
  const int64_t seconds = zero ? -1 : UnixSecondsOf(moment.micros);
  const bool in_range = seconds >= 0 && seconds <= kLastUnixSecond;
  if (!UnixTimestampHasFraction(args[0].type, call.sub_code)) return IntResult(in_range ? seconds : 0, result);
  // A DECIMAL of the fraction digits the argument gives (at most six).
  const int8_t digits = args[0].type == ValueType::DateTime
                           ? static_cast<int8_t>(std::min<int64_t>(call.sub_code, kMostFractionDigits))
                           : TimestampFractionDigits(args[0]);
  ValueCell exact{};
  if (!in_range) {
    SetDecimalZero(exact, digits);
  } else {
    const int64_t fraction = MomentFraction(args[0], call.pool, moment.micros);
    ValueCell micros{};
    DecimalFromBigint(seconds * kMicrosecondsPerSecond + fraction, micros);
    // Setting the scale divides by a million without rounding: 1500000 becomes 1.500000, which the
    // rescale then brings to the argument's digits, 1.5 for one.
    micros.scale = 6;  // the count of microseconds read as seconds
    if (DecimalRescale(micros, exact, digits, true) != kOk) return NullResult(result);
  }
  ReplaceValue(result, exact);
  return kOk;
}

int32_t FromUnixtimeBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  double value = 0;
  // The bound is tested with the fraction included, so 2147483647.5 is already NULL.
  if (!ReadArgumentDouble(args[0], call.pool, value) || !(value >= 0) || value > kLastUnixSecond) {
    return NullResult(result);
  }
  const auto seconds = static_cast<int64_t>(value);
  // May round up to 1000000; LocalMomentOf adds it to the moment as a plain sum, so it carries
  // into the next second.
  const auto micros = static_cast<int64_t>(std::llround((value - static_cast<double>(seconds)) * 1e6));
  DateTimeValue moment = 0;
  if (!DateTimeOfMoment(LocalMomentOf(seconds, micros), moment)) return NullResult(result);
  if (!ArgumentGiven(call.count, args, 1)) {
    // Without a format the result is a DATETIME whose scale tells how many fraction digits to
    // show, taken from the number's own type.
    ValueCell cell = DoubleCell(moment, ValueType::DateTime);
    cell.scale = FractionDigits(args[0]);
    ReplaceValue(result, cell);
    return kOk;
  }
  ArgumentText format;
  if (!ReadArgumentText(args[1], call.pool, format) || format.text.empty()) return NullResult(result);
  // The format is a view with a length, so it is copied into the pool with a terminating zero for
  // ToCharByFormat.
  char* model = static_cast<char*>(call.pool.Alloc(static_cast<uint32_t>(format.text.size() + 1)));
  if (model == nullptr) return kOutOfMemory;
  std::memcpy(model, format.text.data(), format.text.size());
  model[format.text.size()] = 0;
  return ToCharByFormat(call.pool, moment, model, result, FormatModel::kPercentOnly);
}

int32_t GetFormatBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  int64_t type = 0;
  ArgumentText name;
  if (!ReadArgumentInteger(args[0], call.pool, type) || !ReadArgumentText(args[1], call.pool, name)) {
    return NullResult(result);
  }
  for (const NamedFormat& f : kNamedFormats) {
    if (!SameWord(name.text, f.name)) continue;
    // A type code other than DATE or TIME falls to the DATETIME format; an unknown format name
    // gives NULL below.
    const char* text = static_cast<ValueType>(type) == ValueType::Date   ? f.date
                       : static_cast<ValueType>(type) == ValueType::Time ? f.time
                                                                         : f.datetime;
    return SetResultText(call, text, false, result);
  }
  return NullResult(result);
}

namespace {

// A zone CONVERT_TZ takes: an offset [+-]hh:mm, or SYSTEM, the host's zone
// at the instant. A named zone needs the zone tables a stock MySQL leaves
// empty, where it gives NULL, as here.
struct ZoneArgument {
  bool system = false;
  // Local time minus UTC, read only when `system` is false.
  int64_t offset_micros = 0;
};

bool ReadZone(std::string_view text, ZoneArgument& zone) {
  if (SameWord(text, "SYSTEM")) {
    zone.system = true;
    return true;
  }
  double days = 0;
  if (ParseTimeZoneOffset(text, &days) != kOk) return false;
  // The parser gives the offset as a fraction of a day, which a double may not hold exactly;
  // rounding to whole seconds restores it, so +05:30 is exactly 19800 seconds.
  zone.offset_micros = std::llround(days * kSecondsPerDay) * kMicrosecondsPerSecond;
  return true;
}

int64_t FractionMicros(int64_t micros) {
  const int64_t fraction = micros % kMicrosecondsPerSecond;
  return fraction < 0 ? fraction + kMicrosecondsPerSecond : fraction;
}

}  // namespace

int32_t ConvertTzBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  MomentArgument moment;
  ArgumentText from_text;
  ArgumentText to_text;
  ZoneArgument from;
  ZoneArgument to;
  if (!ReadMomentArgument(args[0], call.pool, moment) || !ReadArgumentText(args[1], call.pool, from_text) ||
      !ReadArgumentText(args[2], call.pool, to_text) || !ReadZone(from_text.text, from) ||
      !ReadZone(to_text.text, to)) {
    return NullResult(result);
  }
  // Split off before the whole seconds are converted and added back after, so no microsecond is
  // lost.
  const int64_t fraction = FractionMicros(moment.micros);
  // The instant as POSIX seconds; the host zone's rules cover the TIMESTAMP
  // range only, outside which MySQL leaves the value as it is.
  const int64_t unix_seconds = from.system ? UnixSecondsOf(moment.micros)
                                           : (moment.micros - fraction - from.offset_micros) / kMicrosecondsPerSecond -
                                                 kUnixEpochSeconds;
  // Two fixed offsets need no zone rules and skip this test, so they convert moments far outside
  // the TIMESTAMP range.
  if ((from.system || to.system) && (unix_seconds < 1 || unix_seconds > kLastUnixSecond)) {
    return SetMomentResult(call.pool, moment.micros, MomentForm::kDateTime, result, DigitsShownBy(args[0]));
  }
  // For a fixed target the epoch shift cancels out: 12:00 from +00:00 to +05:30 gives 17:30. A
  // result outside years 1 to 9999 becomes NULL in SetMomentResult.
  const int64_t converted = to.system ? LocalMomentOf(unix_seconds, fraction)
                                      : (unix_seconds + kUnixEpochSeconds) * kMicrosecondsPerSecond + fraction +
                                            to.offset_micros;
  return SetMomentResult(call.pool, converted, MomentForm::kDateTime, result, DigitsShownBy(args[0]));
}

int32_t ExtractBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  ArgumentText unit;
  DateTimeValue moment = 0;
  DecodedDateTime d;
  // An unreadable or unknown unit is an error of the call, unlike an unreadable date, which gives
  // NULL.
  if (!ReadArgumentText(args[0], call.pool, unit)) return kFunctionError;
  if (!ReadDateArgument(args[1], call.pool, moment)) return NullResult(result);
  // The zero date decodes as zero fields; it has no week.
  const bool zero = IsZeroDateTime(moment);
  if ((DecodeDateTimeFull(moment, &d) != kOk && !zero) || (zero && SameWord(unit.text, "WEEK"))) {
    return NullResult(result);
  }
  for (const ExtractUnit& u : kExtractUnits) {
    if (SameWord(unit.text, u.word)) return IntegerResult(u.value(d), result);
  }
  return kFunctionError;
}

int32_t TimestampBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  MomentArgument moment;
  if (!ReadMomentArgument(args[0], call.pool, moment)) return NullResult(result);
  if (ArgumentGiven(call.count, args, 1)) {
    TimeParts added{};
    int32_t fraction = 0;
    if (!ReadTimeArgument(args[1], call.pool, added, fraction)) return NullResult(result);
    // The fraction is read apart from the time's parts as a magnitude, so it must take the span's
    // sign before it is added.
    moment.micros += SpanSeconds(added) * kMicrosecondsPerSecond + (added.days < 0 ? -fraction : fraction);
  }
  // The first argument sets the digits shown; a fraction brought in by the second widens them to
  // six where they do not suffice.
  return SetMomentResult(call.pool, moment.micros, MomentForm::kDateTime, result, DigitsShownBy(args[0]));
}

}  // namespace trelun
