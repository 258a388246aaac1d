#pragma once
// Who holds the blocks of a memory data file image. Every block the map
// pages name belongs to exactly one chain: a table's full-block or
// empty-block chain, or the recycle chain. A block on none is lost to the
// file for good (no insert, TRUNCATE or recycling ever reaches it again);
// a block on two is shared by owners that each write it. The count is
// meant for a quiet image (a start, a test): a block a statement holds as
// a spare for a compaction is on no chain while the statement runs.
#include <cstdint>

#include "formats/memory_file_walk.h"

namespace trelun {

struct BlockHolders {
  int64_t mapped = 0;         // blocks the map pages name
  int64_t held = 0;           // on one chain of a directory entry
  int64_t recycled = 0;       // on the recycle chain
  int64_t unheld = 0;         // mapped, on no chain
  int64_t shared = 0;         // on more than one chain, or twice on one
  int32_t first_unheld = 0;   // the lowest block number on no chain
  int32_t first_shared = 0;   // the lowest block number on two chains
  bool whole() const { return unheld == 0 && shared == 0; }
};

// 0 with the figures; 6 for a damaged header, map or chain (figures zero).
// An image never initialised has no blocks.
[[nodiscard]] int32_t CountBlockHolders(MemoryImage image, BlockHolders* holders);

}  // namespace trelun
