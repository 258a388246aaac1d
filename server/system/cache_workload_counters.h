#pragma once
// What the buffer cache did between two workload records: block copies
// pinned (logical reads), blocks read from disk (physical reads), blocks
// handed to the persistence service for writing (table files and index
// files each counted apart) and cache blocks given to a new copy. The counters are relaxed
// atomics spread over cache-line shards by thread, so that pinning a block
// from many threads never contends on one line; the minute writer takes
// the sums and sets them back to 0.
#include <atomic>
#include <cstdint>

namespace trelun {

enum class CacheWorkload : uint8_t {
  kPhysicalRead = 0,
  kLogicalRead,
  kPhysicalWrite,
  kIndexWrite,
  kAllocation,
  kCount,
};

struct CacheWorkloadFigures {
  int32_t physical_reads = 0;
  int32_t logical_reads = 0;
  int32_t physical_writes = 0;
  int32_t index_writes = 0;
  int32_t allocations = 0;
};

void CountCacheWorkload(CacheWorkload what, uint32_t n = 1);
// The sums since the last take (each capped at INT32_MAX), set back to 0.
CacheWorkloadFigures TakeCacheWorkload();

}  // namespace trelun
