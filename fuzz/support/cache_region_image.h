#pragma once
// A block-cache region image for fuzz targets: the head of a region of
// `blocks` blocks with every load slot free and the blocks from `first_free`
// to the last chained as the free list. Targets add their own file headers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/cache_region_view.h"

namespace trelun::formats {

inline std::vector<std::byte> EmptyCacheRegion(uint32_t blocks, uint32_t first_free) {
  std::vector<std::byte> bytes(blocks * kCacheBlockSize);
  CacheRegionView view(bytes.data(), bytes.size());
  CacheBufferHeader* head = view.header();
  std::memcpy(head->Tag, kCacheRegionTag, 4);
  head->LastBlock = blocks - 1;
  head->LoadSlotCapacity = kLoadSlotAreaCapacity;
  head->LoadSlotsFree = kLoadSlotAreaCapacity;
  for (uint32_t b = first_free; b < blocks - 1; ++b) *view.NextBlockEntry(b) = b + 1;
  head->FreeBlockHead = first_free;
  return bytes;
}

}  // namespace trelun::formats
