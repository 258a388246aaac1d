#pragma once
// The local time zone's offset from UTC, positive east of UTC.
#include <cstdint>

namespace trelun {

// The offset in seconds of the local zone at an instant (POSIX seconds),
// daylight saving and part-hour zones included. Used wherever an instant
// becomes a local date and time.
int32_t LocalOffsetSecondsAt(int64_t unix_seconds);

// The standard-time offset in whole hours (truncated), as shown where the
// zone is printed as hours: computed once per process from 2017-01-01 with
// daylight saving off, then reused.
int32_t GetTimeZoneHours();
// The same figure computed afresh from the current zone settings.
int32_t ComputeTimeZoneHours();

}  // namespace trelun
