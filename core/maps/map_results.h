#pragma once
// Result codes of the maps. A present key is reported with the same code as
// a lack of memory (its value has then been replaced); callers that must
// tell the two apart look the key up first.
#include <cstdint>

namespace trelun::map_result {

constexpr int32_t kOk = 0;
constexpr int32_t kOutOfMemory = 3;
constexpr int32_t kKeyPresent = 3;
constexpr int32_t kNotInitialised = 78;

}  // namespace trelun::map_result
