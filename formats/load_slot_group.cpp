/*
 * Hands a file number a run of load slots and finds that run again later. CarveLoadSlotGroup tries
 * its three helpers in turn; the one that succeeds fills a group built aside and moves the
 * header's counters on. LoadSlotsOfFile checks the stored group against the region before it gives
 * out a pointer. Carving changes plain header fields in several steps, so callers that share a
 * header must take turns.
 */
#include "formats/load_slot_group.h"

#include <cstring>

#include "core/common/result_codes.h"

namespace trelun::formats {
namespace {

// File numbers link the chain: FreeLoadGroup names the first entry of LoadGroups and NextReleased
// the one after it, with 0 as the end.
bool TakeReleasedGroup(CacheBufferHeader* header, FileLoadRing* group) {
  const uint8_t head = header->FreeLoadGroup;
  if (head == 0) return false;
  FileLoadRing& released = header->LoadGroups[head];
  if (released.SlotCount == 0 || released.SlotArrayOffset == 0) {
    // Nothing to hand on: a damaged chain ends here instead of looping.
    header->FreeLoadGroup = 0;
    return false;
  }
  group->SlotCount = released.SlotCount;
  group->SlotArrayOffset = released.SlotArrayOffset;
  // The link has to be read before the entry is cleared.
  header->FreeLoadGroup = released.NextReleased;
  std::memset(&released, 0, sizeof released);
  return true;
}

bool TakeFromSlotArea(CacheBufferHeader* header, FileLoadRing* group) {
  const int32_t capacity = header->LoadSlotCapacity;
  const int32_t free = header->LoadSlotsFree;
  if (capacity < 0 || capacity > kLoadSlotAreaCapacity || free < kLoadSlotGroupSize || free > capacity) return false;
  // A remainder under 64 slots could not be handed out later, so the last group takes it: 128 free
  // gives 64, 127 free gives 127. The count stays below 128 and so fits its byte.
  const int32_t count = free < 2 * kLoadSlotGroupSize ? free : kLoadSlotGroupSize;
  group->SlotCount = static_cast<uint8_t>(count);
  // Groups are cut from the front, so capacity less free is the number of slots already given: 256
  // and 192 start this group at slot 64.
  group->SlotArrayOffset = kLoadSlotAreaOffset + static_cast<int64_t>(capacity - free) * kLoadSlotSize;
  header->LoadSlotsFree = free - count;
  return true;
}

int32_t TakeFromLoadBlock(CacheBufferHeader* header, FileLoadRing* group, LoadSlotBlockSource& source) {
  if (header->LoadBlock == 0) {
    uint32_t block = 0;
    if (const int32_t rc = source.TakeLoadSlotBlock(&block); rc != kOk) return rc;
    header->LoadBlock = block;
    header->LoadBlockUsed = 0;
  }
  const uint32_t used = header->LoadBlockUsed;
  const int64_t fit = used < kCacheBlockSize ? (kCacheBlockSize - used) / kLoadSlotSize : 0;
  if (fit < kLoadSlotGroupSize) return kLoadSlotBlockTooFull;
  group->SlotArrayOffset = static_cast<int64_t>(header->LoadBlock) * kCacheBlockSize + used;
  if (fit >= 2 * kLoadSlotGroupSize) {
    group->SlotCount = kLoadSlotGroupSize;
    header->LoadBlockUsed = used + kLoadSlotGroupSize * kLoadSlotSize;
  } else {
    group->SlotCount = static_cast<uint8_t>(fit);
    // A zero block makes the next call that gets this far ask the source for a fresh one.
    header->LoadBlock = 0;
    header->LoadBlockUsed = 0;
  }
  return kOk;
}

}  // namespace

int32_t CarveLoadSlotGroup(CacheBufferHeader* header, uint8_t file_number, LoadSlotBlockSource& source) {
  // The group is built aside: the released group taken may be the file's
  // own, which clearing it first would lose.
  FileLoadRing group{};
  int32_t rc = kOk;
  if (!TakeReleasedGroup(header, &group) && !TakeFromSlotArea(header, &group)) {
    rc = TakeFromLoadBlock(header, &group, source);
  }
  // After a failure the group is still all zero, and LoadSlotsOfFile refuses it for its SlotCount
  // of 0.
  header->LoadGroups[file_number] = group;
  return rc;
}

int32_t LoadSlotsOfFile(const CacheRegionView& region, uint8_t file_number, LoadSlot** slots, int32_t* count) {
  if (!region.valid()) return kFailed;
  const FileLoadRing group = region.header()->LoadGroups[file_number];
  const int64_t end = group.SlotArrayOffset + int64_t{group.SlotCount} * kLoadSlotSize;
  if (group.Released != 0 || group.SlotCount == 0 || group.SlotArrayOffset < kLoadSlotAreaOffset ||
      end > static_cast<int64_t>(region.size())) {
    return kFailed;
  }
  *slots = reinterpret_cast<LoadSlot*>(region.base() + group.SlotArrayOffset);
  *count = group.SlotCount;
  return kOk;
}

}  // namespace trelun::formats
