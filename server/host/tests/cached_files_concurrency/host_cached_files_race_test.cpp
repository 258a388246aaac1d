// The buffer cache asks the host's file table about a block while it holds
// its own locks (a victim's line lock under the allocation lock); the file
// commands hold the file registry's lock while they call into the cache (a
// file's system blocks are made and given back under it). The table finds
// an open index file without the registry's lock, so the two orders never
// meet: ThreadSanitizer reports a lock-order inversion otherwise.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/locks/session_lock_guard.h"
#include "server/host/cached_index_opener.h"
#include "server/host/host_cached_files.h"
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
  const IndexFileContext context = Context();
  const uint32_t first = AllocSettled(100, context);
  ASSERT_NE(first, 0u);
  CIndexBlock* oldest = file->GetBlockObject(first);
  ASSERT_NE(oldest, nullptr);
  const int32_t bound = 4 * static_cast<int32_t>(cache->region().size() / formats::kCacheBlockSize);
  int32_t made = 1;
  while (oldest->DataAddress() != nullptr && made < bound) {
    if (AllocSettled(100, context) == 0) break;
    ++made;
  }
  // Both sides ran at once for a while.
  while (registry_rounds.load(std::memory_order_relaxed) == 0) std::this_thread::yield();
  done.store(true, std::memory_order_release);
  commands.join();
  EXPECT_EQ(oldest->DataAddress(), nullptr) << "the oldest copy was never let go after " << made << " blocks";
  EXPECT_EQ(file->GetBlockOwner(first), 100u);
}

}  // namespace
}  // namespace trelun::storage::testing
