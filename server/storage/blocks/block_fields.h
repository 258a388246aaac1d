#pragma once
// Access to the fields of a row block that readers read without a lock
// while writers change them: the slot entries, the header's ends and counts
// and the piece headers. Every such access is atomic (acquire loads,
// release stores), through the compiler's atomic built-ins, which accept
// the 4-byte aligned 64-bit fields of a slot (Link, Stamp). The row bytes
// themselves are copied by the one relaxed-atomic routine of zone_bytes.h.
//
//   int32_t end = BLOCK_LOAD(image, BlockHeader, FreeEnd);
//   BLOCK_STORE(image + slot, RecordSlot, State, uint8_t{3});
#include <cstddef>
#include <cstdint>

#include "formats/row_block.h"
#include "formats/system_data_id.h"

namespace trelun {

template <typename T>
T AtomicFieldLoad(const uint8_t* base, size_t offset) {
  return __atomic_load_n(reinterpret_cast<const T*>(base + offset), __ATOMIC_ACQUIRE);
}

template <typename T>
void AtomicFieldStore(uint8_t* base, size_t offset, T value) {
  __atomic_store_n(reinterpret_cast<T*>(base + offset), value, __ATOMIC_RELEASE);
}

#define BLOCK_LOAD(base, Struct, member) \
  ::trelun::AtomicFieldLoad<decltype(Struct::member)>((base), offsetof(Struct, member))
#define BLOCK_STORE(base, Struct, member, value) \
  ::trelun::AtomicFieldStore<decltype(Struct::member)>((base), offsetof(Struct, member), (value))

// Round bits of the header's word at 48, read before a slot and after it.
inline constexpr uint32_t kRoundBitsMask = 0xF0000;

inline uint32_t LoadRoundWord(const uint8_t* image) { return AtomicFieldLoad<uint32_t>(image, kRoundWordOffset); }
inline void StoreRoundWord(uint8_t* image, uint32_t word) { AtomicFieldStore<uint32_t>(image, kRoundWordOffset, word); }
inline uint32_t LoadRoundBits(const uint8_t* image) { return LoadRoundWord(image) & kRoundBitsMask; }

// A copy of one slot entry, field by field.
inline RecordSlot LoadSlot(const uint8_t* slot) {
  RecordSlot s{};
  s.SlotId = BLOCK_LOAD(slot, RecordSlot, SlotId);
  s.LockPending = BLOCK_LOAD(slot, RecordSlot, LockPending);
  s.State = BLOCK_LOAD(slot, RecordSlot, State);
  s.CheckValue = BLOCK_LOAD(slot, RecordSlot, CheckValue);
  s.DataOffset = BLOCK_LOAD(slot, RecordSlot, DataOffset);
  s.DataLength = BLOCK_LOAD(slot, RecordSlot, DataLength);
  s.Link = BLOCK_LOAD(slot, RecordSlot, Link);
  s.Stamp = BLOCK_LOAD(slot, RecordSlot, Stamp);
  return s;
}

// Writes a whole slot entry; State last, so a reader never sees a state
// that the other fields do not yet back.
inline void StoreSlot(uint8_t* slot, const RecordSlot& s) {
  BLOCK_STORE(slot, RecordSlot, SlotId, s.SlotId);
  BLOCK_STORE(slot, RecordSlot, LockPending, s.LockPending);
  BLOCK_STORE(slot, RecordSlot, CheckValue, s.CheckValue);
  BLOCK_STORE(slot, RecordSlot, DataOffset, s.DataOffset);
  BLOCK_STORE(slot, RecordSlot, DataLength, s.DataLength);
  BLOCK_STORE(slot, RecordSlot, Link, s.Link);
  BLOCK_STORE(slot, RecordSlot, Stamp, s.Stamp);
  BLOCK_STORE(slot, RecordSlot, State, s.State);
}

inline RecordState SlotState(const RecordSlot& s) { return static_cast<RecordState>(s.State); }
inline uint8_t StateByte(RecordState state) { return static_cast<uint8_t>(state); }

// The block offset of the slot a DataID names, or 0: the same rule as
// FindRecordSlot, read with atomic loads for a block that writers change.
// `extent` bounds the block size the header may claim.
inline int32_t FindSharedSlot(const uint8_t* image, size_t extent, DataID id) {
  const uint32_t slot_id = DataIDRecord(id);
  const int64_t number = slot_id & 0xFFFF;
  if (image == nullptr || number == 0) return 0;
  const int32_t size = BLOCK_LOAD(image, BlockHeader, BlockSize);
  if (size < kRowBlockHeaderSize || static_cast<size_t>(size) > extent) return 0;
  const int64_t offset = RecordSlotOffset(number);
  const int32_t slot_end = BLOCK_LOAD(image, BlockHeader, SlotEnd);
  if (slot_end > size || offset + kRecordSlotSize > slot_end) return 0;
  if (BLOCK_LOAD(image + offset, RecordSlot, SlotId) != slot_id) return 0;
  return static_cast<int32_t>(offset);
}

// The end of the slot table as far as it lies inside the block and the
// block inside `extent`: 0 for a header whose sizes cannot be trusted.
inline int32_t SharedSlotTableEnd(const uint8_t* image, size_t extent) {
  if (image == nullptr) return 0;
  const int32_t size = BLOCK_LOAD(image, BlockHeader, BlockSize);
  if (size < kRowBlockHeaderSize || static_cast<size_t>(size) > extent) return 0;
  const int32_t slot_end = BLOCK_LOAD(image, BlockHeader, SlotEnd);
  return slot_end >= kRowBlockHeaderSize && slot_end <= size ? slot_end : 0;
}

// True when the slot table and the free gap lie inside the block and the
// block inside `extent`: what a writer relies on before it places bytes.
inline bool SharedBlockIsSound(const uint8_t* image, size_t extent) {
  const int32_t slot_end = SharedSlotTableEnd(image, extent);
  if (slot_end == 0) return false;
  const int32_t free_end = BLOCK_LOAD(image, BlockHeader, FreeEnd);
  return free_end >= slot_end && free_end <= BLOCK_LOAD(image, BlockHeader, BlockSize);
}

// The DataID of a slot of this block.
inline DataID SlotDataID(const uint8_t* image, uint32_t slot_id) {
  return MakeDataID(static_cast<int32_t>(BLOCK_LOAD(image, BlockHeader, BlockNumber)), slot_id,
                    BLOCK_LOAD(image, BlockHeader, FileNumber));
}

}  // namespace trelun
