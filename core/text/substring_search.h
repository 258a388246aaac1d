#pragma once
// Byte-exact substring search and the REPLACE function's substitution.
#include <cstdint>

#include "core/common/result_codes.h"

namespace trelun {

// First byte position of needle in text, -1 when it does not occur. Both
// lengths are exact byte counts; the empty needle is found at 0.
int32_t FindSubstring(const char* text, int32_t textLength, const char* needle,
                      int32_t needleLength);

// Replaces every occurrence of `from` in `text`, left to right and without
// overlap, by `to`. Trailing NUL bytes of the three texts are ignored; an
// empty `from` leaves the text as it is.
// With out null, size receives the bytes the result needs including its NUL
// (a size query). Otherwise out holds size bytes: the result and its NUL are
// written there and size receives that count. Returns kOk, or kBufferTooSmall
// when out is too small (or the result would not fit a 32-bit length);
// nothing past size is written.
[[nodiscard]] int ReplaceSubstrings(const char* text, int32_t textLength, const char* from, int32_t fromLength,
                                    const char* to, int32_t toLength, char* out, int32_t& size);

}  // namespace trelun
