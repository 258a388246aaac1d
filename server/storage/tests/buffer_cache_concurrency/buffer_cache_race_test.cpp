// Sixteen sessions pin, load, hold new blocks, release, drop and exchange
// random blocks of several files over a cache far smaller than the blocks
// they use; afterwards the directory, the lists and the pins must agree.
//
// The sessions use the cache as the tables do: a new block is one that no
// other session knows yet, and its maker fills it; a copy that replaces a
// block is built before the exchange; a block is changed or dropped only
// under its own lock, so never by two sessions at once.
#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "server/storage/tests/support/buffer_cache_fixture.h"

namespace trelun::storage::testing {
namespace {

constexpr uint8_t kFiles[] = {1, 2, 3};
constexpr uint32_t kBlocksPerFile = 300;
constexpr int32_t kThreads = 16;
constexpr int32_t kOperations = 150;

class CacheRace : public BufferCacheFixture {
 protected:
  void SetUp() override {
    // 5 % of 32 MB for 16 KiB blocks: about a hundred cache blocks for
    // nine hundred file blocks.
    ASSERT_TRUE(StartRegion(32, 5, 0, {1, 2, 3}, kBlocksPerFile));
    cache = StartCache({1, 2, 3});
    ASSERT_LT(cache->entry_count(), kBlocksPerFile);
  }

  // The copy a load returned is the block: never bytes of a load that
  // has not completed.
  bool ShowsBlock(CacheBlockGuard& guard, uint8_t file, uint32_t block) {
    const uint8_t* image = cache->ImageOf(guard.held);
    BlockHeader head;
    std::memcpy(&head, image, sizeof head);
    return std::memcmp(head.Tag, "QKDB", 4) == 0 && head.BlockNumber == block && head.FileNumber == file &&
           image[kBlock - 1] == static_cast<uint8_t>(block);
  }

  static void Expect(bool ok, const char* operation, int32_t rc, std::atomic<int32_t>* failures) {
    if (ok) return;
    ++*failures;
    ADD_FAILURE() << operation << " gave " << rc;
  }

  // The lock a writer or a drop holds on a block of the files.
  std::mutex& BlockLock(uint8_t file, uint32_t block) { return block_locks_[(file - 1) * kBlocksPerFile + block - 1]; }

  // A block past the end of the files, this session's own for one operation.
  static uint32_t NewBlockNumber(int32_t id, int32_t operation) {
    return kBlocksPerFile + 1 + static_cast<uint32_t>(id * kOperations + operation);
  }

  void Run(int32_t id, std::atomic<int32_t>* failures) {
    TestSession session(100 + id);
    sessions.Add(session);
    std::mt19937 random(static_cast<uint32_t>(id) * 7919u);
    for (int32_t i = 0; i < kOperations; ++i) {
      const uint8_t file = kFiles[random() % 3];
      const uint32_t block = 1 + random() % kBlocksPerFile;
      CTableBlock* descriptor = files.Descriptor(file, block);
      CacheBlockGuard guard(cache.get());
      switch (random() % 8) {
        case 0:
        case 1:
        case 2: {
          const int32_t rc = LoadBlock(guard, session.get(), descriptor, MapOf(block), 7, random() % 2 == 0);
          Expect(rc == kOk && ShowsBlock(guard, file, block), "load", rc, failures);
          break;
        }
        case 3: {
          const int32_t rc = PinResidentBlock(guard, session.get(), descriptor, false);
          Expect(rc == kOk || rc == kPinCachedBlockFailed || rc == kPinDataBlockFailed, "pin", rc, failures);
          break;
        }
        case 4: {
          const uint32_t fresh_block = NewBlockNumber(id, i);
          const int32_t rc = guard.HoldNewBlock(session.get(), files.Descriptor(file, fresh_block), 7);
          Expect(rc == kOk, "new block", rc, failures);
          if (rc == kOk) FormatBlockImage(cache->ImageOf(guard.held), file, fresh_block);
          break;
        }
        case 5: {
          std::lock_guard<std::mutex> hold(BlockLock(file, block));
          cache->DropCacheBlock(session.get(), descriptor, file, block);
          break;
        }
        case 6: {
          if (!read_ahead_) {
            const int32_t rc = LoadBlock(guard, session.get(), descriptor, MapOf(block), 7, false);
            Expect(rc == kOk && ShowsBlock(guard, file, block), "load", rc, failures);
            break;
          }
          const int32_t rc = AheadLock(guard, session.get(), descriptor, MapOf(block), 7);
          Expect(rc == kOk, "read-ahead", rc, failures);
          break;
        }
        default: {
          std::lock_guard<std::mutex> hold(BlockLock(file, block));
          int32_t rc = LoadBlock(guard, session.get(), descriptor, MapOf(block), 7, false);
          Expect(rc == kOk, "load before exchange", rc, failures);
          if (rc != kOk) break;
          CacheBlockGuard fresh(cache.get());
          rc = fresh.HoldBlockByNumber(session.get(), file, block, kBlock);
          Expect(rc == kOk, "block by number", rc, failures);
          if (rc != kOk) break;
          std::memcpy(fresh.data, cache->ImageOf(guard.held), kBlock);
          rc = Exchange(*cache, session.get(), guard, fresh);
          Expect(rc == kOk || rc == kBadArgument, "exchange", rc, failures);
          fresh.Release(session.get());
          break;
        }
      }
      guard.Release(session.get());
    }
  }

