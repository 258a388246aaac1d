#pragma once
// A cache entry the server stops using for a file block keeps the block's
// bytes until it is taken for another one, and the cache region outlives
// the server: after a kill of TrelunService alone the next server binds
// every tagged image it finds to the block its header names, and one with
// the write marks set is even preferred to another copy of the block. An
// image left behind by a copy that was freed, evicted or replaced would so
// come back as the block: an index node of a key that freed it, a table
// block holding a dropped table's rows, written over the block's newer
// bytes on disk. So a copy forgets its block as its entry becomes free: no
// block number and no write marks. The persistence service then neither
// writes it (it writes only an image that still names the block it
// queued) nor may a later start bind it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formats/row_block.h"

namespace trelun {

inline void ForgetCachedCopy(uint8_t* image) {
  if (image == nullptr || std::memcmp(image, kRowBlockTag, sizeof kRowBlockTag) != 0) return;
  std::atomic_ref<uint8_t>(image[offsetof(BlockHeader, Dirty)]).store(0, std::memory_order_relaxed);
  std::atomic_ref<uint8_t>(image[offsetof(BlockHeader, FlushQueued)]).store(0, std::memory_order_relaxed);
  // Release: a reader that finds no block number finds no marks either.
  std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(image + offsetof(BlockHeader, BlockNumber)))
      .store(0, std::memory_order_release);
}

}  // namespace trelun
