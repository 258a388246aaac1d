#pragma once
// The blocks of a memory index file that one index owns, found by a walk
// over the file's map pages: what dropping or emptying an index gives back
// when no chain of its own names every block it holds.
#include <cstdint>
#include <new>
#include <vector>

#include "core/common/result_codes.h"
#include "formats/memory_file_walk.h"

namespace trelun {

// Every block in use (below `most_blocks`, not marked in `recycled`) for
// which owned(block) is true, into *blocks. The caller holds the file lock.
// 0, the walk's 6, or 3.
template <typename Owned>
[[nodiscard]] int32_t CollectOwnedBlocks(MemoryImage image, const uint8_t* recycled, int64_t most_blocks,
                                         Owned&& owned, std::vector<uint32_t>* blocks) {
  int32_t failure = kOk;
  auto no_page = [](int32_t, int64_t) {};
  const int32_t code = WalkMapPages(image, no_page, [&](const MappedBlock& block) {
    if (failure != kOk || block.block_number >= most_blocks || recycled[block.block_number] != 0) return;
    if (!owned(block)) return;
    try {
      blocks->push_back(static_cast<uint32_t>(block.block_number));
    } catch (const std::bad_alloc&) {
      failure = kOutOfMemory;
    }
  });
  return code != kOk ? code : failure;
}

}  // namespace trelun
