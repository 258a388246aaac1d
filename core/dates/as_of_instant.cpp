#include "core/dates/as_of_instant.h"

#include <string_view>

#include "core/common/result_codes.h"
#include "core/dates/date_text_parse.h"
#include "core/dates/day_number.h"
#include "core/dates/time_zone.h"

namespace trelun {
namespace {

constexpr int32_t kLongestLiteral = 31;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;
constexpr uint64_t kTicksPerSecond = 10000000;
constexpr uint64_t kTicksPerMicrosecond = 10;
constexpr int kTimestampShift = 5;

int32_t AtLeastZero(int32_t value) { return value < 0 ? 0 : value; }

}  // namespace

uint64_t LocalTimeToTimestamp(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                              int32_t second, int32_t microsecond) {
  const int64_t days = DayNumberOf(year, month, day) - DayNumberOf(1970, 1, 1);
  const int64_t local = days * 86400 + hour * 3600 + minute * 60 + second;
  // The offset at the instant: first guessed at the local reading, then
  // taken again at the instant that guess gives (a change of offset lies
  // between them only around a daylight-saving switch).
  const int64_t guess = local - LocalOffsetSecondsAt(local);
  const int64_t instant = local - LocalOffsetSecondsAt(guess);
  const uint64_t seconds = static_cast<uint64_t>(instant + kSecondsFrom1601To1970);
  const uint64_t ticks = seconds * kTicksPerSecond + static_cast<uint64_t>(microsecond) * kTicksPerMicrosecond;
  return ticks << kTimestampShift;
}

bool IsAsOfLiteral(const char* word, int32_t length) {
  const char quote = length > 0 ? word[0] : '\0';
  return (quote == '\'' || quote == '"') && length >= 2 && word[length - 1] == quote &&
         length - 2 <= kLongestLiteral;
}

bool AsOfLiteralTimestamp(const char* word, int32_t length, uint64_t& timestamp) {
  if (!IsAsOfLiteral(word, length)) return false;
  DateTextParts work{};
  DateTimeFields fields{};
  if (ParseDateTimeFields(work, &fields, std::string_view(word + 1, static_cast<size_t>(length - 2))) != kOk ||
      fields.year < 1601) {
    return false;
  }
  timestamp = LocalTimeToTimestamp(fields.year, fields.month, fields.day, AtLeastZero(fields.hour),
                                   AtLeastZero(fields.minute), AtLeastZero(fields.second),
                                   AtLeastZero(fields.microsecond));
  return true;
}

}  // namespace trelun
