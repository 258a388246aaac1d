#pragma once
// File names stamped with a date and time from a printf-like pattern, such
// as "/x/Log/TrelunService%04d%02d%02d%02d%02d%02d.dmp". Formatted by hand,
// without the C library, so that a signal handler may use it.
#include <cstddef>

#include "platform/clock.h"

namespace trelun::platform {

// Fills out with pattern, whose number fields (%d, %2d, %02d, %04d...) take
// the year, month, day, hour, minute and second, in that order, and whose
// "%%" is a '%'. False when the pattern holds any other conversion or more
// than six fields, or the name (with its terminating zero) does not fit.
bool FormatTimedPath(const char* pattern, const LocalDateTime& time, char* out, size_t capacity);

}  // namespace trelun::platform
