// Key maintenance through a memory B-tree file: InsertIndex of 1,000,000
// (INT, DataID) keys in random order, each call taking the index lock,
// finding the root and building the numeric key class, with 1 thread and
// with 8 (8 indexes of one file, one per thread; or 8 sessions on one
// index, which take turns under its exclusive lock). Baselines in the same
// run: the table B-tree's insert on its stand-in file (one tree per
// thread), absl::btree_map (the fair one: a B-tree in memory, no locks, no
// stored format) and std::map, one per thread, or one under a mutex for
// the 8 sessions on one index. And the key text storage: InsertMetaKey of
// 1,000,000 40-byte texts against appending them to a reserved
// std::vector<std::string>.
#include <absl/container/btree_map.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/values/cell/fresh_cells.h"
#include "server/storage/btree/testing/tree_harness.h"
#include "server/storage/index/index_key_services.h"
#include "server/storage/tests/support/memory_btree_rig.h"

namespace {

using trelun::IndexFileContext;
using trelun::IndexInfo;
using trelun::IndexSearchState;
using trelun::testing::IntKey;

constexpr int64_t kKeys = 1'000'000;
constexpr int kMostThreads = 8;
constexpr size_t kImageSize = size_t{768} << 20;
constexpr uint32_t kFirstIndex = 100;

const std::vector<IntKey>& Keys() {
  static const std::vector<IntKey> keys = [] {
    std::mt19937 random(42);
    std::vector<IntKey> all;
    all.reserve(kKeys);
    for (int64_t i = 0; i < kKeys; ++i) all.push_back({static_cast<int32_t>(random() % 1000000000), i + 1});
    return all;
  }();
  return keys;
}

// The index lock as a reader-writer lock per index, and nothing else: the
// least a server can do for these calls.
class LeanKeyServices final : public trelun::IIndexKeyServices {
 public:
  int32_t LockIndex(const IndexFileContext&, IndexInfo* index, uint8_t mode, uint32_t) override {
    std::shared_mutex& lock = locks_[Slot(index)];
    if (mode == trelun::kIndexExclusive) {
      lock.lock();
    } else {
      lock.lock_shared();
    }
    return trelun::kOk;
  }
  void UnlockIndex(const IndexFileContext&, IndexInfo* index, uint8_t mode) override {
    std::shared_mutex& lock = locks_[Slot(index)];
    if (mode == trelun::kIndexExclusive) {
      lock.unlock();
    } else {
      lock.unlock_shared();
    }
  }
  int32_t WaitTransactionEnd(const IndexFileContext&, int64_t) override { return trelun::kOk; }
  trelun::TreeContext TreeStamps(const IndexFileContext& context) override {
    trelun::TreeContext stamps;
    stamps.transaction_stamp = context.stamp;
    stamps.snapshot_stamp = context.stamp;
    stamps.oldest_active_stamp = 1;
    return stamps;
  }
  trelun::KeyUniqueCheck UniqueCheck(const IndexFileContext&, IndexInfo*) override { return {}; }

