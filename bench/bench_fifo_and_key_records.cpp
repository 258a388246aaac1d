// Two stores of variable-size things against the allocator a C++ engineer
// would reach for:
// - the FIFO area of the block cache carving and reclaiming pieces of mixed
//   sizes (32 KiB to 8 MiB, log-uniform, four kept live at a time) against
//   malloc/free of the same sizes in the same order;
// - storing 1,000,000 40-byte leaf key records in the key blocks of a
//   string index (blocks held in process memory) against appending the
//   same 40 bytes as std::string to a std::vector; and the same keys as
//   multi-column key records (room from the index file's recycle array,
//   the record written with its suffix table).
// Run with --benchmark_repetitions=5 --benchmark_report_aggregates_only=true.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "server/storage/btree/index_key_space.h"
#include "server/storage/btree/meta_key_storage.h"
#include "server/storage/btree/multi_key_records.h"
#include "server/storage/cache/cache_fifo_manage.h"
#include "server/storage/tests/support/meta_key_blocks.h"

namespace {

using namespace trelun;

constexpr int64_t kAreaBytes = int64_t{64} << 20;
constexpr size_t kLive = 4;

std::vector<int32_t> PieceSizes() {
  std::mt19937 random(83);
  std::uniform_real_distribution<double> exponent(15.0, 23.0);  // 32 KiB .. 8 MiB
  std::vector<int32_t> sizes(1024);
  for (int32_t& size : sizes) size = static_cast<int32_t>(std::pow(2.0, exponent(random)));
  return sizes;
}

void BM_FifoCarveAndReclaim(benchmark::State& state) {
  const std::vector<int32_t> sizes = PieceSizes();
  std::vector<std::byte> area(static_cast<size_t>(kAreaBytes));
  CCacheFifoManage fifo;
  fifo.InitFifo(area.data(), kAreaBytes, 0);
  std::deque<std::pair<formats::FifoPiece*, uint32_t>> live;
  uint32_t block = 0;
  for (auto _ : state) {
    for (int32_t size : sizes) {
      FifoPin pin;
      ++block;
      if (fifo.AllocFifoPiece(nullptr, nullptr, 1, block, size, &pin, false, 0) != kOk) {
        state.SkipWithError("no room");
        return;
      }
      live.push_back({pin.piece, block});
      if (live.size() > kLive) {
        auto [piece, number] = live.front();
        live.pop_front();
        fifo.Unpin(piece, 1, number);
        fifo.Forget(piece, 1, number);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sizes.size()));
}
BENCHMARK(BM_FifoCarveAndReclaim)->Unit(benchmark::kMicrosecond);

void BM_MallocAndFree(benchmark::State& state) {
  const std::vector<int32_t> sizes = PieceSizes();
  std::deque<void*> live;
  for (auto _ : state) {
    for (int32_t size : sizes) {
      void* memory = std::malloc(static_cast<size_t>(size));
      benchmark::DoNotOptimize(memory);
      live.push_back(memory);
      if (live.size() > kLive) {
        std::free(live.front());
        live.pop_front();
      }
    }
  }
  for (void* memory : live) std::free(memory);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sizes.size()));
}
BENCHMARK(BM_MallocAndFree)->Unit(benchmark::kMicrosecond);

constexpr int64_t kRecords = 1000000;

void BM_StoreKeyRecords(benchmark::State& state) {
  const uint8_t types[2] = {253, 2};
  for (auto _ : state) {
    state.PauseTiming();
    auto blocks = std::make_unique<storage::testing::MemoryMetaKeyBlocks>(7);
    blocks->StartCurrentBlock();
    CDiskMetaKey storage(*blocks, MetaKeyForm::kLeaf, 7, types, 2, 100);
    char text[9] = "key00000";
    state.ResumeTiming();
    for (int64_t row = 0; row < kRecords; ++row) {
      text[3 + row % 5] = static_cast<char>('0' + row % 10);
      const MetaKeyColumn key[2] = {{253, reinterpret_cast<const uint8_t*>(text), 8},
                                    {2, reinterpret_cast<const uint8_t*>(&row), 8}};
      int64_t address = 0;
      if (storage.StoreMetaKey(key, &address) != kOk) {
        state.SkipWithError("store failed");
        return;
      }
      benchmark::DoNotOptimize(address);
    }
    state.PauseTiming();
    blocks.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_StoreKeyRecords)->Unit(benchmark::kMillisecond);

void BM_StoreMultiKeyRecords(benchmark::State& state) {
  int64_t record_size = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto blocks = std::make_unique<storage::testing::MemoryMetaKeyBlocks>(7);
    blocks->StartCurrentBlock();
    IndexKeySpace space(*blocks, 7, "bench");
    char text[9] = "key00000";
    state.ResumeTiming();
    for (int64_t row = 0; row < kRecords; ++row) {
      text[3 + row % 5] = static_cast<char>('0' + row % 10);
      MetaKeyColumn key[2] = {{253, reinterpret_cast<const uint8_t*>(text), 8},
                              {2, reinterpret_cast<const uint8_t*>(&row), 8}};
      auto size = static_cast<int32_t>(PrepareMultiKey(MultiKeyForm::kMultiKey, key, 2));
      record_size = size;
      int64_t offset = 0;
      if (space.AllocMetaKeySpace(&size, &offset) != kOk) {
        state.SkipWithError("room failed");
        return;
      }
      uint8_t* data = blocks->blocks.at(MetaKeyBlockOf(offset))->data();
      if (WriteMultiKey(MultiKeyForm::kMultiKey, data, kMetaKeyRecordsStart, kMetaKeyBlockSize,
                        MetaKeyOffsetOf(offset), size, key, 2, 100, nullptr) != kOk) {
        state.SkipWithError("write failed");
        return;
      }
      benchmark::DoNotOptimize(offset);
    }
    state.PauseTiming();
    blocks.reset();
    state.ResumeTiming();
  }
  state.counters["record_bytes"] = static_cast<double>(record_size);
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_StoreMultiKeyRecords)->Unit(benchmark::kMillisecond);

void BM_AppendStrings(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto records = std::make_unique<std::vector<std::string>>();
    char record[40] = "key00000";
    state.ResumeTiming();
    for (int64_t row = 0; row < kRecords; ++row) {
      record[3 + row % 5] = static_cast<char>('0' + row % 10);
      std::memcpy(record + 32, &row, sizeof row);
      records->emplace_back(record, sizeof record);
    }
    benchmark::DoNotOptimize(records->data());
    state.PauseTiming();
    records.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_AppendStrings)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
