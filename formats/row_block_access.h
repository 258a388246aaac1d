#pragma once
// Reading and setting up a row block image in place. Every function takes
// the block's first byte; numbers read from the image are checked against
// the block's own size before they are used, and a block whose size is not
// within `available` (the bytes the caller can vouch for) is not read.
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/row_block.h"
#include "formats/system_data_id.h"

namespace trelun {

// Zeroes `size` bytes and writes the common part of a new block: tag,
// number, change stamp, size, header size 44, file number and Dirty = 1.
void InitBlockHeader(uint8_t* block, uint32_t block_number, int32_t size, uint8_t file_number, int64_t stamp);

// Makes a taken block a row block of the object: an empty slot table, no
// data, the empty-block chain class.
void InitRowBlock(uint8_t* block, uint32_t object_id);

// True when the header's sizes and ends lie inside the block and the block
// inside `available`: what every slot or piece read relies on.
bool RowBlockIsSound(const uint8_t* block, size_t available);

// True when a slot of the block holds a row (live or migrated), or when
// the block is a row block whose header cannot be trusted: a caller about
// to hand the block to another table refuses it then.
bool RowBlockHoldsRows(const uint8_t* block, size_t available);

// The block offset of the slot a DataID names, or 0 when it names none:
// low 20 bits 0, the slot beyond SlotEnd, or a SlotId (number and round)
// other than the DataID's.
int32_t FindRecordSlot(const uint8_t* block, size_t available, DataID id);

// The DataID of the slot with this SlotId in a block.
constexpr DataID RowDataID(uint32_t block_number, uint8_t file_number, uint32_t slot_id) {
  return MakeDataID(static_cast<int32_t>(block_number), slot_id, file_number);
}

// Free-space arithmetic shared by placement and compaction (signed).
int32_t GetFreeSize(const uint8_t* block);
double GetFreeRatio(const uint8_t* block);
double GetRecycleRatio(const uint8_t* block);

// The header fields the free-space arithmetic reads, for readers that load
// them atomically from a block other threads change.
struct FreeSpaceFields {
  int32_t next_slot = 0;
  int32_t slot_end = 0;
  int32_t free_end = 0;
  int32_t reserve_end = 0;
  int32_t block_size = 0;
  int32_t header_size = 0;
  int32_t recyclable = 0;
};
int32_t FreeSizeOf(const FreeSpaceFields& fields);
// bytes / the bytes rows may use (0 when the sizes allow none).
double RatioOfUsable(const FreeSpaceFields& fields, int32_t bytes);

// Copies the row of the slot at slot_offset into `out`, following its
// pieces; the row's length in *length. 6 when a piece leaves the block, a
// piece's Length exceeds its Capacity or the chain is longer than the block
// can hold; 25 when `out` is smaller than the row.
[[nodiscard]] int32_t ReadRowData(const uint8_t* block, size_t available, int32_t slot_offset,
                                  std::span<uint8_t> out, int32_t* length);

}  // namespace trelun
