// The cached index file's block services against the plain alternatives,
// in one run: ConvertBlockNotoAddr of a resident block (its pin and
// release) against an unordered_map lookup of the block's address, an
// AllocBlock/FreeBlock pair (a free block reused, a fresh cache copy with
// its header, the copy dropped again) against a free list in a vector, and
// key inserts into a unique and a plain (INT, BIGINT) index against
// std::set::insert of the same keys, range scans over 1,000,000 keys at 1 %
// and 100 % of the range against iterating a std::map from lower_bound,
// and EstimateKeyRange with a hit and a miss of the estimate cache.
// The region is formatted by the persistence service's code in-process and
// the index file's header chain is built in it before the cache starts.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <climits>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <shared_mutex>
#include <string>
#include <utility>
#include <unordered_map>
#include <vector>

#include "formats/byte_layout_field.h"
#include "formats/cached_file.h"
#include "platform/paths.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "core/values/cell/fresh_cells.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/index/cache_index_file.h"
#include "server/storage/index/index_key_services.h"
#include "server/storage/index/tree_key_call.h"
#include "server/system/timestamps/lock_queue.h"
#include "storage_service/cache/cache_storage.h"

namespace {

using namespace trelun;

constexpr uint8_t kFile = 9;
constexpr uint32_t kIndex = 5;
constexpr uint32_t kResidentBlocks = 64;

struct Router final : ICachedFiles {
  CCacheIndexFile* file = nullptr;
  CachedFileStanding Standing(uint8_t, uint8_t* kind) override {
    *kind = kCachedIndexFileKind;
    return CachedFileStanding::kOpen;
  }
  int32_t ReleaseCachedBlock(uint8_t, uint32_t block, CacheBlockEntry* entry, uint16_t pins) override {
    return file->ReleaseCachedBlock(block, entry, pins);
  }
  int32_t AttachCacheBlock(uint8_t, uint32_t, CacheBlockEntry*, uint8_t*, CachedBlockDescriptor**) override {
    return kAttachedBefore;
  }
  void QueueBlockFlush(SessionTransaction*, uint8_t, uint32_t, int64_t) override {}
  void RequeueBlockFlush(SessionTransaction*, uint8_t, uint32_t) override {}
};

struct NoFlush final : IFlushPipeline {
  void WakeFlushCollectors() override {}
  int32_t PipelineLength(uint8_t) override { return 0; }
  bool IsBlockFlushPending(uint8_t, uint8_t, uint32_t) override { return false; }
  void CancelBlockFlush(uint8_t, uint8_t, uint32_t, int64_t) override {}
  void MoveBlockFlush(uint8_t, uint8_t, uint32_t, int64_t, int64_t) override {}
  void FlushAll() override {}
};

// A fresh index file of one Map block in the region's free blocks.
bool BuildIndexFile(const formats::CacheRegionView& region) {
  uint32_t head = 0;
  uint32_t map = 0;
  if (region.TakeFreeBlock(&head) != 0 || region.TakeFreeBlock(&map) != 0) return false;
  *region.NextBlockEntry(head) = map;
  *region.NextBlockEntry(map) = 0;
  std::byte* header = region.BlockAt(head);
  std::byte* first = region.BlockAt(map);
  std::memset(header, 0, formats::kCachedFileUnit);
  std::memset(first, 0, formats::kCachedFileUnit);
  using formats::CachedFileHeader;
  std::memcpy(header, formats::kCachedIndexFileTag, 4);
  BYTE_LAYOUT_STORE(header, CachedFileHeader, FileNumber, kFile);
  BYTE_LAYOUT_STORE(header, CachedFileHeader, FileType, uint8_t{11});
  BYTE_LAYOUT_STORE(header, CachedFileHeader, MaxObjectCount, formats::kIndexHeaderCapacity);
  BYTE_LAYOUT_STORE(header, CachedFileHeader, FileSize, int64_t{1} << 30);
  BYTE_LAYOUT_STORE(header, CachedFileHeader, BlockSize, formats::kCachedFileUnit);
  BYTE_LAYOUT_STORE(header, CachedFileHeader, MapBlockSize, formats::kCachedFileUnit);
  BYTE_LAYOUT_STORE(header, CachedFileHeader, EntriesPerMapBlock, formats::kMapEntriesPerBlock);
  BYTE_LAYOUT_STORE(header, CachedFileHeader, DirectoryCapacity, static_cast<uint16_t>(formats::kIndexHeaderCapacity));
  BYTE_LAYOUT_STORE(header, CachedFileHeader, NextBlockNumber, 1);
  BYTE_LAYOUT_STORE(header, CachedFileHeader, UsedEnd, int64_t{2} * formats::kCachedFileUnit);
  BYTE_LAYOUT_STORE(header, CachedFileHeader, NextHeaderCacheOffset, int64_t{map} * formats::kCacheBlockSize);
  std::memcpy(first, formats::kMapBlockTag, 4);
  BYTE_LAYOUT_STORE(first, formats::FileMapBlock, MapBlockNumber, 1);
  region.header()->FileHeadBlock[kFile] = head;
  return true;
}

// The index lock as a shared mutex; no row ever decides a uniqueness check
// (every key is distinct), no transaction is waited for.
struct BenchKeyServices final : IIndexKeyServices, IUniqueRowTest {
  std::shared_mutex lock;
  int32_t LockIndex(const IndexFileContext&, IndexInfo*, uint8_t mode, uint32_t) override {
    if (mode == kIndexExclusive) {
      lock.lock();
    } else {
      lock.lock_shared();
    }
    return 0;
  }
  void UnlockIndex(const IndexFileContext&, IndexInfo*, uint8_t mode) override {
    if (mode == kIndexExclusive) {
      lock.unlock();
    } else {
      lock.unlock_shared();
    }
  }
  int32_t WaitTransactionEnd(const IndexFileContext&, int64_t) override { return 0; }
  TreeContext TreeStamps(const IndexFileContext& context) override {
    return TreeContext{context.stamp, context.stamp, 1};
  }
  KeyUniqueCheck UniqueCheck(const IndexFileContext&, IndexInfo*) override {
    KeyUniqueCheck check;
    check.rows = this;
    return check;
  }
  int32_t CheckUnique(int64_t, uint8_t, bool* duplicate, int64_t* wait_stamp) override {
    *duplicate = true;
    *wait_stamp = 0;
    return 0;
  }
};

struct Stand {
  std::string home;
  storage_service::CTrelunCacheStorage storage;
  CLockQueueManage queues;
  Router router;
  NoFlush flush;
  CoreSessionContext core;
  SessionTransaction session;
  std::unique_ptr<CBufferCacheManage> cache;
  std::unique_ptr<CCacheIndexFile> file;
  std::unordered_map<uint32_t, uint8_t*> map;
  BenchKeyServices keys;

