/*
 * Answers the posted slots of one file's ring: it finds the ring through LoadSlotsOfFile, checks
 * each slot's target before the caller's read may write there, and publishes the outcome in shared
 * memory.
 */
#include "formats/load_slot_answer.h"

#include <atomic>

#include "formats/load_slot_group.h"

namespace trelun::formats {
namespace {

uint8_t Acquire(uint8_t& byte) { return std::atomic_ref<uint8_t>(byte).load(std::memory_order_acquire); }

}  // namespace

int32_t AnswerPostedLoads(const CacheRegionView& region, uint8_t file_number, const LoadSlotRead& read) {
  LoadSlot* slots = nullptr;
  int32_t count = 0;
  if (LoadSlotsOfFile(region, file_number, &slots, &count) != 0) return 0;
  uint8_t& position = region.header()->LoadGroups[file_number].ConsumerPos;
  int32_t answered = 0;
  for (;;) {
    // The modulo keeps the index inside the group whatever the shared byte holds: position 70 in a
    // group of 64 slots picks slot 6.
    LoadSlot& slot = slots[Acquire(position) % count];
    if (Acquire(slot.State) != static_cast<uint8_t>(LoadSlotState::kPosted)) return answered;
    uint8_t result = static_cast<uint8_t>(LoadSlotResult::kReadFailed);
    const int64_t end = slot.CacheOffset + slot.Size;
    if (slot.CacheOffset >= kCacheHeaderBlocksEnd && slot.Size > 0 && end <= static_cast<int64_t>(region.size()) &&
        slot.CheckByte == LoadSlotCheckByte(slot.CacheOffset) && read(slot, region.base() + slot.CacheOffset)) {
      result = static_cast<uint8_t>(LoadSlotResult::kLoaded);
    }
    std::atomic_ref<uint8_t>(slot.Result).store(result, std::memory_order_relaxed);
    // Whoever loads kDone with acquire also sees the result and the bytes read, so both must be
    // written before this store.
    std::atomic_ref<uint8_t>(slot.State).store(static_cast<uint8_t>(LoadSlotState::kDone), std::memory_order_release);
    std::atomic_ref<uint8_t>(position).store(static_cast<uint8_t>((Acquire(position) + 1) % count),
                                             std::memory_order_release);
    ++answered;
  }
}

}  // namespace trelun::formats
