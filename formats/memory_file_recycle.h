#pragma once
// The choice of a block from a memory data file's recycle chain. A block on
// the chain may be reused only once every reader that could still look at
// its old rows has gone: its ChangeStamp must lie below the allocating
// session's horizon copy. The chain is scanned from its head and every scan
// stops at the first block that is not yet below it, so the blocks behind
// it wait too. The caller holds the file lock.
#include <cstdint>

#include "formats/memory_file_walk.h"

namespace trelun {

struct RecycledChoice {
  int64_t entry = 0;     // the chosen block's map entry; 0 when none
  int64_t previous = 0;  // the entry before it on the chain; 0 when it heads the chain
  int32_t block_number = 0;
  int32_t block_size = 0;
};

// The block a request of `size` bytes takes: the first of exactly that size;
// else, when `larger` allows, the first of the smallest larger size the
// scan saw. 0 (choice->entry 0 when none may be taken), or 6 for a damaged
// chain.
[[nodiscard]] int32_t ChooseRecycledBlock(MemoryImage image, int32_t size, int64_t horizon, bool larger,
                                          RecycledChoice* choice);

// Takes the chosen block off the recycle chain (its entry's next cleared).
void UnlinkRecycled(MemoryImage image, const RecycledChoice& choice);

}  // namespace trelun