  bool Start() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trelun-bench-cindex-XXXXXX").string();
    home = mkdtemp(pattern.data());
    setenv("TRELUN_HOME", home.c_str(), 1);
    storage_service::CacheStorageSettings settings;
    settings.region_name = "Global\\CacheIndexBench";
    settings.cache_megabytes = 256;
    settings.lru_percent = 80;
    settings.server_attached = [] { return false; };
    if (storage.Initialize(settings) != 0 || !BuildIndexFile(storage.region())) return false;
    std::atomic_ref<uint8_t>(storage.header()->LoadState).store(0, std::memory_order_release);
    session.core = &core;
    session.session_id = 1;
    core.load_wait.event = &session.wake_event;
    core.load_wait.session_id = 1;
    BufferCacheSettings cache_settings;
    cache_settings.region_name = settings.region_name;
    cache_settings.queues = &queues;
    cache_settings.files = &router;
    cache_settings.flush = &flush;
    cache = std::make_unique<CBufferCacheManage>(cache_settings);
    if (cache->Init() != 0) return false;
    CacheIndexFileServices services;
    services.cache = cache.get();
    services.keys = &keys;
    file = std::make_unique<CCacheIndexFile>(services);
    router.file = file.get();
    if (file->Open(kFile) != 0) return false;
    for (uint32_t n = 1; n <= kResidentBlocks; ++n) {
      CacheBlockGuard guard(cache.get());
      uint32_t block = 0;
      uint64_t block64 = 0;
      if (file->AllocBlock(Context(), &guard, kIndex, &block, &block64, kIndexBlockSize, kAllocRootOrMeta) != 0) {
        return false;
      }
      map.emplace(block, file->GetBlockObject(block)->DataAddress());
      (void)guard.Release(&session);
    }
    return true;
  }
  IndexFileContext Context() {
    IndexFileContext context;
    context.session = &session;
    context.stamp = 100;
    return context;
  }
  void Stop() {
    router.file = nullptr;
    file.reset();
    if (cache) cache->Close();
    cache.reset();
    storage.Release();
    std::error_code ignored;
    std::filesystem::remove_all(platform::InstanceObjectFolder(), ignored);
    std::filesystem::remove_all(home, ignored);
  }
};

