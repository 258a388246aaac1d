// The commit path of cached blocks as the server runs it, wake-up events
// open: 1,000,000 block entries (one in ten a repeat of the one before)
// queued into the local ring, merged by the collector into batches, pushed
// by the writer onto the shared ring and taken off it by a draining thread
// standing in for the persistence service, which wakes the writer through
// the freed event as the service does; timed until everything has been
// taken. BM_CommitLatency times one block from QueueBlock until the drain
// has taken it, on an idle pipeline. Baselines: the same entries through a
// plain single-producer/single-consumer ring of the shared ring's size (the
// bare hand-over cost), and the same keys into a std::unordered_map.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bench/temporary_instance.h"
#include "formats/cache_region_view.h"
#include "formats/flush_event_names.h"
#include "formats/row_block.h"
#include "server/storage/cache/cache_flush_pipeline.h"
#include "platform/named_event.h"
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

// Takes every ready entry off the table ring, as the service's consumer
// does: it sleeps on the pushed event while the ring is empty and sets the
// freed event after each entry it takes.
void Drain(const formats::CacheRegionView& view, const std::atomic<bool>& run, std::atomic<int64_t>* taken) {
  platform::NamedEvent pushed;
  platform::NamedEvent freed;
  if (pushed.CreateOrOpen(formats::kCacheFlushEventName, platform::ResetMode::kAuto) != 0 ||
      freed.CreateOrOpen(formats::kStorageFlushEventName, platform::ResetMode::kAuto) != 0) {
    std::abort();
  }
  formats::CacheBufferHeader* head = view.header();
  auto* ring = reinterpret_cast<formats::FlushQueueEntry*>(view.base() + head->TableRingOffset);
  while (run.load(std::memory_order_relaxed)) {
    formats::FlushQueueEntry& entry = ring[head->TableRingReadPos];
    if (!IsReady(entry)) {
      (void)pushed.Wait(1);  // set by the writer's push; the bound lets the stop be seen
      continue;
    }
    entry.StagingOrResult = 0;
    ReadyOf(entry).store(0, std::memory_order_release);
    head->TableRingReadPos = static_cast<uint8_t>((head->TableRingReadPos + 1) % formats::kFlushRingEntries);
    taken->fetch_add(1, std::memory_order_release);
    freed.Set();
  }
}

// A pipeline over the stand-in region with its events open and its threads
// running, and the drain beside it.
struct RunningPipeline {
  Stand stand;
  CacheFlushSettings settings;
  std::unique_ptr<CacheFlushPipeline> pipeline;
  std::atomic<bool> run{true};
  std::atomic<int64_t> taken{0};
  std::thread drain;

  RunningPipeline() {
    (void)bench::TheInstance();  // named events of this program only
    settings.region = stand.view;
    settings.idle_wait_ms = 20;
    pipeline = std::make_unique<CacheFlushPipeline>(settings);
    pipeline->slots().Reset();
    if (pipeline->OpenEvents() != 0 || pipeline->StartThreads() != 0) std::abort();
    drain = std::thread(Drain, std::cref(stand.view), std::cref(run), &taken);
  }
  ~RunningPipeline() {
    run = false;
    drain.join();
    (void)pipeline->StopThreads();
  }
  void Queue(int32_t i) {
    const uint32_t block = BlockOf(i);
    (void)pipeline->QueueBlock(FlushRingClass::kTable, kFile, block, 16384, stand.offsets[block - 1],
                               int64_t{block} * 16384, i + 1, i + 1, static_cast<uint8_t>(i));
  }
};

void BM_CommitPathThroughRings(benchmark::State& state) {
  RunningPipeline running;
  for (auto _ : state) {
    for (int32_t i = 0; i < kEntries; ++i) running.Queue(i);
    if (running.pipeline->FlushAllBounded() != 0) state.SkipWithError("flush did not finish");
  }
  state.counters["taken_per_run"] =
      static_cast<double>(running.taken.load()) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_CommitPathThroughRings)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// One block at a time on an idle pipeline: from QueueBlock until the drain
// has taken its entry (the batch reached the shared ring). Median and 99th
// percentile of 200 blocks, in microseconds.
void BM_CommitLatency(benchmark::State& state) {
  RunningPipeline running;
  std::vector<double> micros;
  for (auto _ : state) {
    micros.clear();
    for (int32_t i = 0; i < 200; ++i) {
      const int64_t before = running.taken.load(std::memory_order_acquire);
      const auto start = std::chrono::steady_clock::now();
      running.Queue(i * 10);
      while (running.taken.load(std::memory_order_acquire) == before) std::this_thread::yield();
      micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
  }
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}
BENCHMARK(BM_CommitLatency)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The bare hand-over: the same entries through a single-producer,
// single-consumer ring of the shared ring's size, both sides spinning.
void BM_SpscRingBaseline(benchmark::State& state) {
  constexpr uint32_t kSize = formats::kFlushRingEntries;
  std::vector<formats::FlushQueueEntry> ring(kSize);
  alignas(64) std::atomic<uint64_t> head{0};
  alignas(64) std::atomic<uint64_t> tail{0};
  for (auto _ : state) {
    head = 0;
    tail = 0;
    std::thread consumer([&] {
      int64_t sum = 0;
      for (int32_t n = 0; n < kEntries; ++n) {
        const uint64_t at = tail.load(std::memory_order_relaxed);
        while (head.load(std::memory_order_acquire) == at) std::this_thread::yield();
        sum += ring[at % kSize].BlockNumber;
        tail.store(at + 1, std::memory_order_release);
      }
      benchmark::DoNotOptimize(sum);
    });
    for (int32_t i = 0; i < kEntries; ++i) {
      const uint64_t at = head.load(std::memory_order_relaxed);
      while (at - tail.load(std::memory_order_acquire) == kSize) std::this_thread::yield();
      const uint32_t block = BlockOf(i);
      formats::FlushQueueEntry& e = ring[at % kSize];
      e.Kind = 3;
      e.FileNumber = kFile;
      e.BlockNumber = block;
      e.Size = 16384;
      e.Stamp = i + 1;
      e.FilePosition = int64_t{block} * 16384;
      head.store(at + 1, std::memory_order_release);
    }
    consumer.join();
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_SpscRingBaseline)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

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