 private:
  static size_t Slot(const IndexInfo* index) { return static_cast<size_t>(index->m_nIndexID) % kMostThreads; }
  std::shared_mutex locks_[kMostThreads];
};

// One memory B-tree file with kMostThreads integer indexes.
struct KeyFile {
  KeyFile() : image(kImageSize) {
    trelun::MemoryIndexFileServices services = fakes.services();
    services.keys = &keys;
    file = std::make_unique<trelun::CMemoryBTreeFile>(services);
    opened = image.base() == nullptr ? trelun::kOutOfMemory : file->SetFileAddr(image.base(), image.size());
    for (int i = 0; i < kMostThreads && opened == trelun::kOk; ++i) {
      IndexInfo& index = indexes[i];
      trelun::storage::testing::DescribeIntKeyIndex(index, static_cast<int32_t>(kFirstIndex + i), 11);
      index.m_nKeyFields[0] = 1;
      fakes.descriptors.by_id[index.m_nIndexID] = &index;
      const uint8_t types[] = {index.m_nKeyType[0], index.m_nKeyType[1]};
      opened = file->AddIndexEntry(trelun::storage::testing::StampContext(10), kFirstIndex + i, 2, types);
      if (opened == trelun::kOk) file->BindIndexInfo(&index);
    }
  }
  trelun::storage::testing::ZeroImage image;
  trelun::storage::testing::BTreeFakes fakes;
  LeanKeyServices keys;
  IndexInfo indexes[kMostThreads]{};
  std::unique_ptr<trelun::CMemoryBTreeFile> file;
  int32_t opened = trelun::kOk;
};

std::unique_ptr<KeyFile> shared_file;

// Argument: 0 one index per thread, 1 every thread on one index. Each
// thread inserts every (threads)th key.
void BM_FileInsertIndex(benchmark::State& state) {
  const bool one_index = state.range(0) != 0;
  const std::vector<IntKey>& keys = Keys();
  // Made before the threads meet at the start of the timed loop.
  if (state.thread_index() == 0) shared_file = std::make_unique<KeyFile>();
  for (auto _ : state) {
    if (shared_file->opened != trelun::kOk) {
      state.SkipWithError("open failed");
      break;
    }
    IndexInfo& index = shared_file->indexes[one_index ? 0 : state.thread_index()];
    const IndexFileContext context = trelun::storage::testing::StampContext(1000 + state.thread_index());
    IndexSearchState request;
    request.index = &index;
    request.index_id = static_cast<uint32_t>(index.m_nIndexID);
    request.key_kind = 11;
    request.part_count = 1;
    request.parts[0].value_type = static_cast<uint8_t>(trelun::ValueType::Int);
    for (size_t i = state.thread_index(); i < keys.size(); i += state.threads()) {
      request.parts[0].low = trelun::IntCell(keys[i].first);
      request.data_id = static_cast<trelun::DataID>(keys[i].second);
      if (shared_file->file->InsertIndex(context, request) != trelun::kOk) {
        state.SkipWithError("insert failed");
        break;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kKeys / state.threads());
  if (state.thread_index() == 0) shared_file.reset();
}

// The table B-tree's insert, one tree per thread on its stand-in file.
void BM_TableTreeInsert(benchmark::State& state) {
  const std::vector<IntKey>& keys = Keys();
  auto tree = std::make_unique<trelun::testing::TreeHarness>(0, 11, 1u << 18);
  for (auto _ : state) {
    for (size_t i = state.thread_index(); i < keys.size(); i += state.threads()) {
      if (tree->Insert(keys[i].first, keys[i].second) != trelun::kOk) {
        state.SkipWithError("insert failed");
        break;
      }
    }
    benchmark::DoNotOptimize(tree.get());
  }
  state.SetItemsProcessed(state.iterations() * kKeys / state.threads());
}

std::mutex shared_map_lock;
void* shared_map = nullptr;

// Argument: 0 one map per thread, 1 one map under a mutex.
template <typename Map>
void MapInsert(benchmark::State& state) {
  const bool one_map = state.range(0) != 0;
  const std::vector<IntKey>& keys = Keys();
  if (state.thread_index() == 0 && one_map) shared_map = new Map;
  Map own;
  for (auto _ : state) {
    Map& map = one_map ? *static_cast<Map*>(shared_map) : own;
    for (size_t i = state.thread_index(); i < keys.size(); i += state.threads()) {
      if (one_map) {
        std::lock_guard<std::mutex> lock(shared_map_lock);
        map.emplace(keys[i], keys[i].second);
      } else {
        map.emplace(keys[i], keys[i].second);
      }
    }
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * kKeys / state.threads());
  if (state.thread_index() == 0 && one_map) {
    delete static_cast<Map*>(shared_map);
    shared_map = nullptr;
  }
}
void BM_AbslInsert(benchmark::State& state) { MapInsert<absl::btree_map<IntKey, int64_t>>(state); }
void BM_MapInsert(benchmark::State& state) { MapInsert<std::map<IntKey, int64_t>>(state); }

// Copies the 40 bytes of each text into its place.
struct CopiedTexts final : trelun::IMemoryKeyTexts {
  int32_t WriteText(uint8_t* address, int32_t length, int64_t, const IndexSearchState& state) override {
    std::memcpy(address, state.parts[0].high.Text(), static_cast<size_t>(length));
    return trelun::kOk;
  }
  int32_t ReclaimPending(trelun::CMemoryBTreeFile&, const IndexFileContext&, const IndexSearchState&) override {
    return trelun::kOk;
  }
};

constexpr int32_t kTextBytes = 40;

const std::vector<std::string>& Texts() {
  static const std::vector<std::string> texts = [] {
    std::mt19937 random(5);
    std::vector<std::string> all(kKeys, std::string(kTextBytes, ' '));
    for (std::string& text : all) {
      for (char& c : text) c = static_cast<char>('a' + random() % 26);
    }
    return all;
  }();
  return texts;
}

void BM_InsertMetaKey(benchmark::State& state) {
  const std::vector<std::string>& texts = Texts();
  for (auto _ : state) {
    state.PauseTiming();
    auto key_file = std::make_unique<KeyFile>();
    IndexInfo& index = key_file->indexes[0];
    index.m_nIndexType = 18;
    const IndexFileContext context = trelun::storage::testing::StampContext(2000);
    const int32_t made = key_file->opened != trelun::kOk
                             ? key_file->opened
                             : key_file->file->InitIndexStorage(context, static_cast<uint32_t>(index.m_nIndexID), 18);
    CopiedTexts writer;
    state.ResumeTiming();
    if (made != trelun::kOk) {
      state.SkipWithError("storage failed");
      break;
    }
    IndexSearchState request;
    request.index = &index;
    request.key_kind = 18;
    request.part_count = 1;
    for (const std::string& text : texts) {
      request.parts[0].high = trelun::BytesCell(trelun::ValueType::Varchar, text.data(), kTextBytes);
      request.stored_key = kTextBytes;
      if (key_file->file->InsertMetaKey(context, writer, request) != trelun::kOk) {
        state.SkipWithError("insert failed");
        break;
      }
    }
    benchmark::DoNotOptimize(request.stored_key);
    state.PauseTiming();
    key_file.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_VectorAppend(benchmark::State& state) {
  const std::vector<std::string>& texts = Texts();
  for (auto _ : state) {
    std::vector<std::string> stored;
    stored.reserve(kKeys);
    for (const std::string& text : texts) stored.emplace_back(text.data(), kTextBytes);
    benchmark::DoNotOptimize(stored.data());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

#define RUN ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime()

BENCHMARK(BM_FileInsertIndex)->Arg(0) RUN->Threads(1)->Threads(8);
BENCHMARK(BM_FileInsertIndex)->Arg(1) RUN->Threads(8);
BENCHMARK(BM_TableTreeInsert) RUN->Threads(1)->Threads(8);
BENCHMARK(BM_AbslInsert)->Arg(0) RUN->Threads(1)->Threads(8);
BENCHMARK(BM_AbslInsert)->Arg(1) RUN->Threads(8);
BENCHMARK(BM_MapInsert)->Arg(0) RUN->Threads(1)->Threads(8);
BENCHMARK(BM_MapInsert)->Arg(1) RUN->Threads(8);
BENCHMARK(BM_InsertMetaKey) RUN;
BENCHMARK(BM_VectorAppend) RUN;

}  // namespace

BENCHMARK_MAIN();
