#pragma once
// The persistence service's step on a file's ring of load slots: answer
// every posted slot from its read position in ring order. The read itself
// is the caller's (a block file, or a test's stand-in); the answer is
// published with the slot's state written last, with release order.
#include <cstdint>
#include <functional>

#include "formats/cache_region_view.h"

namespace trelun::formats {

// Reads slot.Size bytes from slot.FilePosition into `into`; true when all
// of them were read.
using LoadSlotRead = std::function<bool(const LoadSlot& slot, std::byte* into)>;

// Answers posted slots until the one at the read position is not posted;
// a slot whose target lies outside the region's blocks is answered as a
// failed read. Returns the number answered.
int32_t AnswerPostedLoads(const CacheRegionView& region, uint8_t file_number, const LoadSlotRead& read);

}  // namespace trelun::formats
