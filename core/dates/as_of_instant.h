#pragma once
// AS OF TIMESTAMP 'local date and time': the instant in the form of the
// server's transaction timestamps (100-nanosecond units since 1601-01-01
// UTC, shifted left by 5 bits). The local zone's offset is the one in
// force at that instant, daylight saving and part-hour zones included.
// The server's parser and the client's read the literal with these.
#include <cstdint>

namespace trelun {

// The timestamp of a local date and time (microseconds within the second).
uint64_t LocalTimeToTimestamp(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                              int32_t second, int32_t microsecond);

// A word quoted with ' or " around at most 31 characters.
bool IsAsOfLiteral(const char* word, int32_t length);

// The timestamp of a quoted date and time word; false when it is not one
// (not quoted, too long, no date, or before 1601).
bool AsOfLiteralTimestamp(const char* word, int32_t length, uint64_t& timestamp);

}  // namespace trelun
