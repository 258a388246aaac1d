// DataID to record slot: the memory data file's block map (a lock-free
// CMapPtr find) plus the slot check of the row block, against a
// std::unordered_map from DataID to a block and an array index into it.
// A million random ids over 4096 blocks of 64 slots, 1 and 8 reader threads.
#include <benchmark/benchmark.h>

#include <random>
#include <unordered_map>
#include <vector>

#include "formats/layout_field.h"
#include "formats/tests/support/memory_image_builder.h"
#include "server/storage/blocks/memory_block.h"
#include "server/storage/memfile/memory_file.h"
#include "server/storage/tests/support/memory_file_fakes.h"

namespace {

using namespace trelun;

constexpr int32_t kBlocks = 4096;
constexpr int32_t kSlots = 64;
constexpr int32_t kBlockSize = 4096;

struct Fixture {
  formats::testing::TestMemoryImage image{size_t{786432} + size_t{kBlocks} * kBlockSize + 4096};
  storage::testing::FakeServices fakes;
  CMemoryFile file{fakes.services()};
  std::unordered_map<uint64_t, void*> by_id;
  std::vector<DataID> ids;

  Fixture() {
    image.Initialise();
    for (int32_t n = 1; n <= kBlocks; ++n) {
      image.AddBlock(kBlockSize);
      uint8_t* block = image.base() + image.BlockOffset(n);
      for (int32_t s = 1; s <= kSlots; ++s) LAYOUT_STORE(block + RecordSlotOffset(s), RecordSlot, SlotId, uint32_t(s));
      LAYOUT_STORE(block, BlockHeader, SlotEnd, static_cast<int32_t>(RecordSlotOffset(kSlots + 1)));
    }
    if (file.SetFileAddr(image.base(), image.size()) != kOk) std::abort();
    std::mt19937_64 random(7);
    for (int i = 0; i < 1000000; ++i) {
      const auto block = static_cast<uint32_t>(random() % kBlocks + 1);
      ids.push_back(RowDataID(block, 0, static_cast<uint32_t>(random() % kSlots + 1)));
    }
    for (int32_t n = 1; n <= kBlocks; ++n) {
      for (int32_t s = 1; s <= kSlots; ++s) by_id[RowDataID(n, 0, s)] = image.base() + image.BlockOffset(n);
    }
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void BM_BlockMapAndSlotCheck(benchmark::State& state) {
  Fixture& f = Shared();
  size_t i = state.thread_index() * 7919;
  for (auto _ : state) {
    const DataID id = f.ids[i++ % f.ids.size()];
    CMemoryBlock* block = f.file.GetBlockByDataID(id);
    benchmark::DoNotOptimize(block->GetRecordSlot(id));
  }
}

void BM_UnorderedMapAndIndex(benchmark::State& state) {
  Fixture& f = Shared();
  size_t i = state.thread_index() * 7919;
  for (auto _ : state) {
    const DataID id = f.ids[i++ % f.ids.size()];
    auto* block = static_cast<uint8_t*>(f.by_id.find(id)->second);
    // The baseline reads the slot it indexes, as the slot check does.
    benchmark::DoNotOptimize(LAYOUT_LOAD(block + RecordSlotOffset(DataIDRecord(id) & 0xFFFF), RecordSlot, SlotId));
  }
}

BENCHMARK(BM_UnorderedMapAndIndex)->Threads(1)->Threads(8);
BENCHMARK(BM_BlockMapAndSlotCheck)->Threads(1)->Threads(8);

}  // namespace

BENCHMARK_MAIN();
