#pragma once
// Result codes returned by the memory and document classes: the shared names
// of result_codes.h, and one code of their own.
#include "core/common/result_codes.h"

namespace trelun::memory_result {

using ::trelun::kOk;
// Also a reached byte limit and a full section or temp-section table.
using ::trelun::kOutOfMemory;
using ::trelun::kBadArgument;
// An output buffer too small for what was collected (no row in the message
// tables).
constexpr int kOutputTooSmall = 1312;

}  // namespace trelun::memory_result
