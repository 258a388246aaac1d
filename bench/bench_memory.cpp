// Small-record allocation from an arena pool against new/delete and malloc,
// and building a document of 10,000 nodes against allocating them one by one.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/document/base_bson.h"
#include "core/document/document_head.h"
#include "core/memory/arena_pool.h"

namespace {

constexpr int kRecords = 1000;
constexpr uint32_t kRecordSizes[] = {16, 24, 40, 64, 17, 32, 48, 12};
constexpr int kNodes = 10000;

uint32_t RecordSize(int i) { return kRecordSizes[i % 8]; }

void BM_SmallRecords_ArenaPool(benchmark::State& state) {
  trelun::CTrelunBufferPool pool(0x10000);
  for (auto _ : state) {
    for (int i = 0; i < kRecords; ++i) {
      void* p = pool.Alloc(RecordSize(i));
      benchmark::DoNotOptimize(p);
    }
    pool.Reset();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SmallRecords_ArenaPool);

void BM_SmallRecords_NewDelete(benchmark::State& state) {
  std::vector<char*> records(kRecords);
  for (auto _ : state) {
    for (int i = 0; i < kRecords; ++i) {
      records[i] = new char[RecordSize(i)];
      benchmark::DoNotOptimize(records[i]);
    }
    for (char* r : records) delete[] r;
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SmallRecords_NewDelete);

void BM_SmallRecords_Malloc(benchmark::State& state) {
  std::vector<void*> records(kRecords);
  for (auto _ : state) {
    for (int i = 0; i < kRecords; ++i) {
      records[i] = std::malloc(RecordSize(i));
      benchmark::DoNotOptimize(records[i]);
    }
    for (void* r : records) std::free(r);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SmallRecords_Malloc);

void BM_Document10000Nodes_Bson(benchmark::State& state) {
  trelun::CBaseBson doc;
  for (auto _ : state) {
    uint32_t offset = 0;
    uint8_t* head = nullptr;
    doc.AllocBuffer(trelun::kDocumentHeadSize, offset, head);
    for (int i = 0; i < kNodes; ++i) {
      uint8_t* node = nullptr;
      uint32_t handle = 0;
      doc.AllocNodeSpace(node, handle);
      std::memcpy(node + 8, &i, sizeof i);
    }
    benchmark::DoNotOptimize(doc.GetBuffer());
    doc.Reset();
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_Document10000Nodes_Bson);

void BM_Document10000Nodes_NewDelete(benchmark::State& state) {
  std::vector<uint8_t*> nodes(kNodes);
  for (auto _ : state) {
    for (int i = 0; i < kNodes; ++i) {
      nodes[i] = new uint8_t[trelun::kNodeSize]();
      std::memcpy(nodes[i] + 8, &i, sizeof i);
    }
    benchmark::DoNotOptimize(nodes.data());
    for (uint8_t* n : nodes) delete[] n;
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_Document10000Nodes_NewDelete);

}  // namespace

BENCHMARK_MAIN();
