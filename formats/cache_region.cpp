#include "formats/cache_region.h"

namespace trelun::formats {

bool LayoutOfSizes(int64_t total_size, int64_t fifo_size, CacheRegionLayout* layout) {
  if (total_size <= 0 || fifo_size < 0) return false;
  const int64_t blocks_end = total_size - kCacheReservedTail - fifo_size;
  if (blocks_end / kCacheBlockSize < 1) return false;
  const int64_t last = blocks_end / kCacheBlockSize - 1;
  if (last > UINT32_MAX) return false;
  const int64_t first_free = last / kNextBlockEntriesPerBlock + kCacheHeaderBlocks + 1;
  if (first_free > last) return false;
  layout->total_size = total_size;
  layout->fifo_size = fifo_size;
  layout->fifo_start = blocks_end;
  layout->fifo_end = total_size - kCacheReservedTail;
  layout->last_block = static_cast<uint32_t>(last);
  layout->first_free_block = static_cast<uint32_t>(first_free);
  return true;
}

bool LayoutOfCache(int32_t cache_megabytes, int32_t lru_percent, CacheRegionLayout* layout) {
  if (cache_megabytes <= 0 || lru_percent < 0 || lru_percent > 100) return false;
  const int64_t megabyte = 1048576;
  const int64_t fifo_megabytes = (100 - lru_percent) * static_cast<int64_t>(cache_megabytes) / 100;
  return LayoutOfSizes(cache_megabytes * megabyte, fifo_megabytes * megabyte, layout);
}

}  // namespace trelun::formats
