/*
 * Starts the persistence environment over a system file that names data file 2 and a cached table
 * file 10, with cache hooks handed in through the options. One test takes the server's part on the
 * flush ring and waits for the slot to be served. The other changes a block inside the cache
 * region and has the environment write it back. Both judge the outcome by the bytes on disk.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "formats/cached_file.h"
#include "formats/flush_event_names.h"
#include "platform/clock.h"
#include "platform/named_event.h"
#include "storage_service/cache_service_threads.h"
#include "storage_service/tests/persistence/persistence_fixture.h"
#include "storage_service/tests/support/cached_file_image.h"

namespace trelun::storage_service::testing {
namespace {

// 160 MiB, which is 167772160 bytes and still fits an int before the conversion.
constexpr int64_t kCachedFileSize = 160 * 1048576;

// The environment with the cache's threads, over a cached table file
// written as at a clean stop.
class CacheService : public PersistenceTest {
 protected:
  void SetUp() override {
    PersistenceTest::SetUp();
    // The image is kept in the fixture because its positions tell the tests where a block lies in
    // the file.
    image = BuildCachedFileImage(formats::kCachedDataFileKind, 10, kCachedFileSize, {{1}, {2}});
    FileRecordSpec cached;
    cached.number = 10;
    cached.type = 10;
    cached.path = DataPath(10);
    cached.size = kCachedFileSize;
    WriteImage(cached.path, image);
    WriteSystemFile({DataFile(2, {"alpha"}), cached});
    PersistenceOptions options;
    options.cache_hooks = &hooks;
    ASSERT_TRUE(Start(std::move(options)));
  }
  // The environment holds a pointer to hooks, so it is taken down before the hooks' threads are
  // stopped.
  void TearDown() override {
    PersistenceTest::TearDown();
    hooks.StopThreads();
  }

  CachedFileImage image;
  CacheServiceThreads hooks;
};

TEST_F(CacheService, TheStartPreloadsTheCachedFileAndAConfirmedStampReachesTheSystemFile) {
  CTrelunCacheStorage* cache = env_->cache();
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(std::atomic_ref<uint8_t>(cache->header()->LoadState).load(), 0);
  const StorageFileEntry* entry = env_->files().Find(10);
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(entry->storage, nullptr);

  // The server confirms a stamp through the table ring.
  formats::FlushQueueEntry& slot = cache->table_queue()[0];
  slot.Kind = static_cast<uint8_t>(formats::FlushKind::kConfirmedStamp);
  slot.Stamp = 777000;
  // Ready is stored last, with release order, so that a reader who acquires it also sees Kind and
  // Stamp.
  std::atomic_ref<uint8_t>(slot.Ready).store(1, std::memory_order_release);
  platform::NamedEvent posted;
  ASSERT_EQ(posted.CreateOrOpen(formats::kCacheFlushEventName, platform::ResetMode::kAuto), 0);
  posted.Set();
  const uint64_t deadline = platform::MonotonicMs() + 10000;
  while (std::atomic_ref<uint8_t>(slot.Ready).load(std::memory_order_acquire) == 1 && platform::MonotonicMs() < deadline) {
    platform::SleepMs(1);
  }
  EXPECT_EQ(slot.StagingOrResult, 0);
  const std::vector<uint8_t> disk = ReadBytes(db_ + "System.dbf");
  int64_t stored = 0;
  std::memcpy(&stored, disk.data() + offsetof(SystemFileHeader, cache_table_timestamp), 8);
  EXPECT_EQ(stored, 777000);
}

TEST_F(CacheService, WriteCachedBlocksWritesAMarkedBlockFromTheCache) {
  CTrelunCacheStorage* cache = env_->cache();
  // Block 2 of the file, preloaded, is changed by a server that then stops
  // answering.
  const formats::CacheRegionView& region = cache->region();
  std::byte* block = nullptr;
  // b is an index into the cache region and says nothing about the block's number in the file, so
  // the block is recognised by its tag and its BlockNumber. Index 0 ends the list.
  for (uint32_t b = static_cast<uint32_t>(cache->header()->FreeBlockHead); b != 0 && block == nullptr;) {
    std::byte* at = region.BlockAt(b);
    if (std::memcmp(at, kRowBlockTag, 4) == 0 && BYTE_LAYOUT_LOAD(at, BlockHeader, BlockNumber) == 2) block = at;
    b = *region.NextBlockEntry(b);
  }
  ASSERT_NE(block, nullptr);
  FillBlock(block, 10, 2, 16384, 0, 9);
  // Dirty is set in the cache alone. The expected bytes come from the same FillBlock call without
  // this store, so the mark must not reach the file.
  BYTE_LAYOUT_STORE(block, BlockHeader, Dirty, uint8_t{1});
  env_->WriteCachedBlocks(&context_);
  const std::vector<std::byte> on_disk = ReadFileBytes(DataPath(10), image.positions[1], 16384);
  std::vector<std::byte> expected(16384);
  FillBlock(expected.data(), 10, 2, 16384, 0, 9);
  EXPECT_EQ(on_disk, expected);
}

}  // namespace
}  // namespace trelun::storage_service::testing
