#include "formats/row_block_access.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "formats/layout_field.h"
#include "formats/memory_file_results.h"

namespace trelun {

void InitBlockHeader(uint8_t* block, uint32_t block_number, int32_t size, uint8_t file_number, int64_t stamp) {
  std::memset(block, 0, static_cast<size_t>(size));
  std::memcpy(block + offsetof(BlockHeader, Tag), kRowBlockTag, sizeof kRowBlockTag);
  LAYOUT_STORE(block, BlockHeader, BlockNumber, block_number);
  LAYOUT_STORE(block, BlockHeader, ChangeStamp, stamp);
  LAYOUT_STORE(block, BlockHeader, BlockSize, size);
  LAYOUT_STORE(block, BlockHeader, HeaderSize, kCommonBlockHeaderSize);
  LAYOUT_STORE(block, BlockHeader, FileNumber, file_number);
  LAYOUT_STORE(block, BlockHeader, Dirty, uint8_t{1});
}

void InitRowBlock(uint8_t* block, uint32_t object_id) {
  const int32_t size = LAYOUT_LOAD(block, BlockHeader, BlockSize);
  LAYOUT_STORE(block, BlockHeader, ObjectId, object_id);
  LAYOUT_STORE(block, BlockHeader, SlotSize, static_cast<uint8_t>(kRecordSlotSize));
  StoreUnaligned<uint32_t>(block, kRoundWordOffset, 1);  // slot 1 next, round 0
  LAYOUT_STORE(block, BlockHeader, SlotEnd, kRowBlockHeaderSize);
  LAYOUT_STORE(block, BlockHeader, HeaderSize, kRowBlockHeaderSize);
  LAYOUT_STORE(block, BlockHeader, FreeEnd, size);
  LAYOUT_STORE(block, BlockHeader, ReserveEnd, size);
  LAYOUT_STORE(block, BlockHeader, FirstFreeSlot, 0);
  LAYOUT_STORE(block, BlockHeader, RecyclableBytes, 0);
  LAYOUT_STORE(block, BlockHeader, BlockClass, static_cast<uint8_t>(BlockChainClass::kEmptyBlocks));
}

bool RowBlockIsSound(const uint8_t* block, size_t available) {
  if (available < static_cast<size_t>(kRowBlockHeaderSize)) return false;
  const int32_t size = LAYOUT_LOAD(block, BlockHeader, BlockSize);
  if (size < kRowBlockHeaderSize || static_cast<size_t>(size) > available) return false;
  if (LAYOUT_LOAD(block, BlockHeader, SlotSize) != kRecordSlotSize) return false;
  const int32_t slot_end = LAYOUT_LOAD(block, BlockHeader, SlotEnd);
  const int32_t free_end = LAYOUT_LOAD(block, BlockHeader, FreeEnd);
  return slot_end >= kRowBlockHeaderSize && slot_end <= size && free_end >= slot_end && free_end <= size;
}

bool RowBlockHoldsRows(const uint8_t* block, size_t available) {
  if (available < static_cast<size_t>(kCommonBlockHeaderSize)) return false;
  if (LAYOUT_LOAD(block, BlockHeader, HeaderSize) < kRowBlockHeaderSize) return false;  // never held a row
  if (!RowBlockIsSound(block, available)) return true;
  const int32_t slot_end = LAYOUT_LOAD(block, BlockHeader, SlotEnd);
  for (int64_t offset = RecordSlotOffset(1); offset + kRecordSlotSize <= slot_end; offset += kRecordSlotSize) {
    const auto state = static_cast<RecordState>(LAYOUT_LOAD(block + offset, RecordSlot, State));
    if (state == RecordState::kLive || state == RecordState::kMigrated) return true;
  }
  return false;
}

int32_t FindRecordSlot(const uint8_t* block, size_t available, DataID id) {
  const uint32_t slot_id = DataIDRecord(id);
  if (slot_id == 0 || !RowBlockIsSound(block, available)) return 0;
  const int64_t slot_number = slot_id & 0xFFFF;
  if (slot_number == 0) return 0;
  const int64_t offset = RecordSlotOffset(slot_number);
  if (offset + kRecordSlotSize > LAYOUT_LOAD(block, BlockHeader, SlotEnd)) return 0;
  if (LAYOUT_LOAD(block + offset, RecordSlot, SlotId) != slot_id) return 0;
  return static_cast<int32_t>(offset);
}

namespace {

FreeSpaceFields FieldsOf(const uint8_t* block) {
  FreeSpaceFields fields;
  fields.next_slot = LAYOUT_LOAD(block, BlockHeader, NextSlotNumber);
  fields.slot_end = LAYOUT_LOAD(block, BlockHeader, SlotEnd);
  fields.free_end = LAYOUT_LOAD(block, BlockHeader, FreeEnd);
  fields.reserve_end = LAYOUT_LOAD(block, BlockHeader, ReserveEnd);
  fields.block_size = LAYOUT_LOAD(block, BlockHeader, BlockSize);
  fields.header_size = LAYOUT_LOAD(block, BlockHeader, HeaderSize);
  fields.recyclable = LAYOUT_LOAD(block, BlockHeader, RecyclableBytes);
  return fields;
}

}  // namespace

int32_t FreeSizeOf(const FreeSpaceFields& f) {
  // In 64 bits: a damaged header's fields may be anything, and their
  // difference must not overflow; the answer is kept within 32 bits.
  const int64_t table_end =
      std::max<int64_t>(kCommonBlockHeaderSize + int64_t{kRecordSlotSize} * f.next_slot, f.slot_end);
  const int64_t top = f.reserve_end == 0 ? f.free_end : std::min(f.reserve_end, f.free_end);
  const int64_t free = top - table_end - kRowVersionHeaderSize;
  return static_cast<int32_t>(std::clamp<int64_t>(free, INT32_MIN, INT32_MAX));
}

double RatioOfUsable(const FreeSpaceFields& f, int32_t bytes) {
  // The bytes rows may use: none for an image whose sizes do not allow any.
  const int64_t span = int64_t{f.block_size} - f.header_size;
  return span > 0 ? bytes / static_cast<double>(span) : 0.0;
}

int32_t GetFreeSize(const uint8_t* block) { return FreeSizeOf(FieldsOf(block)); }

double GetFreeRatio(const uint8_t* block) {
  const FreeSpaceFields fields = FieldsOf(block);
  return RatioOfUsable(fields, FreeSizeOf(fields));
}

double GetRecycleRatio(const uint8_t* block) {
  const FreeSpaceFields fields = FieldsOf(block);
  return RatioOfUsable(fields, fields.recyclable);
}

int32_t ReadRowData(const uint8_t* block, size_t available, int32_t slot_offset, std::span<uint8_t> out,
                    int32_t* length) {
  *length = 0;
  if (!RowBlockIsSound(block, available)) return kMemoryFileDamaged;
  const int32_t size = LAYOUT_LOAD(block, BlockHeader, BlockSize);
  const int32_t slot_end = LAYOUT_LOAD(block, BlockHeader, SlotEnd);
  if (slot_offset < kRowBlockHeaderSize || slot_offset + kRecordSlotSize > slot_end) return kBadArgument;
  const int32_t row_length = LAYOUT_LOAD(block + slot_offset, RecordSlot, DataLength);
  if (row_length < 0) return kMemoryFileDamaged;
  if (static_cast<size_t>(row_length) > out.size()) return kBadArgument;
  int32_t piece = LAYOUT_LOAD(block + slot_offset, RecordSlot, DataOffset);
  int32_t copied = 0;
  // Every piece takes at least one unit, so a longer chain is a loop.
  for (int32_t pieces = 0; copied < row_length && piece != 0; ++pieces) {
    if (pieces > size / kPieceUnit) return kMemoryFileDamaged;
    if (piece < slot_end || piece > size - kRowVersionHeaderSize) return kMemoryFileDamaged;
    const uint8_t* head = block + piece;
    const int32_t capacity = LAYOUT_LOAD(head, RowVersionHeader, Capacity);
    const int32_t held = LAYOUT_LOAD(head, RowVersionHeader, Length);
    if (held < 0 || held > capacity || held > size - piece - kRowVersionHeaderSize) return kMemoryFileDamaged;
    if (held == 0) break;
    const int32_t take = std::min(row_length - copied, held);
    std::memcpy(out.data() + copied, head + kRowVersionHeaderSize, static_cast<size_t>(take));
    copied += take;
    piece = LAYOUT_LOAD(head, RowVersionHeader, Next);
  }
  *length = copied;
  return kOk;
}

}  // namespace trelun