Stand* stand = nullptr;

void BM_ConvertResidentBlock(benchmark::State& state) {
  const IndexFileContext context = stand->Context();
  uint32_t i = 0;
  for (auto _ : state) {
    CacheBlockGuard guard(stand->cache.get());
    uint8_t* data = stand->file->ConvertBlockNotoAddr(context, &guard, 1 + (i++ % kResidentBlocks), kLoadModeBySize);
    benchmark::DoNotOptimize(data);
    (void)guard.Release(context.session);
  }
}
BENCHMARK(BM_ConvertResidentBlock);

void BM_UnorderedMapLookup(benchmark::State& state) {
  uint32_t i = 0;
  for (auto _ : state) {
    auto it = stand->map.find(1 + (i++ % kResidentBlocks));
    benchmark::DoNotOptimize(it->second);
  }
}
BENCHMARK(BM_UnorderedMapLookup);

void BM_AllocFreePair(benchmark::State& state) {
  const IndexFileContext context = stand->Context();
  for (auto _ : state) {
    CacheBlockGuard guard(stand->cache.get());
    uint32_t block = 0;
    uint64_t block64 = 0;
    if (stand->file->AllocBlock(context, &guard, kIndex, &block, &block64, kIndexBlockSize, kAllocRootOrMeta) != 0) {
      state.SkipWithError("allocation failed");
      return;
    }
    (void)guard.Release(context.session);
    (void)stand->file->FreeBlock(context, block, 0);
  }
}
BENCHMARK(BM_AllocFreePair);

void BM_VectorFreeListPair(benchmark::State& state) {
  std::vector<uint32_t> free_list(64);
  for (uint32_t i = 0; i < free_list.size(); ++i) free_list[i] = i + 1;
  for (auto _ : state) {
    const uint32_t block = free_list.back();
    free_list.pop_back();
    benchmark::DoNotOptimize(block);
    free_list.push_back(block);
  }
}
BENCHMARK(BM_VectorFreeListPair);

constexpr int32_t kInsertedKeys = 1000000;
constexpr uint32_t kFirstKeyIndex = 100;

// The (INT, BIGINT) key of insert i, in a scattered order.
std::pair<int32_t, int64_t> InsertedKey(int32_t i) {
  const auto scattered = static_cast<int32_t>((static_cast<int64_t>(i) * 7919) % kInsertedKeys);
  return {scattered, int64_t{scattered} * 3};
}