  // Walks a list from its head: false when an entry shows up twice or in
  // the wrong state.
  bool Walk(CacheBlockEntry* head, CacheListState state, std::set<int32_t>* seen, int32_t* length) {
    *length = 0;
    for (CacheBlockEntry* entry = head; entry != nullptr; entry = entry->next.load()) {
      if (!seen->insert(entry->index).second || entry->list_state.load() != state) return false;
      ++*length;
    }
    return true;
  }

  void RunAndCheck();

  std::unique_ptr<CBufferCacheManage> cache;
  // Read-ahead in the mix: a drop then often meets a copy whose read is
  // still coming, which must not go to another block before the read ends.
  bool read_ahead_ = true;
  std::array<std::mutex, std::size(kFiles) * kBlocksPerFile> block_locks_;
};

void CacheRace::RunAndCheck() {
  std::atomic<int32_t> failures{0};
  std::vector<std::thread> threads;
  for (int32_t id = 0; id < kThreads; ++id) threads.emplace_back([this, id, &failures] { Run(id, &failures); });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);

  // One cache block per file block, and every bound descriptor names a
  // copy of its own block.
  std::map<std::pair<uint8_t, uint32_t>, int32_t> copies;
  int32_t pins = 0;
  for (uint32_t b = 1; b < cache->entry_count(); ++b) {
    CacheBlockEntry* entry = cache->EntryAt(b);
    pins += entry->pins.load();
    const uint8_t file = entry->file_number.load();
    const uint32_t block = entry->block_number.load();
    if (file == 0 || block == 0) continue;
    EXPECT_TRUE(copies.emplace(std::make_pair(file, block), entry->index).second)
        << int(file) << "/" << block << " sits in two cache blocks";
  }
  EXPECT_EQ(pins, 0);
  for (uint8_t file : kFiles) {
    for (uint32_t block = 1; block <= kBlocksPerFile; ++block) {
      void* bound = nullptr;
      uint8_t hold = 0;
      files.Descriptor(file, block)->GetHolder(&bound, &hold);
      if (bound == nullptr) continue;
      auto* entry = static_cast<CacheBlockEntry*>(bound);
      EXPECT_TRUE(entry->Holds(file, block)) << int(file) << "/" << block;
    }
  }

  // Every entry on exactly one list, counts equal to the lengths, and
  // every block accounted for.
  std::set<int32_t> seen;
  int32_t hot = 0, cold = 0, trunk = 0;
  EXPECT_TRUE(Walk(cache->hot_head(), CacheListState::kHot, &seen, &hot));
  EXPECT_TRUE(Walk(cache->cold_head(), CacheListState::kCold, &seen, &cold));
  EXPECT_TRUE(Walk(cache->trunk_head(), CacheListState::kTrunk, &seen, &trunk));
  EXPECT_EQ(hot, cache->hot_count());
  EXPECT_EQ(cold, cache->cold_count());
  int32_t outside = 0;
  for (uint32_t b = 0; b < cache->entry_count(); ++b) {
    CacheBlockEntry* entry = cache->EntryAt(b);
    if (seen.count(entry->index) != 0) continue;
    const CacheListState state = entry->list_state.load();
    EXPECT_TRUE(state == CacheListState::kSystem || state == CacheListState::kNone) << b;
    ++outside;
  }
  EXPECT_EQ(static_cast<uint32_t>(hot + cold + trunk + outside), cache->entry_count());
  const formats::CacheBufferHeader* head = MapHeader();
  const uint32_t first_free = head->LastBlock / formats::kNextBlockEntriesPerBlock + 3;
  EXPECT_EQ(static_cast<uint32_t>(hot + cold + trunk), cache->entry_count() - first_free);
}

TEST_F(CacheRace, DirectoryListsAndPinsAgreeAfterwards) {
  read_ahead_ = false;
  RunAndCheck();
}

TEST_F(CacheRace, DirectoryListsAndPinsAgreeWithReadAheadBesideDrops) { RunAndCheck(); }

}  // namespace
}  // namespace trelun::storage::testing
