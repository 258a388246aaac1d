#pragma once
// Giving a cached file number its group of load slots. Both services carve
// groups the same way, so both call this one routine; they differ only in
// where a fresh cache block for slots comes from.
#include <cstdint>

#include "formats/cache_region_view.h"

namespace trelun::formats {

// The slots a group gets while enough remain.
inline constexpr int32_t kLoadSlotGroupSize = 64;
// Result when the current load-slot block has fewer than 64 slots left.
inline constexpr int32_t kLoadSlotBlockTooFull = 1;

// Where a fresh cache block for load slots comes from.
class LoadSlotBlockSource {
 public:
  virtual ~LoadSlotBlockSource() = default;
  // 0 with a block index, or the failure to return.
  [[nodiscard]] virtual int32_t TakeLoadSlotBlock(uint32_t* block) = 0;
};

// Clears the file's group, then gives it slots from the first source that
// applies: (1) a released group at the head of the released chain; (2) the
// load slot area of the header blocks while 64 or more slots are free
// there (64 of them, or all when fewer than 128 are free), groups following
// each other from the area's start; (3) the current load-slot block, or a
// fresh one from the source (64 slots while 128 or more fit, else all
// that fit, which closes the block). Returns 0, kLoadSlotBlockTooFull, or
// the source's failure.
[[nodiscard]] int32_t CarveLoadSlotGroup(CacheBufferHeader* header, uint8_t file_number, LoadSlotBlockSource& source);

// The slots of a file's group: 0 with their address and count; 1 when the
// group has no slots, is released, or names slots outside the region.
[[nodiscard]] int32_t LoadSlotsOfFile(const CacheRegionView& region, uint8_t file_number, LoadSlot** slots,
                                      int32_t* count);

}  // namespace trelun::formats
