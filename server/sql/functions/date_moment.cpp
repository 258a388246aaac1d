/*
 * Converts between DATETIME values and a count of microseconds from day number 0, in which date
 * arithmetic is exact. Arguments enter through ReadMomentArgument, which also notes whether a time
 * of day was given; results leave through SetMomentResult, which checks the range and builds a
 * DATETIME, a DATE or text. Both directions rest on floored division, so that moments before day 0
 * keep a time of day that runs forward. Time spans have their own writer.
 */
#include "server/sql/functions/date_moment.h"

#include <algorithm>
#include <cstdio>

#include "core/common/result_codes.h"
#include "core/dates/date_text_parse.h"
#include "core/values/cell/cell_views.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/functions/argument_text.h"
#include "server/sql/functions/date_arguments.h"

namespace trelun {
namespace {

constexpr int64_t kMicrosPerDay = kMicrosecondsPerDay;
constexpr int64_t kLongestSpanMicros = (838LL * 3600 + 59 * 60 + 59) * kMicrosecondsPerSecond;
constexpr int32_t kFirstYear = 1;
constexpr int32_t kLastYear = 9999;

// Rounds toward minus infinity, where C++ division truncates toward zero: one microsecond before
// day 0 belongs to day -1, at 23:59:59.999999.
int64_t FloorDivide(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); }

bool TextHasTime(std::string_view text) {
  DateTextParts parts{};
  return SplitDateForms(parts, text) == kOk && parts.time_index > 0;
}

bool NumberHasTime(const ValueCell& cell, CTrelunBufferPool& pool) {
  double value = 0;
  // Tells a date from a date with time by size: YYYYMMDD has 8 digits and stays below 1e10,
  // YYMMDDhhmmss with 12 usually lies above it.
  return ReadArgumentDouble(cell, pool, value) && (value >= 1e10 || value <= -1e10);
}

// The base digits, or six when the fraction needs more.
int8_t ShownDigits(int64_t fraction, int8_t base_digits) {
  int64_t unit = 1;
  for (int digits = base_digits; digits < 6; ++digits) unit *= 10;
  // With 3 base digits the unit is 1000, so 250000 shows three digits and 250001 shows six.
  return fraction % unit == 0 ? base_digits : int8_t{6};
}

}  // namespace

int64_t DayOfMoment(int64_t micros) { return FloorDivide(micros, kMicrosPerDay); }
int64_t TimeOfDayMicros(int64_t micros) { return micros - DayOfMoment(micros) * kMicrosPerDay; }

bool MomentOf(DateTimeValue value, int64_t& micros) {
  DecodedDateTime d;
  // `micros` is left untouched on failure.
  if (DecodeDateTimeFull(value, &d) != kOk || d.year < kFirstYear || d.year > kLastYear) return false;
  const int64_t day = DayNumberOf(d.year, d.month, d.day);
  micros = day * kMicrosPerDay + ((d.hour * 60LL + d.minute) * 60 + d.second) * kMicrosecondsPerSecond +
           d.microsecond;
  return true;
}

bool DateTimeOfMoment(int64_t micros, DateTimeValue& out) {
  const int64_t day = DayOfMoment(micros);
  if (day < kDayNumberOf0001_01_01 || day > kDayNumberOf9999_12_31) return false;
  // The time of day is the fraction, subtracted for negative day numbers
  // (day_number.h).
  const double fraction = static_cast<double>(micros - day * kMicrosPerDay) / static_cast<double>(kMicrosPerDay);
  // Day -2 at 06:00 is therefore -2.25; adding the fraction would give -1.75, which reads as day
  // -1 at 18:00.
  out = day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
  return true;
}

bool ReadMomentArgument(const ValueCell& cell, CTrelunBufferPool& pool, MomentArgument& out) {
  DateTimeValue value = 0;
  if (!ReadDateArgument(cell, pool, value) || !MomentOf(value, out.micros)) return false;
  switch (cell.type) {
    case ValueType::DateTime: out.has_time = true; break;
    case ValueType::Date: out.has_time = false; break;
    case ValueType::Varchar: out.has_time = TextHasTime(TextOf(cell)); break;
    case ValueType::Time: out.has_time = true; break;
    default: out.has_time = NumberHasTime(cell, pool); break;
  }
  return true;
}

