#pragma once
// Result codes of the maps, one meaning each. The codes shared with other
// layers come from core/common/result_codes.h; a code that a client may see
// carries its message text (core/messages/message_texts.tsv); a code that
// only tells the caller which of two outcomes happened is internal
// (core/common/internal_codes.h) and never leaves the process.
#include <cstdint>

#include "core/common/internal_codes.h"
#include "core/common/result_codes.h"

namespace trelun::map_result {

using ::trelun::kOk;            // 0
using ::trelun::kOutOfMemory;   // 3: no room for the entry; nothing was added
using ::trelun::kNullArgument;  // 4: a pointer argument is null
using ::trelun::kBadArgument;   // 25: a key or count the map cannot take (its free mark, an empty name, ...)

// 78 "Hash object is not initialized": the map has no table (before Init,
// after RemoveAll).
inline constexpr int32_t kNotInitialised = 78;

// The key was held already and its value has been replaced. Internal: a
// caller that passes a map's code on turns it into kOk or its own code.
inline constexpr int32_t kKeyPresent = kFirstMapsInternalCode + 0;

}  // namespace trelun::map_result
