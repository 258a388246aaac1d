/*
 * Counting adds to one shard per thread without a lock, and the take drains the shards into a
 * single set of sums.
 */
#include "server/system/cache_workload_counters.h"

#include <algorithm>
#include <limits>

namespace trelun {
namespace {

constexpr uint32_t kShards = 32;
constexpr size_t kCounters = static_cast<size_t>(CacheWorkload::kCount);

struct alignas(64) Shard {
  std::atomic<uint64_t> counts[kCounters] = {};
};

Shard g_shards[kShards];
std::atomic<uint32_t> g_next_shard{0};

Shard& ThreadShard() {
  // Threads get shards in turn at their first count and keep them: the 33rd thread shares shard 0
  // with the first.
  thread_local const uint32_t shard = g_next_shard.fetch_add(1, std::memory_order_relaxed) % kShards;
  return g_shards[shard];
}

int32_t Capped(uint64_t n) {
  // What lies above the cap is dropped, not carried into the next take.
  return static_cast<int32_t>(std::min<uint64_t>(n, std::numeric_limits<int32_t>::max()));
}

}  // namespace

void CountCacheWorkload(CacheWorkload what, uint32_t n) {
  ThreadShard().counts[static_cast<size_t>(what)].fetch_add(n, std::memory_order_relaxed);
}

CacheWorkloadFigures TakeCacheWorkload() {
  uint64_t sums[kCounters] = {};
  for (Shard& shard : g_shards) {
    // Reading and zeroing are one step, so a count added meanwhile lands in this take or the next.
    for (size_t k = 0; k < kCounters; ++k) sums[k] += shard.counts[k].exchange(0, std::memory_order_relaxed);
  }
  CacheWorkloadFigures figures;
  figures.physical_reads = Capped(sums[static_cast<size_t>(CacheWorkload::kPhysicalRead)]);
  figures.logical_reads = Capped(sums[static_cast<size_t>(CacheWorkload::kLogicalRead)]);
  figures.physical_writes = Capped(sums[static_cast<size_t>(CacheWorkload::kPhysicalWrite)]);
  figures.index_writes = Capped(sums[static_cast<size_t>(CacheWorkload::kIndexWrite)]);
  figures.allocations = Capped(sums[static_cast<size_t>(CacheWorkload::kAllocation)]);
  return figures;
}

}  // namespace trelun
