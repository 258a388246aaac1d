#pragma once
// Rows written into a row block image for tests, laid out as the row
// operations lay them out: first pieces taken downward from FreeEnd, each
// a RowVersionHeader and its bytes, chained through Next.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "formats/layout_field.h"
#include "formats/row_block.h"

namespace trelun::formats::testing {

// Stores `row` for the slot at slot_offset in pieces of at most piece_room
// bytes and points the slot at them. The caller has checked the room.
inline void StoreRowPieces(uint8_t* block, int64_t slot_offset, std::span<const uint8_t> row, int32_t piece_room) {
  const auto length = static_cast<int32_t>(row.size());
  int32_t free_end = LAYOUT_LOAD(block, BlockHeader, FreeEnd);
  int32_t previous = 0;
  int32_t first = 0;
  for (int32_t done = 0; done < length;) {
    const int32_t n = std::min(piece_room, length - done);
    const int32_t size = FirstPieceSize(n);
    free_end -= size;
    uint8_t* piece = block + free_end;
    std::memcpy(piece, kRowVersionTag, sizeof kRowVersionTag);
    LAYOUT_STORE(piece, RowVersionHeader, Capacity, size - kRowVersionHeaderSize);
    LAYOUT_STORE(piece, RowVersionHeader, Length, n);
    LAYOUT_STORE(piece, RowVersionHeader, Next, 0);
    std::memcpy(piece + kRowVersionHeaderSize, row.data() + done, static_cast<size_t>(n));
    if (previous != 0) LAYOUT_STORE(block + previous, RowVersionHeader, Next, free_end);
    if (first == 0) first = free_end;
    previous = free_end;
    done += n;
  }
  LAYOUT_STORE(block, BlockHeader, FreeEnd, free_end);
  LAYOUT_STORE(block + slot_offset, RecordSlot, DataOffset, first);
  LAYOUT_STORE(block + slot_offset, RecordSlot, DataLength, length);
}

// Appends a live slot in the block's round and stores `row` for it. The
// slot's SlotId (what a DataID carries in its low 20 bits), or 0 when the
// block has no room for the slot and the pieces.
inline uint32_t AppendRow(uint8_t* block, std::span<const uint8_t> row, int32_t piece_room) {
  if (piece_room <= 0) return 0;
  const int32_t number = LAYOUT_LOAD(block, BlockHeader, NextSlotNumber);
  int32_t needed = kRecordSlotSize;
  for (int32_t done = 0; done < static_cast<int32_t>(row.size()); done += piece_room) {
    needed += FirstPieceSize(std::min<int32_t>(piece_room, static_cast<int32_t>(row.size()) - done));
  }
  const int64_t slot_offset = RecordSlotOffset(number);
  if (number >= 0xFFFF || LAYOUT_LOAD(block, BlockHeader, FreeEnd) - slot_offset < needed) return 0;
  const uint32_t round = LAYOUT_LOAD(block, BlockHeader, BlockRound) & 0xF;
  const uint32_t slot_id = static_cast<uint32_t>(number) | round << 16;
  std::memset(block + slot_offset, 0, kRecordSlotSize);
  LAYOUT_STORE(block + slot_offset, RecordSlot, SlotId, slot_id);
  LAYOUT_STORE(block + slot_offset, RecordSlot, State, static_cast<uint8_t>(RecordState::kLive));
  LAYOUT_STORE(block + slot_offset, RecordSlot, CheckValue, int16_t{1});
  StoreRowPieces(block, slot_offset, row, piece_room);
  LAYOUT_STORE(block, BlockHeader, NextSlotNumber, static_cast<uint16_t>(number + 1));
  LAYOUT_STORE(block, BlockHeader, SlotEnd, static_cast<int32_t>(RecordSlotOffset(number + 1)));
  LAYOUT_STORE(block, BlockHeader, ReserveEnd, LAYOUT_LOAD(block, BlockHeader, FreeEnd));
  return slot_id;
}

}  // namespace trelun::formats::testing
