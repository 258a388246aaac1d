#pragma once
// Result codes that the document buffers and the session arena return beyond
// the shared ones (common/result_codes.h), named after their message texts.
#include <cstdint>

#include "core/common/result_codes.h"

namespace trelun {

inline constexpr int32_t kFailed = 1;                   // "Failed"
inline constexpr int32_t kInvalidSectionHandle = 1551;  // "Invalid section handle"

}  // namespace trelun
