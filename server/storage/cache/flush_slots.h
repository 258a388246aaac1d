#pragma once
// The copy slots and list slots of the region's copy area: the server marks
// a slot busy when it puts a snapshot or a stamp list there, the
// persistence service clears it once the entry that used the slot is
// written. Slots are taken round-robin; when the slot under the cursor is
// still busy the caller waits or retries, no other slot is tried, so slots
// are handed to the writer in the order they were filled.
#include <cstddef>
#include <cstdint>

#include "core/locks/lock_pair.h"
#include "formats/cache_region_view.h"
#include "formats/flush_record.h"

namespace trelun {

// Which ring a list slot serves.
enum class FlushRingClass : uint8_t { kTable = 0, kIndex = 1 };

class FlushSlots {
 public:
  explicit FlushSlots(const formats::CacheRegionView& region) : region_(region) {}
  // Every slot free, every cursor at 0 (the server's start).
  void Reset();

  // 0 with the first free slot from the cursor on (the cursor moves past
  // it), 1 when every slot of the ring is busy. A slot held long (the
  // header snapshot a collection keeps until its last Map block is handed
  // over) is passed over, not waited for.
  [[nodiscard]] int32_t AllocCopySlot(uint8_t* slot);
  [[nodiscard]] int32_t AllocListSlot(FlushRingClass ring, uint8_t* slot);
  // Gives back a copy slot whose snapshot never reached the ring.
  void ReleaseCopySlot(uint8_t slot);

  // The copy area (fifoEnd of the region header) and a slot's bytes.
  std::byte* CopyArea() const;
  std::byte* CopySlot(uint8_t slot) const { return CopyArea() + slot * formats::kCopySlotSize; }
  std::byte* ListSlot(uint8_t slot) const {
    return CopyArea() + formats::kListSlotAreaStart + slot * formats::kListSlotSize;
  }
  int64_t CopyAreaOffset() const;
  bool CopySlotBusy(uint8_t slot) const;
  bool ListSlotBusy(uint8_t slot) const;

 private:
  formats::StagingRecord* CopyTable() const;
  formats::StagingRecord* ListTable() const;

  formats::CacheRegionView region_;
  LockPair copy_lock_;
  LockPair list_lock_;
};

}  // namespace trelun
