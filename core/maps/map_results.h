#pragma once
// Result codes of the maps. A present key is reported with the same code as
// a lack of memory (its value has then been replaced); callers that must
// tell the two apart look the key up first.
#include <cstdint>

#include "core/common/result_codes.h"

namespace trelun::map_result {

using ::trelun::kBadArgument;
using ::trelun::kNullArgument;
using ::trelun::kOk;
using ::trelun::kOutOfMemory;
constexpr int32_t kKeyPresent = kOutOfMemory;
constexpr int32_t kNotInitialised = 78;

}  // namespace trelun::map_result
