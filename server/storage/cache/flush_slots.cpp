#include "server/storage/cache/flush_slots.h"

#include <atomic>

#include "core/common/result_codes.h"
#include "core/locks/lock_pair_scope.h"

namespace trelun {
namespace {

// The busy byte is shared with the persistence service.
std::atomic_ref<uint8_t> Busy(formats::StagingRecord& record) { return std::atomic_ref<uint8_t>(record.Busy); }

int32_t TakeAt(formats::StagingRecord* table, uint8_t& cursor, int32_t base, uint8_t* slot) {
  for (int32_t step = 0; step < formats::kListSlotsPerRing; ++step) {
    const int32_t position = (cursor + step) % formats::kListSlotsPerRing;
    const int32_t at = base + position;
    if (Busy(table[at]).load(std::memory_order_acquire) != 0) continue;
    Busy(table[at]).store(1, std::memory_order_release);
    cursor = static_cast<uint8_t>((position + 1) % formats::kListSlotsPerRing);
    *slot = static_cast<uint8_t>(at);
    return kOk;
  }
  return 1;
}

}  // namespace

formats::StagingRecord* FlushSlots::CopyTable() const {
  return reinterpret_cast<formats::StagingRecord*>(region_.base() + formats::kHeaderStagingOffset);
}
formats::StagingRecord* FlushSlots::ListTable() const {
  return reinterpret_cast<formats::StagingRecord*>(region_.base() + formats::kStampStagingOffset);
}

int64_t FlushSlots::CopyAreaOffset() const { return region_.header()->FifoEnd; }
std::byte* FlushSlots::CopyArea() const { return region_.base() + CopyAreaOffset(); }

void FlushSlots::Reset() {
  LockPairScope copy(copy_lock_);
  LockPairScope list(list_lock_);
  for (int i = 0; i < formats::kCopySlotCount; ++i) CopyTable()[i] = {0, static_cast<uint8_t>(i)};
  for (int i = 0; i < formats::kListSlotCount; ++i) ListTable()[i] = {0, static_cast<uint8_t>(i)};
  region_.header()->NextCopySlot = 0;
  region_.header()->NextTableListSlot = 0;
  region_.header()->NextIndexListSlot = 0;
}

int32_t FlushSlots::AllocCopySlot(uint8_t* slot) {
  static_assert(formats::kCopySlotCount == formats::kListSlotsPerRing);
  LockPairScope hold(copy_lock_);
  return TakeAt(CopyTable(), region_.header()->NextCopySlot, 0, slot);
}

int32_t FlushSlots::AllocListSlot(FlushRingClass ring, uint8_t* slot) {
  LockPairScope hold(list_lock_);
  if (ring == FlushRingClass::kTable) return TakeAt(ListTable(), region_.header()->NextTableListSlot, 0, slot);
  return TakeAt(ListTable(), region_.header()->NextIndexListSlot, formats::kListSlotsPerRing, slot);
}

void FlushSlots::ReleaseCopySlot(uint8_t slot) {
  Busy(CopyTable()[slot % formats::kCopySlotCount]).store(0, std::memory_order_release);
}

bool FlushSlots::CopySlotBusy(uint8_t slot) const {
  return Busy(CopyTable()[slot % formats::kCopySlotCount]).load(std::memory_order_acquire) != 0;
}
bool FlushSlots::ListSlotBusy(uint8_t slot) const {
  return Busy(ListTable()[slot % formats::kListSlotCount]).load(std::memory_order_acquire) != 0;
}

}  // namespace trelun
