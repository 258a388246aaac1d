#include "core/dates/time_zone.h"

#include <atomic>
#include <ctime>

#include "core/dates/day_number.h"
#include "platform/clock.h"

namespace trelun {
namespace {

constexpr int32_t kNotComputed = 10000;
std::atomic<int32_t> g_zone_hours{kNotComputed};

}  // namespace

int32_t LocalOffsetSecondsAt(int64_t unix_seconds) {
  const platform::LocalDateTime local =
      platform::LocalDateTimeOf(platform::FileTimeFromUnix(unix_seconds));
  const int64_t local_days = DayNumberOf(local.year, local.month, local.day) - kDayNumberOf1970_01_01;
  const int64_t local_seconds = local_days * 86400 + local.hour * 3600 + local.minute * 60 + local.second;
  return static_cast<int32_t>(local_seconds - unix_seconds);
}

int32_t ComputeTimeZoneHours() {
  tm reference{};
  reference.tm_year = 2017 - 1900;
  reference.tm_mon = 0;
  reference.tm_mday = 1;
  reference.tm_isdst = 0;
  tm as_utc = reference;
  const time_t local = mktime(&reference);
  const time_t utc = timegm(&as_utc);
  return static_cast<int32_t>((utc - local) / 3600);
}

int32_t GetTimeZoneHours() {
  int32_t hours = g_zone_hours.load(std::memory_order_relaxed);
  if (hours == kNotComputed) {
    hours = ComputeTimeZoneHours();
    g_zone_hours.store(hours, std::memory_order_relaxed);
  }
  return hours;
}

}  // namespace trelun
