#pragma once
// Lookup of an ENUM member by its text, as value comparisons need it.
#include <cstdint>

#include "core/common/result_codes.h"

namespace trelun {

// FindEnumValue found no equal member (a status, not a message code).
inline constexpr int32_t kNoSuchMember = -1;

// Compares text (textLength bytes; trailing NULs ignored; 0 or less: up to
// its NUL) with each NUL-terminated member in order, ignoring ASCII letter
// case. Returns kOk and the 0-based position of the first equal member, or
// kNoSuchMember and position 0 when none is equal.
[[nodiscard]] int32_t FindEnumValue(const char* const* members, int32_t memberCount, const char* text,
                                    int32_t textLength, int32_t& index);

}  // namespace trelun
