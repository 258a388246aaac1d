#pragma once
// Rows of the persistence tests' data files as the server lays them out
// (slot, one data piece at the block's end), and the marks a server's change
// leaves; used by the tests and by their helper programs.
#include <cstdint>
#include <cstring>
#include <string>

#include "formats/layout_field.h"
#include "formats/memory_file_image.h"
#include "formats/row_block.h"
#include "formats/row_block_access.h"
#include "formats/system_file.h"

namespace trelun::storage_service::testing {

inline constexpr int64_t kFileStamp = 0x1000;
inline constexpr int32_t kTestDirectoryCapacity = 16;
inline constexpr int32_t kTestBlockSize = 16384;

// Where a data file's single row block lies and its rows' slots.
inline int64_t TestBlockOffset() {
  return DataStartFor(kTestDirectoryCapacity) + kMapPageReserve;
}

// Writes row `slot` (from 1) with `data` at stamp `stamp` into a block that
// has room; the piece goes below the lowest one so far.
inline void PutRow(uint8_t* block, uint16_t slot, const std::string& data, int64_t stamp, int16_t check = 0x11,
                   int64_t link = 0) {
  const int32_t free_end = LAYOUT_LOAD(block, BlockHeader, FreeEnd);
  const int32_t piece_size = FirstPieceSize(static_cast<int32_t>(data.size()));
  const int32_t piece = free_end - piece_size;
  uint8_t* head = block + piece;
  std::memcpy(head, kRowVersionTag, 4);
  LAYOUT_STORE(head, RowVersionHeader, Capacity, piece_size - kRowVersionHeaderSize);
  LAYOUT_STORE(head, RowVersionHeader, Length, static_cast<int32_t>(data.size()));
  LAYOUT_STORE(head, RowVersionHeader, Next, 0);
  std::memcpy(head + kRowVersionHeaderSize, data.data(), data.size());
  uint8_t* s = block + RecordSlotOffset(slot);
  LAYOUT_STORE(s, RecordSlot, SlotId, uint32_t{slot});
  LAYOUT_STORE(s, RecordSlot, State, uint8_t{0});
  LAYOUT_STORE(s, RecordSlot, CheckValue, check);
  LAYOUT_STORE(s, RecordSlot, DataOffset, piece);
  LAYOUT_STORE(s, RecordSlot, DataLength, static_cast<int32_t>(data.size()));
  LAYOUT_STORE(s, RecordSlot, Link, link);
  LAYOUT_STORE(s, RecordSlot, Stamp, stamp);
  LAYOUT_STORE(block, BlockHeader, FreeEnd, piece);
  if (LAYOUT_LOAD(block, BlockHeader, NextSlotNumber) <= slot) {
    LAYOUT_STORE(block, BlockHeader, NextSlotNumber, static_cast<uint16_t>(slot + 1));
    LAYOUT_STORE(block, BlockHeader, SlotEnd, static_cast<int32_t>(RecordSlotOffset(slot + 1)));
  }
  if (LAYOUT_LOAD(block, BlockHeader, ChangeStamp) < stamp) LAYOUT_STORE(block, BlockHeader, ChangeStamp, stamp);
}

// The row of a slot as the block holds it now ("" for no data), and its
// state.
inline std::string RowText(const uint8_t* block, uint16_t slot) {
  uint8_t out[512];
  int32_t length = 0;
  if (ReadRowData(block, kTestBlockSize, static_cast<int32_t>(RecordSlotOffset(slot)), out, &length) != 0) return "?";
  return std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(length));
}
inline uint8_t RowState(const uint8_t* block, uint16_t slot) {
  return LAYOUT_LOAD(block + RecordSlotOffset(slot), RecordSlot, State);
}

// What the server does when it changes a row of a data file at `stamp`:
// the row, the block's stamp and Dirty, the object's and the file's newest
// change and changed flags, and the system file's newest change stamp.
inline void MarkRowChange(uint8_t* data_image, uint8_t* system_image, int64_t stamp) {
  uint8_t* block = data_image + TestBlockOffset();
  LAYOUT_STORE(block, BlockHeader, ChangeStamp, stamp);
  LAYOUT_STORE(block, BlockHeader, Dirty, uint8_t{1});
  uint8_t* directory = data_image + DirectoryEntryOffset(0);
  LAYOUT_STORE(directory, ObjectDirectoryEntry, newest_change, stamp);
  LAYOUT_STORE(directory, ObjectDirectoryEntry, changed, uint8_t{1});
  LAYOUT_STORE(data_image, MemoryFileHeader, newest_change, stamp);
  LAYOUT_STORE(data_image, MemoryFileHeader, changed, uint8_t{1});
  if (system_image != nullptr) {
    LAYOUT_STORE(system_image, SystemFileHeader, checkpoint_timestamp, stamp);
    LAYOUT_STORE(system_image, SystemFileHeader, changed, uint8_t{1});
  }
}

}  // namespace trelun::storage_service::testing
