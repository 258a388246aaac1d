// The commit path of cached blocks: 1,000,000 block entries (one in ten a
// repeat of the one before) queued into the local ring, merged by the
// collector into batches, pushed by the writer onto the shared ring and
// taken off it by a draining thread standing in for the persistence
// service; timed until everything has been taken. The baseline inserts the
// same keys into a std::unordered_map.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <vector>

#include "formats/cache_region_view.h"
#include "formats/row_block.h"
#include "server/storage/cache/cache_flush_pipeline.h"
#include "server/storage/cache/flush_entry_access.h"

namespace {

using namespace trelun;

constexpr int32_t kEntries = 1000000;
constexpr uint32_t kBlocks = 4096;
constexpr uint8_t kFile = 3;

struct Stand {
  formats::CacheRegionLayout layout;
  std::vector<std::byte> bytes;
  formats::CacheRegionView view;
  std::vector<int64_t> offsets;  // cache offset of block n at n - 1

  Stand() {
    (void)formats::LayoutOfCache(128, 80, &layout);
    bytes.assign(static_cast<size_t>(layout.total_size), std::byte{0});
    view = formats::CacheRegionView(bytes.data(), bytes.size());
    formats::CacheBufferHeader* head = view.header();
    head->LastBlock = layout.last_block;
    head->TotalSize = layout.total_size;
    head->FifoEnd = layout.fifo_end;
    head->TableRingOffset = formats::kTableFlushRingOffset;
    head->IndexRingOffset = formats::kIndexFlushRingOffset;
    for (uint32_t n = 1; n <= kBlocks; ++n) {
      const uint32_t at = layout.first_free_block + n;
      auto* block = reinterpret_cast<BlockHeader*>(view.BlockAt(at));
      std::memcpy(block->Tag, kRowBlockTag, 4);
      block->BlockNumber = n;
      block->FileNumber = kFile;
      block->BlockSize = 16384;
      block->FlushQueued = 1;
      offsets.push_back(static_cast<int64_t>(at) * formats::kCacheBlockSize);
    }
  }
};

// The key of entry i: a spread of block numbers, every tenth entry the
// same as the one before.
uint32_t BlockOf(int32_t i) {
  const int32_t k = i % 10 == 9 ? i - 1 : i;
  return static_cast<uint32_t>((static_cast<int64_t>(k) * 7919) % kBlocks) + 1;
}

// Takes every ready entry off the table ring, as the service's consumer.
void Drain(const formats::CacheRegionView& view, const std::atomic<bool>& run, std::atomic<int64_t>* taken) {
  formats::CacheBufferHeader* head = view.header();
  auto* ring = reinterpret_cast<formats::FlushQueueEntry*>(view.base() + head->TableRingOffset);
  while (run.load(std::memory_order_relaxed)) {
    formats::FlushQueueEntry& entry = ring[head->TableRingReadPos];
    if (!IsReady(entry)) {
      std::this_thread::yield();
      continue;
    }
    entry.StagingOrResult = 0;
    ReadyOf(entry).store(0, std::memory_order_release);
    head->TableRingReadPos = static_cast<uint8_t>((head->TableRingReadPos + 1) % formats::kFlushRingEntries);
    taken->fetch_add(1, std::memory_order_relaxed);
  }
}

void BM_CommitPathThroughRings(benchmark::State& state) {
  Stand stand;
  CacheFlushSettings settings;
  settings.region = stand.view;
  settings.idle_wait_ms = 20;
  CacheFlushPipeline pipeline(settings);
  pipeline.slots().Reset();
  if (pipeline.StartThreads() != 0) {
    state.SkipWithError("threads did not start");
    return;
  }
  std::atomic<bool> run{true};
  std::atomic<int64_t> taken{0};
  std::thread drain(Drain, std::cref(stand.view), std::cref(run), &taken);
  for (auto _ : state) {
    for (int32_t i = 0; i < kEntries; ++i) {
      const uint32_t block = BlockOf(i);
      (void)pipeline.QueueBlock(FlushRingClass::kTable, kFile, block, 16384, stand.offsets[block - 1],
                                int64_t{block} * 16384, i + 1, i + 1, static_cast<uint8_t>(i));
    }
    if (pipeline.FlushAllBounded() != 0) state.SkipWithError("flush did not finish");
  }
  run = false;
  drain.join();
  (void)pipeline.StopThreads();
  state.counters["taken_per_run"] = static_cast<double>(taken.load()) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_CommitPathThroughRings)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_SameKeysIntoUnorderedMap(benchmark::State& state) {
  struct Value {
    int64_t stamp;
    int64_t offset;
    uint8_t counter;
  };
  for (auto _ : state) {
    std::unordered_map<uint64_t, Value> map;
    for (int32_t i = 0; i < kEntries; ++i) {
      const uint32_t block = BlockOf(i);
      Value& value = map[(uint64_t{kFile} << 32) | block];
      value = {i + 1, int64_t{block} * 16384, static_cast<uint8_t>(i)};
    }
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_SameKeysIntoUnorderedMap)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
