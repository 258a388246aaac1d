#pragma once
// One cell of a statement's block-lock list: a block the statement has
// locked or allocated, how it was chosen and how much of it the statement
// has reserved. Cells live in the statement's buffer and travel with it, so
// this is a byte layout like the stored ones.
#include <cstddef>
#include <cstdint>

#include "core/document/buffer_section.h"

namespace trelun {

#pragma pack(push, 1)

struct BlockLockCell {
  uint32_t block_number;       // the key of the cell
  int32_t size;                // block size, or the size asked for
  int32_t reserved_bytes;      // what the statement may still fill; 0 = not set
  int32_t free_or_new_block;   // free size when used as it was; target of a compaction
  uint8_t object_kind;         // 3 = a graph object's companion
  uint8_t state;               // BlockLockCellState
  uint8_t round;               // low byte of the block's round
  uint8_t section_mark;        // 1 first cell of a new section, 2 the cell before it
  uint8_t share_flag;
  uint8_t released_flag;
  uint8_t reservation_set;
  uint8_t reserved_23;
  uint32_t next;               // handle of the next cell; 0 = last
};

#pragma pack(pop)

static_assert(offsetof(BlockLockCell, block_number) == 0);
static_assert(offsetof(BlockLockCell, size) == 4);
static_assert(offsetof(BlockLockCell, reserved_bytes) == 8);
static_assert(offsetof(BlockLockCell, free_or_new_block) == 12);
static_assert(offsetof(BlockLockCell, object_kind) == 16);
static_assert(offsetof(BlockLockCell, state) == 17);
static_assert(offsetof(BlockLockCell, round) == 18);
static_assert(offsetof(BlockLockCell, section_mark) == 19);
static_assert(offsetof(BlockLockCell, share_flag) == 20);
static_assert(offsetof(BlockLockCell, released_flag) == 21);
static_assert(offsetof(BlockLockCell, reservation_set) == 22);
static_assert(offsetof(BlockLockCell, next) == 24);
static_assert(sizeof(BlockLockCell) == kCellSize);

enum class BlockLockCellState : uint8_t {
  kUsedAsItWas = 1,
  kFromRecycleChain = 2,
  kFromFreeSpace = 3,
  kCompactedIntoRecycled = 8,
  kCompactedIntoNew = 9,
  // The cached table's names: a block appended at the file's end for the
  // statement, and one the statement compacted in place.
  kAppended = 3,
  kCompactedByStatement = 10,
};

// Every cell of a list starts with its 32-bit key and keeps the handle of
// the next cell at 24, whatever record it is.
inline constexpr size_t kCellKeyOffset = offsetof(BlockLockCell, block_number);
inline constexpr size_t kCellNextOffset = offsetof(BlockLockCell, next);
inline constexpr size_t kCellSectionMarkOffset = offsetof(BlockLockCell, section_mark);
inline constexpr uint8_t kFirstCellOfSection = 1;
inline constexpr uint8_t kLastCellOfSection = 2;

}  // namespace trelun
