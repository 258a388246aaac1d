// The buffer cache asks the host's file table about a block while it holds
// its own locks (a victim's line lock under the allocation lock); the file
// commands hold the file registry's lock while they call into the cache (a
// file's system blocks are made and given back under it). The table finds
// an open index file without the registry's lock, so the two orders never
// meet. The lock pairs take their locks by tries, which ThreadSanitizer's
// lock-order check does not see: the tests show the order by state (the
// cache's callbacks finish while another thread holds the registry) and
// run both sides at once under ThreadSanitizer for the data they share.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/locks/session_lock_guard.h"
#include "platform/tests/support/wait_until.h"
#include "server/host/wiring/cached_index_opener.h"
#include "server/host/wiring/host_cached_files.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/tests/support/cached_index_rig.h"
#include "server/system/data_file_registry.h"

namespace trelun::storage::testing {
namespace {

class HostCachedFilesRace : public CachedIndexFixture {
 protected:
  void SetUp() override {
    cache_files = &host_files;
    Build(0, 32);
    if (HasFatalFailure()) return;
    Open();
    opener.KeepOpen(file.get());
    host_files.BindIndexFiles(&opener);
  }
  void TearDown() override {
    opener.ForgetFile(file.get());
    CachedIndexFixture::TearDown();
  }
  // Allocates a leaf block of `index_id` and settles it as the writer leaves a
  // saved block (not changed, not queued), so the cache may take its copy.
  uint32_t AllocSettled(uint32_t index_id, const IndexFileContext& context) {
    CacheBlockGuard guard(cache.get());
    uint32_t block = 0;
    uint64_t block64 = 0;
    if (file->AllocBlock(context, &guard, index_id, &block, &block64, kIndexBlockSize, kAllocLeaf) != kOk) {
      (void)guard.Release(context.session);
      return 0;
    }
    if (uint8_t* data = file->ConvertBlockNotoAddr(context, &guard, block, kLoadModeBySize)) {
      IndexBlockHead* head = IndexHeadOf(data);
      head->Dirty = 0;
      head->Queued = 0;
    }
    (void)guard.Release(context.session);
    return block;
  }

  // Allocates settled leaf blocks until the cache has let go of the copy
  // of the first one (or four times the cache's blocks were made): the
  // first block.
  uint32_t EvictFirstBlock(const IndexFileContext& context) {
    const uint32_t first = AllocSettled(100, context);
    CIndexBlock* oldest = first == 0 ? nullptr : file->GetBlockObject(first);
    if (oldest == nullptr) return 0;
    const int32_t bound = 4 * static_cast<int32_t>(cache->region().size() / formats::kCacheBlockSize);
    for (int32_t made = 1; oldest->DataAddress() != nullptr && made < bound; ++made) {
      if (AllocSettled(100, context) == 0) break;
    }
    return first;
  }

  HostCachedFiles host_files;
  CachedIndexFileOpener opener;
  DataFileRegistry registry;
};

TEST_F(HostCachedFilesRace, TheCacheReachesIndexFilesWhileTheRegistryIsHeld) {
  ASSERT_FALSE(HasFatalFailure());
  uint8_t kind = 0;
  EXPECT_EQ(host_files.Standing(kIndexFileNumber, &kind), CachedFileStanding::kOpen);
  EXPECT_EQ(kind, kCachedIndexFileKind);
  EXPECT_EQ(host_files.Standing(kIndexFileNumber + 1, &kind), CachedFileStanding::kNoEntry);

  std::atomic<bool> done{false};
  std::atomic<int> registry_rounds{0};
  // The file commands' side: the registry's lock, then the cache's.
  std::thread commands([&] {
    while (!done.load(std::memory_order_acquire)) {
      CSessionCriticalPtr hold(registry.lock(), nullptr);
      uint32_t block = 0;
      if (cache->AllocCacheFileBlock(nullptr, &block) == kOk) cache->FreeFileBlock(nullptr, block);
      registry_rounds.fetch_add(1, std::memory_order_relaxed);
    }
  });
  // The cache's side: more settled blocks than the cache holds, so it asks
  // the file (through the host's table) to let go of the oldest copies.
  descriptors.Add(100);
  const uint32_t first = EvictFirstBlock(Context());
  ASSERT_NE(first, 0u);
  CIndexBlock* oldest = file->GetBlockObject(first);
  // Both sides ran at once for a while.
  while (registry_rounds.load(std::memory_order_relaxed) == 0) std::this_thread::yield();
  done.store(true, std::memory_order_release);
  commands.join();
  EXPECT_EQ(oldest->DataAddress(), nullptr) << "the oldest copy was never let go";
  EXPECT_EQ(file->GetBlockOwner(first), 100u);
}

// While a file command holds the registry's lock, the cache still asks the
// index file to let go of copies and gets its answers: no callback waits
// for the registry.
TEST_F(HostCachedFilesRace, TheCachesCallbacksNeverWaitForTheRegistry) {
  ASSERT_FALSE(HasFatalFailure());
  descriptors.Add(100);
  std::atomic<uint32_t> first{0};
  std::atomic<bool> finished{false};
  TestSession other(2);
  sessions.Add(other);
  CSessionCriticalPtr hold(registry.lock(), nullptr);
  std::thread cache_side([&] {
    first = EvictFirstBlock(IndexFileContext{other.get(), 100, nullptr});
    finished = true;
  });
  EXPECT_TRUE(trelun::platform::testing::WaitUntil([&] { return finished.load(); }));
  hold.Unlock();
  cache_side.join();
  ASSERT_NE(first.load(), 0u);
  EXPECT_EQ(file->GetBlockObject(first)->DataAddress(), nullptr);
}

}  // namespace
}  // namespace trelun::storage::testing
