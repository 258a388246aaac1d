// Small-record allocation from an arena pool against new/delete and malloc,
// building a document of 10,000 nodes against allocating them one by one, and
// the session arena's round of a prepared statement: freeze, items, rewind.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/document/base_bson.h"
#include "core/document/document_head.h"
#include "core/memory/arena_pool.h"
#include "core/session/service_bson.h"

namespace {

constexpr int kRecords = 1000;
// One round of eight sizes adds up to 253 bytes, so 1,000 records ask for 31,625 bytes per
// iteration. 17 and 12 are not multiples of 8, so the allocators also meet odd sizes.
constexpr uint32_t kRecordSizes[] = {16, 24, 40, 64, 17, 32, 48, 12};
constexpr int kNodes = 10000;

// The 8 is the length of kRecordSizes; change both together, or sizes are skipped or read past the
// end.
uint32_t RecordSize(int i) { return kRecordSizes[i % 8]; }

void BM_SmallRecords_ArenaPool(benchmark::State& state) {
  // Made once outside the loop, so iterations after the first measure a pool that has already been
  // used and reset.
  trelun::CTrelunBufferPool pool(0x10000);
  for (auto _ : state) {
    for (int i = 0; i < kRecords; ++i) {
      void* p = pool.Alloc(RecordSize(i));
      benchmark::DoNotOptimize(p);
    }
    // Gives up all 1,000 records in one call, the counterpart of the per-record frees in the two
    // benchmarks below. Without it the pool would keep growing from one iteration to the next.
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
      // Keeps the compiler from removing the new/delete pair, which it may do when the memory is
      // not used.
      benchmark::DoNotOptimize(records[i]);
    }
    // Freed in a second pass, so all 1,000 records are live at once, as they are in the pool.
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
    if (doc.AllocBuffer(trelun::kDocumentHeadSize, offset, head) != trelun::kOk) {
      state.SkipWithError("head");
      // SkipWithError only records the error; the return is what leaves the loop.
      return;
    }
    for (int i = 0; i < kNodes; ++i) {
      uint8_t* node = nullptr;
      uint32_t handle = 0;
      if (doc.AllocNodeSpace(node, handle) != trelun::kOk) {
        state.SkipWithError("node");
        return;
      }
      // Writes into each node so that its memory is really touched; the baseline below does the
      // same write at the same offset. memcpy needs no alignment of the target.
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
      // The trailing () zeroes the node's kNodeSize bytes, so clearing is part of the baseline's
      // cost.
      nodes[i] = new uint8_t[trelun::kNodeSize]();
      std::memcpy(nodes[i] + 8, &i, sizeof i);
    }
    benchmark::DoNotOptimize(nodes.data());
    for (uint8_t* n : nodes) delete[] n;
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_Document10000Nodes_NewDelete);

// One execution of a bound statement: the arena is frozen, its items go to
// sections carved from the work buffer, and the rewind gives them back.
constexpr uint32_t kWorkBuffer = 0x100000;
constexpr int kStatementItems = 1000;

void BM_ArenaStatementRound(benchmark::State& state) {
  // Declared before the arena, so it is destroyed after it: the arena works in this memory and
  // must not outlive it.
  std::vector<uint8_t> buffer(kWorkBuffer);
  trelun::CServiceBson arena;
  if (arena.AttachWorkBuffer(0, buffer.data(), kWorkBuffer, 0) != 0 || arena.PrepareWorkAreas() != 0) {
    state.SkipWithError("attach");
    return;
  }
  uint32_t offset = 0;
  uint8_t* head = nullptr;
  // Allocated before the first Mark, so the head lies outside what each Rewind gives back and is
  // made only once.
  if (arena.AllocBuffer(trelun::kDocumentHeadSize, offset, head) != 0) {
    state.SkipWithError("head");
    return;
  }
  for (auto _ : state) {
    // Marks the same state on each pass, because the previous pass ended in a Rewind. Without
    // that, every pass would add another 3,000 allocations to the arena.
    const trelun::ArenaMark mark = arena.Mark();
    for (int i = 0; i < kStatementItems; ++i) {
      uint8_t* item = nullptr;
      uint32_t handle = 0;
      // The three calls reuse item and handle, and the first failure stops the chain.
      // AllocStringSpace comes last, so item then points at its 16 bytes, and the memcpy below
      // writes there, not into the node. Its handle and pointer arguments are in the opposite
      // order to the other two.
      if (arena.AllocNodeSpace(item, handle) != 0 || arena.AllocValueSpace(item, handle) != 0 ||
          arena.AllocStringSpace(16, handle, item) != 0) {
        state.SkipWithError("item");
        return;
      }
      std::memcpy(item, &i, sizeof i);
    }
    benchmark::DoNotOptimize(arena.TotalUsed());
    arena.Rewind(mark);
  }
  // Three allocations per item: 3,000 counted per iteration.
  state.SetItemsProcessed(state.iterations() * kStatementItems * 3);
}
BENCHMARK(BM_ArenaStatementRound);

// Reading a statement back: handles of its nodes resolved to pointers.
void BM_ArenaResolveHandles(benchmark::State& state) {
  std::vector<uint8_t> buffer(kWorkBuffer);
  trelun::CServiceBson arena;
  std::vector<uint32_t> handles(kStatementItems);
  if (arena.AttachWorkBuffer(0, buffer.data(), kWorkBuffer, 0) != 0 || arena.PrepareWorkAreas() != 0) {
    state.SkipWithError("attach");
    return;
  }
  // By reference, so AllocNodeSpace stores each handle straight into the vector. This runs once,
  // before timing starts; the timed loop only resolves.
  for (uint32_t& handle : handles) {
    uint8_t* node = nullptr;
    if (arena.AllocNodeSpace(node, handle) != 0) {
      state.SkipWithError("node");
      return;
    }
  }
  for (auto _ : state) {
    for (uint32_t handle : handles) {
      uint8_t* node = nullptr;
      if (arena.ConvertAddrID2Addr(handle, node) != 0) state.SkipWithError("resolve");
      benchmark::DoNotOptimize(node);
    }
  }
  state.SetItemsProcessed(state.iterations() * kStatementItems);
}
BENCHMARK(BM_ArenaResolveHandles);

}  // namespace

BENCHMARK_MAIN();
