#include "core/dates/date_clock.h"

#include "core/dates/time_zone.h"
#include "platform/clock.h"

namespace trelun {
namespace {

constexpr int64_t kTicksPerSecond = static_cast<int64_t>(platform::kFileTimeTicksPerSecond);
constexpr int64_t kFileTimeOfUnixEpoch = static_cast<int64_t>(platform::kFileTimeOfUnixEpoch);

int64_t UnixSecondsOf(int64_t file_time) {
  const int64_t ticks = file_time - kFileTimeOfUnixEpoch;
  return ticks / kTicksPerSecond - (ticks % kTicksPerSecond < 0 ? 1 : 0);
}

// Microseconds are counted from 1899-12-30 in integers, the zone's offset
// included, before the one division, so the double keeps every microsecond
// that its magnitude allows (adding the offset as a fraction of a day after
// the division could land a whole second a microsecond short).
double DaysOf(int64_t file_time, int64_t offset_seconds) {
  constexpr int64_t kMicrosecondsTo1899_12_30 =
      static_cast<int64_t>(kDaysFrom1601To1899_12_30) * kMicrosecondsPerDay;
  const int64_t microseconds =
      file_time / 10 - kMicrosecondsTo1899_12_30 + offset_seconds * kMicrosecondsPerSecond;
  return static_cast<double>(microseconds) / static_cast<double>(kMicrosecondsPerDay);
}

double UtcDays(int64_t file_time) { return DaysOf(file_time, 0); }

}  // namespace

DateTimeValue FileTimeToDateTime(int64_t file_time) {
  return DaysOf(file_time, LocalOffsetSecondsAt(UnixSecondsOf(file_time)));
}

DateTimeValue FileTimeToUtcDateTime(int64_t file_time) { return UtcDays(file_time); }

DateTimeValue GetCurrentDateTime() {
  return FileTimeToDateTime(static_cast<int64_t>(platform::FileTimeNow()));
}

int32_t CurrentCenturyBase() {
  int32_t year, month, day;
  (void)DecodeDate(UtcDays(static_cast<int64_t>(platform::FileTimeNow())), &year, &month, &day);  // now is in range
  return (year - 1) / 100;
}

}  // namespace trelun