// Every iteration fills a fresh index with kInsertedKeys keys, then drops
// its blocks (not timed).
void InsertKeys(benchmark::State& state, bool unique) {
  const IndexFileContext context = stand->Context();
  const uint8_t types[] = {1, 2, 2};  // INT, BIGINT, the DataID
  IndexInfo* index = NewIndexInfo();
  index->m_nKeyPartNum = 3;
  index->m_nKeyFields[0] = 1;
  index->m_nKeyFields[1] = 2;
  for (int j = 0; j < 3; ++j) index->m_nKeyType[j] = types[j];
  uint32_t id = kFirstKeyIndex + (unique ? 0 : 1);
  for (auto _ : state) {
    state.PauseTiming();
    index->m_nIndexID = static_cast<int32_t>(id);
    if (stand->file->AddIndexEntry(context, id, 3, types) != 0) {
      state.SkipWithError("no directory entry");
      break;
    }
    state.ResumeTiming();
    IndexSearchState key;
    key.index_id = id;
    key.key_kind = 11;
    key.unique = unique ? 1 : 0;
    key.index = index;
    key.part_count = 2;
    key.parts[0].value_type = 1;
    key.parts[1].value_type = 2;
    for (int32_t i = 0; i < kInsertedKeys; ++i) {
      const auto [a, b] = InsertedKey(i);
      key.parts[0].low = IntCell(a);
      key.parts[1].low = BigintCell(b);
      key.data_id = static_cast<DataID>(i + 1);
      if (stand->file->InsertIndex(context, key) != 0) {
        state.SkipWithError("insert failed");
        break;
      }
    }
    state.PauseTiming();
    (void)stand->file->DropIndexBlocks(context, id, true);
    id += 2;
    state.ResumeTiming();
  }
  DestroyIndexInfo(index);
  state.SetItemsProcessed(state.iterations() * kInsertedKeys);
}

void BM_UniqueIndexInserts(benchmark::State& state) { InsertKeys(state, true); }
BENCHMARK(BM_UniqueIndexInserts)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PlainIndexInserts(benchmark::State& state) { InsertKeys(state, false); }
BENCHMARK(BM_PlainIndexInserts)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StdSetInserts(benchmark::State& state) {
  for (auto _ : state) {
    std::set<std::pair<std::pair<int32_t, int64_t>, int64_t>> keys;
    for (int32_t i = 0; i < kInsertedKeys; ++i) keys.insert({InsertedKey(i), i + 1});
    benchmark::DoNotOptimize(keys.size());
  }
  state.SetItemsProcessed(state.iterations() * kInsertedKeys);
}
BENCHMARK(BM_StdSetInserts)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- Range scans and estimates over one index of kScanKeys keys ----

constexpr int32_t kScanKeys = 1000000;
constexpr uint32_t kScanIndex = 90;

// The (INT, BIGINT) keys i = 0 .. kScanKeys - 1 as (i, 3 i), inserted once
// in a scattered order; a std::map of the same keys beside them.
struct ScanIndex {
  IndexInfo* index = nullptr;
  std::map<std::pair<int32_t, int64_t>, int64_t> map;
  bool ready = false;

  bool Build() {
    if (ready) return true;
    const IndexFileContext context = stand->Context();
    const uint8_t types[] = {1, 2, 2};
    index = NewIndexInfo();
    index->m_nIndexID = static_cast<int32_t>(kScanIndex);
    index->m_nKeyPartNum = 3;
    index->m_nKeyFields[0] = 1;
    index->m_nKeyFields[1] = 2;
    for (int j = 0; j < 3; ++j) index->m_nKeyType[j] = types[j];
    if (stand->file->AddIndexEntry(context, kScanIndex, 3, types) != 0) return false;
    IndexSearchState key;
    key.index_id = kScanIndex;
    key.key_kind = 11;
    key.index = index;
    key.part_count = 2;
    key.parts[0].value_type = 1;
    key.parts[1].value_type = 2;
    for (int32_t i = 0; i < kScanKeys; ++i) {
      const auto v = static_cast<int32_t>((static_cast<int64_t>(i) * 7919) % kScanKeys);
      key.parts[0].low = IntCell(v);
      key.parts[1].low = BigintCell(int64_t{v} * 3);
      key.data_id = static_cast<DataID>(v + 1);
      if (stand->file->InsertIndex(context, key) != 0) return false;
      map.emplace(std::pair<int32_t, int64_t>{v, int64_t{v} * 3}, v + 1);
    }
    ready = true;
    return true;
  }
};
ScanIndex* scan_index = nullptr;

