/*
 * Turns an argument cell of whatever type into a moment or into TIME parts, with false meaning
 * that it holds none. The readers switch on the cell's type and leave numbers to the end, where
 * WholeNumber drops the fraction and DateOfNumber or TimeOfNumber takes the digits apart. Times
 * worked out from a number or a DATETIME are built by TimeOfSeconds, which applies the TIME limit.
 */
#include "server/sql/functions/date_arguments.h"

#include <cmath>
#include <cstdlib>

#include "core/common/result_codes.h"
#include "core/dates/date_number_forms.h"
#include "core/dates/date_text_parse.h"
#include "core/dates/zero_date.h"
#include "core/values/cell/cell_views.h"
#include "server/sql/functions/argument_text.h"

namespace trelun {
namespace {

// 838:59:59 in seconds, 3020399.
constexpr int64_t kLongestSpanSeconds = 838 * 3600 + 59 * 60 + 59;

bool IsNumber(ValueType t) {
  return t == ValueType::Int || t == ValueType::Bigint || t == ValueType::Decimal || t == ValueType::Double;
}

// The whole part of a number argument.
bool WholeNumber(const ValueCell& cell, CTrelunBufferPool& pool, int64_t& out) {
  double value = 0;
  // Integers take their own path because a double holds them exactly only up to 2^53.
  if (cell.type == ValueType::Int || cell.type == ValueType::Bigint) {
    return ReadArgumentInteger(cell, pool, out);
  }
  // The limit lies just under 2^63, about 9.223e18, so the cast below stays defined; NaN and
  // infinities are turned away first.
  if (!ReadArgumentDouble(cell, pool, value) || !std::isfinite(value) || std::fabs(value) >= 9.2e18) return false;
  out = static_cast<int64_t>(std::trunc(value));
  return true;
}

bool DateOfNumber(int64_t given, DateTimeValue& out) {
  const int64_t number = NumberWithFourDigitYear(given);
  int32_t year = 0, month = 0, day = 0;
  if (SplitDateNumber(number, &year, &month, &day) == 0) return false;
  int32_t hour = 0, minute = 0, second = 0;
  // Numbers of 14 digits carry a clock: 20240315123456 gives 12, 34 and 56. Shorter ones are taken
  // as midnight.
  if (number >= 10000000000000LL) {
    hour = static_cast<int32_t>(number / 10000 % 100);
    minute = static_cast<int32_t>(number / 100 % 100);
    second = static_cast<int32_t>(number % 100);
  }
  return EncodeDateTime(&out, year, month, day, hour, minute, second, 0) == kOk;
}

// Eleven digits and more are a date and time, as YYMMDDhhmmss or
// YYYYMMDDhhmmss; fewer are hours, minutes and seconds.
bool TimeOfNumber(int64_t number, TimeParts& out) {
  if (std::llabs(number) >= 10000000000LL) {
    int32_t hour = 0, minute = 0, second = 0;
    if (SplitTimeNumber(std::llabs(number), &hour, &minute, &second) == 0) return false;
    out = TimeOfSeconds(hour * 3600 + minute * 60 + second);
    return true;
  }
  const int64_t magnitude = std::llabs(number);
  const int64_t minute = magnitude / 100 % 100;
  const int64_t second = magnitude % 100;
  // Minutes and seconds are not carried over: 1270 has 70 seconds and is refused, while -12345 is
  // -1:23:45, or -5025 seconds.
  if (minute > 59 || second > 59) return false;
  // Capping the hours at 839 keeps the product small yet still above the limit, so 9000000 (900
  // hours) ends as 838:59:59 in TimeOfSeconds.
  const int64_t total = std::min<int64_t>(magnitude / 10000, 839) * 3600 + minute * 60 + second;
  out = TimeOfSeconds(number < 0 ? -total : total);
  return true;
}

}  // namespace

TimeParts TimeOfSeconds(int64_t seconds) {
  const bool negative = seconds < 0;
  // Clamped before it is split, so the days come to 34 at most and fit int8_t.
  const int64_t span = std::min(negative ? -seconds : seconds, kLongestSpanSeconds);
  const int64_t hours = span / 3600;
  TimeParts t{};
  t.second = static_cast<uint8_t>(span % 60);
  t.minute = static_cast<uint8_t>(span / 60 % 60);
  t.hour = static_cast<uint8_t>(hours % 24);
  const auto days = static_cast<int8_t>(hours / 24);
  // The sign lives in the days field. Minus 25 hours is days -1, hour 1; minus 1 hour has no day
  // to negate, so a marker value stands in for the days.
  t.days = negative ? (days == 0 ? kNegativeUnderOneDay : static_cast<int8_t>(-days)) : days;
  if (negative && span == 0) t.days = 0;
  return t;
}

bool ReadDateArgument(const ValueCell& cell, CTrelunBufferPool& pool, DateTimeValue& out) {
  switch (cell.type) {
    case ValueType::DateTime: out = cell.Double(); return true;
    case ValueType::Date: return DateToDouble(&out, DatePartsOf(cell)) == kOk;
    case ValueType::Varchar: {
      DateTextParts work{};
      return TextToDateTime(work, &out, TextOf(cell)) == kOk;
    }
    case ValueType::Time: {
      double span = 0;
      if (TimeToDouble(&span, TimePartsOf(cell)) != kOk) return false;
      out = span;
      return true;
    }
    default: break;
  }
  int64_t number = 0;
  // NULL and other types that are not numbers end here too, and fail at IsNumber.
  return IsNumber(cell.type) && WholeNumber(cell, pool, number) && DateOfNumber(number, out);
}

bool ReadTimeArgument(const ValueCell& cell, CTrelunBufferPool& pool, TimeParts& out) {
  int32_t ignored = 0;
  return ReadTimeArgument(cell, pool, out, ignored);
}

bool ReadTimeArgument(const ValueCell& cell, CTrelunBufferPool& pool, TimeParts& out, int32_t& microseconds) {
  // Cleared up front, so a TIME or a number reports no fraction.
  microseconds = 0;
  switch (cell.type) {
    case ValueType::Time: out = TimePartsOf(cell); return true;
    case ValueType::Varchar: {
      DateTextParts work{};
      if (TextToTime(work, &out, TextOf(cell)) != kOk) return false;
      // Needs the work area that TextToTime has just filled, so it must follow a successful parse.
      microseconds = TimeTextMicroseconds(work, out);
      return true;
    }
    case ValueType::DateTime:
    case ValueType::Date: {
      DateTimeValue moment = 0;
      if (!ReadDateArgument(cell, pool, moment)) return false;
      if (IsZeroDateTime(moment)) {  // the zero date is at midnight
        out = TimeParts{0, 0, 0, 0};
        return true;
      }
      DecodedDateTime d;
      if (DecodeDateTimeFull(moment, &d) != kOk) return false;
      out = TimeOfSeconds(d.hour * 3600 + d.minute * 60 + d.second);
      microseconds = d.microsecond;
      return true;
    }
    default: break;
  }
  int64_t number = 0;
  return IsNumber(cell.type) && WholeNumber(cell, pool, number) && TimeOfNumber(number, out);
}

}  // namespace trelun