int8_t DigitsShownBy(const ValueCell& argument) {
  if (argument.type == ValueType::DateTime) {
    // A scale outside 0 to 6 counts as none declared.
    return argument.scale >= 0 && argument.scale <= 6 ? argument.scale : int8_t{0};
  }
  if (argument.type != ValueType::Varchar) return 0;
  // Text shows the fraction digits it was written with.
  DateTextParts parts{};
  if (SplitDateForms(parts, TextOf(argument)) != kOk) return 0;
  // Parts are numbered in order, so the fraction follows three time parts, or three date and three
  // time parts; it must also be the last part. '2024-01-01 10:20:30.250' has seven parts and gives
  // 3.
  const int fraction_part = parts.time_index == 0 ? 3 : parts.time_index == 3 ? 6 : -1;
  if (fraction_part < 0 || parts.count != fraction_part + 1) return 0;
  return static_cast<int8_t>(std::min<int>(parts.lengths[fraction_part], 6));
}

int32_t SetMomentResult(CTrelunBufferPool& pool, int64_t micros, MomentForm form, ValueCell& result,
                        int8_t base_digits) {
  DateTimeValue value = 0;
  if (!DateTimeOfMoment(micros, value)) return NullResult(result);
  // Floored as well, so the fraction is never negative, whichever side of day 0 the moment lies
  // on.
  const int64_t fraction = micros - FloorDivide(micros, kMicrosecondsPerSecond) * kMicrosecondsPerSecond;
  switch (form) {
    case MomentForm::kDateTime: {
      ValueCell cell = DoubleCell(value, ValueType::DateTime);
      cell.scale = ShownDigits(fraction, base_digits);
      ReplaceValue(result, cell);
      return kOk;
    }
    case MomentForm::kDate: {
      DateParts date{};
      // The time of day is dropped here without rounding up to the next day.
      if (DoubleToDate(value, &date) != kOk) return NullResult(result);
      ReplaceValue(result, DateCell(date));
      return kOk;
    }
    default: break;
  }
  DecodedDateTime d;
  if (DecodeDateTimeFull(value, &d) != kOk) return NullResult(result);
  char text[40];
  int length = std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
  if (form == MomentForm::kDateTimeText) {
    length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length), " %02d:%02d:%02d", d.hour,
                            d.minute, d.second);
    const int digits = ShownDigits(fraction, base_digits);
    if (digits > 0) {
      int64_t shown = fraction;
      // Cuts the microseconds to the digits shown, and nothing is lost because ShownDigits chose
      // six unless the rest is zero: 5000 at three digits becomes 5, printed as .005.
      for (int d = digits; d < 6; ++d) shown /= 10;
      length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length), ".%0*lld", digits,
                              static_cast<long long>(shown));
    }
  }
  return SetResultText(pool, std::string_view(text, static_cast<size_t>(length)), false, result);
}

// `out` must have room for 24 characters. Returns the length written: -5400500000 gives
// -01:30:00.500000.
int WriteSpanText(int64_t micros, char* out) {
  const bool negative = micros < 0;
  // Adding 1 before negating avoids overflow for the smallest int64_t, whose magnitude has no
  // positive counterpart.
  uint64_t span = negative ? static_cast<uint64_t>(-(micros + 1)) + 1 : static_cast<uint64_t>(micros);
  // Longer spans are held at 838:59:59, and their fraction goes with the excess.
  if (span > static_cast<uint64_t>(kLongestSpanMicros)) span = static_cast<uint64_t>(kLongestSpanMicros);
  const uint64_t seconds = span / kMicrosecondsPerSecond;
  const uint64_t fraction = span % kMicrosecondsPerSecond;
  int length = std::snprintf(out, 24, "%s%02llu:%02llu:%02llu", negative && span != 0 ? "-" : "",
                             static_cast<unsigned long long>(seconds / 3600),
                             static_cast<unsigned long long>(seconds / 60 % 60),
                             static_cast<unsigned long long>(seconds % 60));
  if (fraction != 0) {
    length += std::snprintf(out + length, static_cast<size_t>(24 - length), ".%06llu",
                            static_cast<unsigned long long>(fraction));
  }
  return length;
}

}  // namespace trelun