// The keys >= the start of the last `percent` of the range.
int32_t ScanStart(int64_t percent) { return static_cast<int32_t>(kScanKeys - kScanKeys / 100 * percent); }

void BM_IndexRangeScan(benchmark::State& state) {
  if (!scan_index->Build()) {
    state.SkipWithError("no index");
    return;
  }
  const IndexFileContext context = stand->Context();
  IndexSearchState call_state;
  call_state.index_id = kScanIndex;
  call_state.key_kind = 11;
  call_state.index = scan_index->index;
  uint32_t root = 0;
  (void)stand->file->GetRootBlock(&root, kScanIndex);
  KeyConditionList list;
  list.count = 1;
  list.items[0].kind = kKindGreaterEqual;
  list.items[0].low = IntCell(ScanStart(state.range(0)));
  int64_t keys = 0;
  for (auto _ : state) {
    TreeKeyCall call(*stand->file, context, call_state, root);
    if (call.PrepareColumns(call_state) != 0) {
      state.SkipWithError("columns");
      break;
    }
    KeyLockSet locks(call.block_locks(), kScanIndex, kIndexShared);
    locks.leaf_mode = kIndexShared;
    const TreeContext stamps{context.stamp, context.stamp, 1};
    RangeScan scan;
    scan.list = &list;
    CMemoryTableBTree& tree = call.tree();
    int32_t code = tree.BeginRangeScan(stamps, locks, scan);
    for (;;) {
      const uint8_t* key = nullptr;
      while (code == 0 && (code = tree.NextScanKey(stamps, scan, &key)) == 0 && key != nullptr) ++keys;
      if (code != 0 || !tree.ScanGoesOn(scan)) break;
      code = tree.NextScanLeaf(stamps, locks, scan);
    }
    if (code != 0) state.SkipWithError("scan failed");
  }
  state.SetItemsProcessed(keys);
}
BENCHMARK(BM_IndexRangeScan)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_StdMapRangeScan(benchmark::State& state) {
  if (!scan_index->Build()) {
    state.SkipWithError("no index");
    return;
  }
  int64_t keys = 0;
  for (auto _ : state) {
    int64_t sum = 0;
    for (auto it = scan_index->map.lower_bound({ScanStart(state.range(0)), INT64_MIN}); it != scan_index->map.end();
         ++it) {
      sum += it->second;
      ++keys;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(keys);
}
BENCHMARK(BM_StdMapRangeScan)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);

// EstimateKeyRange of a BETWEEN over 1 % of the keys: a hit in the
// estimate cache, and a miss (each round a new range) that searches.
void EstimateRanges(benchmark::State& state, bool hit) {
  if (!scan_index->Build()) {
    state.SkipWithError("no index");
    return;
  }
  const IndexFileContext context = stand->Context();
  KeyConditionList list;
  list.count = 1;
  list.items[0].kind = kKindBetween;
  int32_t round = 0;
  for (auto _ : state) {
    const int32_t low = hit ? 5000 : (round++ * 7919) % (kScanKeys - 10000);
    list.items[0].low = IntCell(low);
    list.items[0].high = IntCell(low + kScanKeys / 100);
    KeyEstimateRequest request;
    request.conditions = &list;
    if (stand->file->EstimateKeyRange(context, scan_index->index, 11, request) != 0) {
      state.SkipWithError("estimate failed");
      break;
    }
    benchmark::DoNotOptimize(request.second_estimate);
  }
}
void BM_EstimateKeyRangeCacheHit(benchmark::State& state) { EstimateRanges(state, true); }
BENCHMARK(BM_EstimateKeyRangeCacheHit);
void BM_EstimateKeyRangeCacheMiss(benchmark::State& state) { EstimateRanges(state, false); }
BENCHMARK(BM_EstimateKeyRangeCacheMiss);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Stand local;
  stand = &local;
  ScanIndex scans;
  scan_index = &scans;
  if (!local.Start()) {
    local.Stop();
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  if (scans.index != nullptr) DestroyIndexInfo(scans.index);
  local.Stop();
  benchmark::Shutdown();
  return 0;
}
