#pragma once
// Calendar arithmetic without the C library: no locks, no allocation, no
// time-zone files, so a signal handler may use it.
#include <cstdint>

#include "platform/clock.h"

namespace trelun::platform {

// The date and time parts of seconds since 1970-01-01 (proleptic Gregorian
// calendar), taken as they are: add a zone's offset first for local time.
LocalDateTime DateTimeFromUnix(int64_t seconds, int millisecond);

}  // namespace trelun::platform
