#pragma once
// Wall-clock and monotonic time. Wall-clock time is kept as a file time
// (100-ns ticks since 1601-01-01 UTC), the unit of the system's stored
// timestamps; intervals and time-outs use the monotonic clock, which never
// jumps when the wall clock is set.
#include <cstdint>

namespace trelun::platform {

// The file time of 1970-01-01 00:00:00 UTC.
inline constexpr uint64_t kFileTimeOfUnixEpoch = 116444736000000000ull;
inline constexpr uint64_t kFileTimeTicksPerSecond = 10000000ull;
// Ticks per second of MonotonicNs, the stand-in for a performance counter.
inline constexpr uint64_t kMonotonicFrequency = 1000000000ull;

// Now, from CLOCK_REALTIME.
uint64_t FileTimeNow();
// The same from CLOCK_REALTIME_COARSE: behind FileTimeNow by up to a
// scheduler tick, read without asking the hardware.
uint64_t CoarseFileTimeNow();
// The file time of a POSIX time (seconds since 1970 UTC, and nanoseconds).
// Times before 1601 clamp to 0.
uint64_t FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds = 0);

// Local date and time parts, as a log line or a file name shows them.
struct LocalDateTime {
  int year = 0;         // e.g. 2024
  int month = 0;        // 1..12
  int day = 0;          // 1..31
  int hour = 0;         // 0..23
  int minute = 0;       // 0..59
  int second = 0;       // 0..60 (a leap second)
  int millisecond = 0;  // 0..999
  int day_of_week = 0;  // 0 = Sunday
};

// Now, in the process's time zone (localtime_r).
LocalDateTime LocalDateTimeNow();
// A file time in the process's time zone.
LocalDateTime LocalDateTimeOf(uint64_t file_time);

// CLOCK_MONOTONIC: nanoseconds and milliseconds since an arbitrary start.
uint64_t MonotonicNs();
uint64_t MonotonicMs();
// CLOCK_MONOTONIC_COARSE: the same clock as MonotonicNs, read without
// asking the hardware, so it may lag it by a scheduler tick (a few
// milliseconds). For ages counted in seconds on hot paths.
uint64_t CoarseMonotonicNs();

// Sleeps at least ms milliseconds, resuming after signals.
void SleepMs(uint32_t ms);

}  // namespace trelun::platform
