#pragma once
// A cached index file on a real buffer cache: the region comes from the
// helper process, the file's header chain is built in its free blocks
// before the cache starts, and the file is opened over the cache with
// fakes for growth, the change lists' release, the dictionary, the flush
// queue and the lock stamps. The cache asks this file about its blocks.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "core/maps/map_data_modify.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/index/cache_index_file.h"
#include "server/storage/tests/support/buffer_cache_fixture.h"
#include "server/storage/tests/support/cached_file_region.h"
#include "server/system/sessions/index_lock.h"

namespace trelun::storage::testing {

inline constexpr uint8_t kIndexFileNumber = 9;
inline constexpr int64_t kIndexFileSize = 67108864;

// The buffer cache's questions go to the index file.
struct IndexFileRouter final : ICachedFiles {
  CCacheIndexFile* file = nullptr;
  CachedFileStanding Standing(uint8_t, uint8_t* kind) override {
    *kind = kCachedIndexFileKind;
    return CachedFileStanding::kOpen;
  }
  int32_t ReleaseCachedBlock(uint8_t, uint32_t block, CacheBlockEntry* entry, uint16_t pins) override {
    return file == nullptr ? kCacheInUse : file->ReleaseCachedBlock(block, entry, pins);
  }
  int32_t AttachCacheBlock(uint8_t, uint32_t block, CacheBlockEntry* entry, uint8_t* image,
                           CachedBlockDescriptor** descriptor) override {
    return file == nullptr ? kAttachedBefore : file->AttachCacheBlock(block, entry, image, descriptor);
  }
  void QueueBlockFlush(SessionTransaction*, uint8_t, uint32_t, int64_t) override {}
  void RequeueBlockFlush(SessionTransaction*, uint8_t, uint32_t) override {}
};

// File growth: answers `result`; 0 extends the header's file size. System
// blocks come from the cache unless refused.
struct FakeIndexSpace final : ICachedFileSpace {
  CBufferCacheManage* cache = nullptr;
  formats::CachedFileHeader* header = nullptr;
  std::vector<int64_t> asked;
  int32_t result = kOk;
  bool refuse_blocks = false;
  int32_t pauses = 0;
  std::function<void()> on_pause;  // what another session does meanwhile
  int32_t TryAlterFileSize(uint8_t, int64_t new_size) override {
    asked.push_back(new_size);
    if (result == kOk && header != nullptr) header->FileSize = new_size;
    return result;
  }
  int32_t AllocSystemBlock(uint32_t* block) override {
    if (refuse_blocks) return kOutOfMemory;
    return cache->AllocCacheFileBlock(nullptr, block);
  }
  void FreeSystemBlock(uint32_t block) override { cache->FreeFileBlock(nullptr, block); }
  void PauseBeforeRetry() override {
    ++pauses;
    if (on_pause) on_pause();
  }
};

struct ClearingRelease final : IModifiedBlockRelease {
  void ReleaseModifiedFiles(CMapDataModify& list) override { list.Clear(); }
};

struct FakeDescriptors final : IIndexDescriptors {
  std::map<int32_t, IndexInfo*> by_id;
  ~FakeDescriptors() override {
    for (auto& [id, index] : by_id) DestroyIndexInfo(index);
  }
  IndexInfo* Add(int32_t id) {
    IndexInfo* index = NewIndexInfo();
    index->m_nIndexID = id;
    by_id[id] = index;
    return index;
  }
  IndexInfo* FindIndex(int32_t id) override {
    auto it = by_id.find(id);
    return it == by_id.end() ? nullptr : it->second;
  }
  std::vector<int32_t> dropped;  // in the order asked
  int32_t DropIndex(SessionTransaction*, int32_t id, int64_t) override {
    dropped.push_back(id);
    auto it = by_id.find(id);
    if (it == by_id.end()) return kIndexIdInvalid;
    DestroyIndexInfo(it->second);
    by_id.erase(it);
    return kOk;
  }
};

struct FakeIndexFlush final : IIndexFlushQueue {
  std::mutex mutex;
  std::vector<uint32_t> queued;
  std::set<uint8_t> header_work;
  int32_t QueueIndexBlock(uint8_t, uint32_t block, int32_t, int64_t, int64_t, int64_t, int64_t, uint8_t) override {
    std::lock_guard<std::mutex> lock(mutex);
    queued.push_back(block);
    return kOk;
  }
  void SetHeaderWork(uint8_t file_number) override {
    std::lock_guard<std::mutex> lock(mutex);
    header_work.insert(file_number);
  }
  bool HasHeaderWork(uint8_t file_number) {
    std::lock_guard<std::mutex> lock(mutex);
    return header_work.count(file_number) != 0;
  }
};

// Which transactions still run, and the cluster node state.
struct FakeLockStamps final : IIndexLockStamps {
  std::mutex mutex;
  std::set<int64_t> finished;
  std::atomic<uint8_t> node_state{0};
  bool TransactionRunning(int64_t stamp) override {
    std::lock_guard<std::mutex> lock(mutex);
    return finished.count(stamp) == 0;
  }
  std::atomic<int64_t> bound{0};  // every transaction below it has ended
  int64_t VisibilityBound() override { return bound.load(); }
  uint8_t NodeState() override { return node_state.load(); }
};

class CachedIndexRig : public BufferCacheRig {
 public:
  // The region, a file of `extensions` extension headers and one Map
  // block, the cache, and the file object (not yet opened).
  void Build(int32_t extensions = 0, int32_t megabytes = 32) {
    ASSERT_TRUE(StartRegion(megabytes));
    MapHeader();
    region = formats::CacheRegionView(static_cast<std::byte*>(view.data()), view.size());
    built = MakeCachedFile(region, kIndexFileNumber, formats::kCachedIndexFileKind, extensions, 1, 10, kIndexFileSize);
    header = reinterpret_cast<formats::CachedFileHeader*>(built.header);
    BufferCacheSettings settings = Settings();
    settings.files = cache_files != nullptr ? cache_files : &router;
    cache = std::make_unique<CBufferCacheManage>(settings);
    ASSERT_EQ(cache->Init(), kOk);
    // From here on the test reads the region through the cache's mapping,
    // the addresses the file hands out.
    const formats::CacheRegionView& mapped = cache->region();
    const auto at = [&](std::byte* address) { return mapped.base() + (address - region.base()); };
    built.header = at(built.header);
    header = reinterpret_cast<formats::CachedFileHeader*>(built.header);
    region = mapped;
    space.cache = cache.get();
    space.header = header;
    sessions.Add(session);
    file = std::make_unique<CCacheIndexFile>(Services());
    router.file = file.get();
  }
  // What a file object of the rig is made with.
  CacheIndexFileServices Services() {
    CacheIndexFileServices services;
    services.cache = cache.get();
    services.space = &space;
    services.release = &release;
    services.descriptors = &descriptors;
    services.flush = &flush_queue;
    services.locks.clock = &clock;
    services.locks.stamps = &stamps;
    services.reclaim = reclaim_steps;
    services.keys = key_services;
    return services;
  }
  void Open() { ASSERT_EQ(file->Open(kIndexFileNumber), kOk); }
  void BuildAndOpen(int32_t extensions = 0) {
    Build(extensions);
    if (::testing::Test::HasFatalFailure()) return;
    Open();
  }
  IndexFileContext Context(int64_t stamp = 100) {
    IndexFileContext context;
    context.session = session.get();
    context.stamp = stamp;
    context.modified = &modified;
    return context;
  }
  // Allocates one block for `index_id` and lets go of its pin.
  uint32_t Alloc(uint32_t index_id, uint8_t mode = kAllocRootOrMeta, int32_t* rc = nullptr) {
    CacheBlockGuard guard(cache.get());
    uint32_t block = 0;
    uint64_t block64 = 0;
    const int32_t code = file->AllocBlock(Context(), &guard, index_id, &block, &block64, kIndexBlockSize, mode);
    if (rc != nullptr) *rc = code;
    (void)guard.Release(session.get());
    return code == kOk ? block : 0;
  }
  formats::FileMapBlock* MapAt(int64_t offset) const {
    return reinterpret_cast<formats::FileMapBlock*>(region.CacheBlockAt(offset));
  }
  formats::MapEntry* EntryOf(uint32_t block) const {
    std::byte* map = region.FindMapBlock(built.header, block);
    if (map == nullptr) return nullptr;
    const formats::MapPlace place = formats::MapPlaceOf(block);
    return reinterpret_cast<formats::MapEntry*>(map + formats::kMapEntriesOffset) + place.entry;
  }
  uint32_t FreeHead() const {
    uint32_t head = 0;
    std::memcpy(&head, built.header + formats::kFreeChainHeadsOffset, sizeof head);
    return head;
  }

  // Members in the order they must be torn down (last first).
  formats::CacheRegionView region;
  BuiltFile built;
  formats::CachedFileHeader* header = nullptr;
  IndexFileRouter router;
  ICachedFiles* cache_files = nullptr;  // who answers the cache's questions; null: the router
  IKeyStorageReclaim* reclaim_steps = nullptr;  // the key storage's reclaim steps
  IIndexKeyServices* key_services = nullptr;     // the index lock and waits of key operations
  FakeIndexSpace space;
  ClearingRelease release;
  FakeDescriptors descriptors;
  FakeIndexFlush flush_queue;
  FakeLockStamps stamps;
  TestSession session{1};
  CMapDataModify modified;
  std::unique_ptr<CBufferCacheManage> cache;
  std::unique_ptr<CCacheIndexFile> file;
};

class CachedIndexFixture : public ::testing::Test, public CachedIndexRig {
 protected:
  void TearDown() override {
    router.file = nullptr;
    file.reset();
    if (cache) cache->Close();
    cache.reset();
  }
};

}  // namespace trelun::storage::testing
