#pragma once
// Lookup of an ENUM member by its text, as value comparisons need it.
#include <cstdint>

namespace trelun {

// Compares text (textLength bytes; trailing NULs ignored; 0 or less: up to
// its NUL) with each NUL-terminated member in order, ignoring ASCII letter
// case. Returns 0 and the 0-based position of the first equal member, or -1
// and position 0 when none is equal.
int32_t FindEnumValue(const char* const* members, int32_t memberCount, const char* text,
                      int32_t textLength, int32_t& index);

}  // namespace trelun
