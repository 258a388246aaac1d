#include "storage_service/memory/row_copy_check.h"

#include <cstring>

#include "formats/layout_field.h"
#include "formats/row_block.h"
#include "formats/row_block_access.h"

namespace trelun::storage_service {
namespace {

// Whether the chain from `first` holds `length` bytes, walked as a reader
// walks it: every piece sound and in the block's data area, along Next
// until the bytes are there. Pieces are taken by lowering FreeEnd, so a
// piece below it is one the copy's header is older than: the header lies
// first in the block and was copied before the piece was taken and linked.
bool ChainHoldsRow(const uint8_t* block, int32_t size, int32_t free_end, int32_t first, int32_t length) {
  int64_t held_so_far = 0;
  int32_t at = first;
  for (int32_t pieces = 0; at != 0 && held_so_far < length; ++pieces) {
    if (pieces > size / kPieceUnit || at < free_end || at > size - kRowVersionHeaderSize) return false;
    const uint8_t* head = block + at;
    if (std::memcmp(head, kRowVersionTag, sizeof kRowVersionTag) != 0) return false;
    const int32_t capacity = LAYOUT_LOAD(head, RowVersionHeader, Capacity);
    const int32_t held = LAYOUT_LOAD(head, RowVersionHeader, Length);
    if (capacity < 0 || capacity > size - at - kRowVersionHeaderSize || held < 0 || held > capacity) return false;
    held_so_far += held;
    at = LAYOUT_LOAD(head, RowVersionHeader, Next);
  }
  return held_so_far >= length;
}

}  // namespace

bool RowBlockCopyIsWhole(std::span<const uint8_t> copy) {
  const uint8_t* block = copy.data();
  if (copy.size() < static_cast<size_t>(kRowBlockHeaderSize) ||
      LAYOUT_LOAD(block, BlockHeader, HeaderSize) != kRowBlockHeaderSize || !RowBlockIsSound(block, copy.size())) {
    return true;
  }
  const int32_t size = LAYOUT_LOAD(block, BlockHeader, BlockSize);
  const int32_t slot_end = LAYOUT_LOAD(block, BlockHeader, SlotEnd);
  const int32_t free_end = LAYOUT_LOAD(block, BlockHeader, FreeEnd);
  const int64_t slots = LAYOUT_LOAD(block, BlockHeader, NextSlotNumber);
  for (int64_t number = 1; number < slots && RecordSlotOffset(number) + kRecordSlotSize <= slot_end; ++number) {
    const uint8_t* slot = block + RecordSlotOffset(number);
    const int32_t length = LAYOUT_LOAD(slot, RecordSlot, DataLength);
    if (static_cast<RecordState>(LAYOUT_LOAD(slot, RecordSlot, State)) != RecordState::kLive || length == 0) continue;
    if (length < 0 || !ChainHoldsRow(block, size, free_end, LAYOUT_LOAD(slot, RecordSlot, DataOffset), length)) {
      return false;
    }
  }
  return true;
}

}  // namespace trelun::storage_service
