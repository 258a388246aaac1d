#pragma once
// Result codes returned by the memory and document classes.
#include "core/common/result_codes.h"

namespace trelun::memory_result {

using ::trelun::kOk;
// Also a reached byte limit and a full section or temp-section table.
using ::trelun::kOutOfMemory;
using ::trelun::kBadArgument;
constexpr int kOutputTooSmall = 1312;

}  // namespace trelun::memory_result
