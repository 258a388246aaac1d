#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace trelun::platform {
namespace {

timespec ClockNow(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return now;
}

constexpr int64_t kSecondsFrom1601To1970 =
    static_cast<int64_t>(kFileTimeOfUnixEpoch / kFileTimeTicksPerSecond);

}  // namespace

uint64_t FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds) {
  if (seconds < -kSecondsFrom1601To1970) return 0;
  return static_cast<uint64_t>(seconds + kSecondsFrom1601To1970) * kFileTimeTicksPerSecond +
         nanoseconds / 100;
}

uint64_t FileTimeNow() {
  timespec now = ClockNow(CLOCK_REALTIME);
  return FileTimeFromUnix(now.tv_sec, static_cast<uint32_t>(now.tv_nsec));
}

uint64_t CoarseFileTimeNow() {
  timespec now = ClockNow(CLOCK_REALTIME_COARSE);
  return FileTimeFromUnix(now.tv_sec, static_cast<uint32_t>(now.tv_nsec));
}

LocalDateTime LocalDateTimeOf(uint64_t file_time) {
  const time_t seconds =
      static_cast<time_t>(file_time / kFileTimeTicksPerSecond) - kSecondsFrom1601To1970;
  tm parts{};
  localtime_r(&seconds, &parts);
  LocalDateTime local;
  local.year = parts.tm_year + 1900;
  local.month = parts.tm_mon + 1;
  local.day = parts.tm_mday;
  local.hour = parts.tm_hour;
  local.minute = parts.tm_min;
  local.second = parts.tm_sec;
  local.millisecond = static_cast<int>(file_time % kFileTimeTicksPerSecond / 10000);
  local.day_of_week = parts.tm_wday;
  return local;
}

LocalDateTime LocalDateTimeNow() { return LocalDateTimeOf(FileTimeNow()); }

uint64_t MonotonicNs() {
  timespec now = ClockNow(CLOCK_MONOTONIC);
  return static_cast<uint64_t>(now.tv_sec) * kMonotonicFrequency +
         static_cast<uint64_t>(now.tv_nsec);
}

uint64_t MonotonicMs() { return MonotonicNs() / 1000000; }

uint64_t CoarseMonotonicNs() {
  timespec now = ClockNow(CLOCK_MONOTONIC_COARSE);
  return static_cast<uint64_t>(now.tv_sec) * kMonotonicFrequency + static_cast<uint64_t>(now.tv_nsec);
}

void SleepMs(uint32_t ms) {
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace trelun::platform
