#pragma once
// The DataID of a dictionary record and its resolution to a record inside
// its block. Record numbers stay with their records while compaction moves
// them, so a record is found at its own position when nothing before it was
// removed, and otherwise by a bisection over the increasing numbers of the
// block. Database records carry no number: their DataID names the slot.
#include <cstdint>

#include "formats/layout_field.h"
#include "formats/system_file.h"
#include "formats/system_file_results.h"

namespace trelun {

inline constexpr uint32_t kDataIDRecordMask = 0xFFFFF;

constexpr DataID MakeDataID(int32_t block_number, uint32_t record, uint8_t file_number = kSystemFileNumber) {
  return ((static_cast<DataID>(static_cast<uint32_t>(block_number)) * 256 + file_number) << 24) |
         (record & kDataIDRecordMask);
}
constexpr int32_t DataIDBlock(DataID id) { return static_cast<int32_t>(id >> 32); }
constexpr uint8_t DataIDFile(DataID id) { return static_cast<uint8_t>(id >> 24); }
constexpr uint32_t DataIDRecord(DataID id) { return static_cast<uint32_t>(id) & kDataIDRecordMask; }

static_assert(MakeDataID(7, 5) == ((7ull << 32) | (1ull << 24) | 5));

struct RecordLocation {
  uint8_t* block = nullptr;
  int32_t offset = 0;    // of the fixed record, from the block start
  int32_t position = 0;  // index among the block's fixed records
};

// The position of the record that carries `record` (for a database block:
// the slot `record`). 9 when no record has it, 15 when the block head is
// not sound.
[[nodiscard]] int32_t FindRecordPosition(const uint8_t* block, uint32_t record, int32_t* position);

// Resolves a DataID: 7 when its file is not the system file (the block is
// not looked up), 8 when find_block(block number) gives null, 9 when the
// block has no such record. find_block is the caller's block map.
template <typename FindBlock>
[[nodiscard]] int32_t ResolveDataID(DataID id, FindBlock&& find_block, RecordLocation* location) {
  *location = RecordLocation{};
  if (DataIDFile(id) != kSystemFileNumber) return kDataIdWrongFile;
  uint8_t* block = find_block(DataIDBlock(id));
  if (block == nullptr) return kDataIdBlockNotFound;
  int32_t position = 0;
  if (int32_t rc = FindRecordPosition(block, DataIDRecord(id), &position); rc != kOk) return rc;
  int32_t size = LAYOUT_LOAD(block, SystemBlockHead, record_size);
  *location = RecordLocation{block, kBlockRecordsOffset + position * size, position};
  return kOk;
}

}  // namespace trelun
