// Block allocation in a memory B-tree index file against a free list: an
// AllocBlock/FreeBlock pair of an 8192-byte node (reuse from the recycle
// chain under the file lock, the map page stamp, the node's fresh header,
// then freeing it back) against a std::vector free list of block numbers
// that writes the same 8192 bytes, with 1 thread (the baseline unlocked) and
// with 8 threads (the baseline under one std::mutex).
#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "server/storage/index/memory_btree_file.h"

namespace {

using namespace trelun;

constexpr size_t kImageSize = size_t{256} << 20;

struct Stamps final : IStampSource {
  int64_t NewStamp() override { return 1000; }
};

// One file for the whole run: each thread keeps a handful of its blocks.
struct Shared {
  Shared() {
    void* at = ::mmap(nullptr, kImageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    image = static_cast<uint8_t*>(at);
    (void)file.SetFileAddr(image, kImageSize);
  }
  Stamps stamps;
  CMemoryBTreeFile file{MemoryIndexFileServices{&stamps, nullptr, nullptr, nullptr}};
  uint8_t* image = nullptr;
};

Shared& TheFile() {
  static Shared* shared = new Shared();
  return *shared;
}

void BM_BTreeAllocFreePair(benchmark::State& state) {
  CMemoryBTreeFile& file = TheFile().file;
  IndexFileContext context;
  context.stamp = 2000;
  for (auto _ : state) {
    uint32_t block = 0;
    uint64_t entry = 0;
    if (file.AllocBlock(context, nullptr, 1, &block, &entry, kBTreeNodeSize, kBTreeNodeKind) != kOk) {
      state.SkipWithError("AllocBlock failed");
      break;
    }
    benchmark::DoNotOptimize(block);
    (void)file.FreeBlock(context, block, 0);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BTreeAllocFreePair)->Threads(1)->Threads(8)->UseRealTime();

// The baseline: block numbers on a vector, the block's bytes zeroed as
// AllocBlock's fresh header does; the mutex only with more than one thread.
struct FreeList {
  std::mutex mutex;
  std::vector<uint32_t> free;
  std::vector<uint8_t> bytes;
  FreeList() : bytes(size_t{64} * kBTreeNodeSize) {
    for (uint32_t n = 0; n < 64; ++n) free.push_back(n);
  }
};

void BM_VectorFreeListPair(benchmark::State& state) {
  static FreeList* list = new FreeList();
  const bool locked = state.threads() > 1;
  for (auto _ : state) {
    uint32_t block = 0;
    {
      std::unique_lock<std::mutex> hold(list->mutex, std::defer_lock);
      if (locked) hold.lock();
      block = list->free.back();
      list->free.pop_back();
    }
    std::memset(list->bytes.data() + size_t{block} * kBTreeNodeSize, 0, kBTreeNodeSize);
    benchmark::DoNotOptimize(block);
    {
      std::unique_lock<std::mutex> hold(list->mutex, std::defer_lock);
      if (locked) hold.lock();
      list->free.push_back(block);
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VectorFreeListPair)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
