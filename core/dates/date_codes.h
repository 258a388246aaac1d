#pragma once
// Result codes of the date and time routines; their texts are in the message
// tables.
#include <cstdint>

namespace trelun {

inline constexpr int32_t kInvalidDateData = 49;      // "Invalid date data": a field out of range
inline constexpr int32_t kInvalidDateFormat = 1504;  // "Invalid date format": no acceptable shape

}  // namespace trelun
