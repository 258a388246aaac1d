// Pinning, promotion and eviction on the hot and cold lists, and the
// release of copies that are still pinned.
#include <memory>
#include <vector>

#include "server/storage/tests/support/buffer_cache_fixture.h"

namespace trelun::storage::testing {
namespace {

class CacheLists : public BufferCacheFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartRegion());
    cache = StartCache();
    sessions.Add(session);
  }
  // A new copy of (3, block), released again.
  CacheBlockEntry* NewCopy(uint32_t block) {
    CacheBlockGuard guard(cache.get());
    EXPECT_EQ(guard.HoldNewBlock(session.get(), files.Descriptor(3, block), 7), kOk);
    CacheBlockEntry* entry = guard.held;
    guard.Release(session.get());
    return entry;
  }
  // One more use of the block's copy.
  void Use(uint32_t block) {
    CacheBlockGuard guard(cache.get());
    ASSERT_EQ(PinResidentBlock(guard, session.get(), files.Descriptor(3, block), false), kOk);
    guard.Release(session.get());
  }
  // Uses until the copy leaves the cold list; returns the uses it took.
  int32_t UsesToPromote(uint32_t block, CacheBlockEntry* entry) {
    int32_t uses = 0;
    while (entry->list_state.load() == CacheListState::kCold && uses < 64) {
      Use(block);
      ++uses;
    }
    return uses;
  }

  TestSession session{1};
  std::unique_ptr<CBufferCacheManage> cache;
};

TEST_F(CacheLists, ColdHitChangesNoListBeforeItsSixteenthUse) {
  CacheBlockEntry* entry = NewCopy(1);
  EXPECT_EQ(cache->cold_head(), entry);
  NewCopy(2);  // another copy now heads the cold list
  for (int i = 0; i < 14; ++i) Use(1);
  EXPECT_EQ(entry->use_count.load(), 15);
  EXPECT_EQ(entry->list_state.load(), CacheListState::kCold);
  EXPECT_NE(cache->cold_head(), entry);
  Use(1);
  EXPECT_EQ(entry->list_state.load(), CacheListState::kHot);
  EXPECT_EQ(cache->hot_head(), entry);
  EXPECT_EQ(cache->hot_count(), 1);
}

TEST_F(CacheLists, OnceTheHotListWasFullEveryPromotionSwapsWithItsTail) {
  const uint32_t limit = cache->hot_limit();
  for (uint32_t block = 1; block <= limit; ++block) {
    CacheBlockEntry* entry = NewCopy(block);
    EXPECT_EQ(UsesToPromote(block, entry), 15) << block;
  }
  ASSERT_TRUE(cache->hot_full());
  ASSERT_EQ(cache->hot_count(), static_cast<int32_t>(limit));

  // A hot entry dropped: the list is short of its limit, but stays full.
  cache->DropCacheBlock(session.get(), files.Descriptor(3, limit), 3, limit);
  ASSERT_EQ(cache->hot_count(), static_cast<int32_t>(limit) - 1);
  for (uint32_t block = limit + 1; block <= limit + 3; ++block) {
    CacheBlockEntry* entry = NewCopy(block);
    CacheBlockEntry* tail = cache->hot_tail();
    UsesToPromote(block, entry);
    EXPECT_EQ(entry->list_state.load(), CacheListState::kHot);
    EXPECT_EQ(cache->hot_head(), entry);
    EXPECT_EQ(tail->list_state.load(), CacheListState::kCold);
    EXPECT_EQ(cache->cold_head(), tail);
    EXPECT_EQ(cache->hot_count(), static_cast<int32_t>(limit) - 1);
  }
}

// Readers of a hot copy near the head leave the list (and its lock) alone;
// a hot copy that has fallen back a quarter of the list moves to the head.
TEST_F(CacheLists, HotCopyMovesToTheHeadOnlyOnceItFellBackAQuarter) {
  const uint32_t limit = cache->hot_limit();
  ASSERT_GE(limit, 8u);
  std::vector<CacheBlockEntry*> hot;
  for (uint32_t block = 1; block <= limit; ++block) {
    hot.push_back(NewCopy(block));
    ASSERT_EQ(UsesToPromote(block, hot.back()), 15) << block;
  }
  ASSERT_EQ(cache->hot_head(), hot.back());
  // Sixteen uses raise a copy's heat once, which asks for a move.
  for (int use = 0; use < 16; ++use) Use(limit - 1);
  EXPECT_EQ(cache->hot_head(), hot.back());
  for (int use = 0; use < 16; ++use) Use(1);
  EXPECT_EQ(cache->hot_head(), hot.front());
  EXPECT_EQ(cache->hot_count(), static_cast<int32_t>(limit));
}

TEST_F(CacheLists, PinnedSlotIsNeverAVictimHoweverOld) {
  CacheBlockGuard pinned(cache.get());
  ASSERT_EQ(pinned.HoldNewBlock(session.get(), files.Descriptor(3, 1), 7), kOk);
  CacheBlockEntry* entry = pinned.held;
  // A copy released while pinned stays too.
  CacheBlockGuard released(cache.get());
  ASSERT_EQ(released.HoldNewBlock(session.get(), files.Descriptor(3, 2), 7), kOk);
  CacheBlockEntry* released_entry = released.held;
  cache->DropCacheBlock(session.get(), files.Descriptor(3, 2), 3, 2);
  clock.now_ns += 10'000ull * 1'000'000'000ull;
  // Every other cache block is taken over several times.
  for (uint32_t block = 3; block < 3 + 3 * cache->entry_count(); ++block) NewCopy(block);
  EXPECT_TRUE(entry->Holds(3, 1));
  EXPECT_EQ(entry->pins.load(), 1);
  EXPECT_EQ(released_entry->file_number.load(), 3);
  EXPECT_EQ(released_entry->pins.load(), 1);
  void* bound = nullptr;
  uint8_t hold = 0;
  files.Descriptor(3, 1)->GetHolder(&bound, &hold);
  EXPECT_EQ(bound, entry);
}

TEST_F(CacheLists, SlotReleasedWhilePinnedIsFreedByItsLastUnpin) {
  CTableBlock* descriptor = files.Descriptor(3, 5);
  CacheBlockGuard first(cache.get()), second(cache.get());
  ASSERT_EQ(first.HoldNewBlock(session.get(), descriptor, 7), kOk);
  ASSERT_EQ(PinResidentBlock(second, session.get(), descriptor, false), kOk);
  CacheBlockEntry* entry = first.held;
  ASSERT_EQ(entry->pins.load(), 2);

  cache->DropCacheBlock(session.get(), descriptor, 3, 5);
  EXPECT_EQ(descriptor->DataAddress(), nullptr);
  EXPECT_EQ(entry->block_number.load(), 0u);
  EXPECT_EQ(entry->file_number.load(), 3);
  EXPECT_EQ(cache->cold_tail(), entry);

  first.Release(session.get());
  EXPECT_EQ(entry->file_number.load(), 3);
  EXPECT_EQ(entry->pins.load(), 1);
  second.Release(session.get());
  EXPECT_TRUE(entry->IsFree());
  EXPECT_EQ(entry->pins.load(), 0);
  EXPECT_EQ(cache->cold_tail(), entry);
}

}  // namespace
}  // namespace trelun::storage::testing

namespace trelun::storage::testing {
namespace {

TEST_F(CacheLists, FileSystemBlocksLeaveTheListsAndComeBackWhenTheFileGoes) {
  const int32_t cold = cache->cold_count();
  ASSERT_EQ(cache->AllocFileHeadBlocks(session.get(), 12, 2), kOk);
  int64_t map_offset = 0;
  ASSERT_EQ(cache->AppendFileBlock(session.get(), 12, &map_offset), kOk);
  EXPECT_EQ(cache->cold_count(), cold - 4);
  // The chain: header, two extension headers, then the Map block.
  const formats::CacheRegionView& region = cache->region();
  uint32_t block = cache->header()->FileHeadBlock[12];
  std::vector<uint32_t> chain;
  for (; block != 0 && chain.size() < 10; block = *region.NextBlockEntry(block)) {
    chain.push_back(block);
    EXPECT_EQ(cache->EntryAt(block)->list_state.load(), CacheListState::kSystem);
  }
  ASSERT_EQ(chain.size(), 4u);
  EXPECT_EQ(static_cast<int64_t>(chain.back()) * kBlock, map_offset);

  ASSERT_EQ(cache->RecycleCacheFileInfo(session.get(), 12), kOk);
  EXPECT_EQ(cache->cold_count(), cold);
  EXPECT_EQ(cache->header()->FileHeadBlock[12], 0u);
  EXPECT_EQ(static_cast<uint32_t>(cache->header()->FreeBlockHead), chain.front());
  for (uint32_t b : chain) EXPECT_EQ(cache->EntryAt(b)->list_state.load(), CacheListState::kCold);
  // Freed blocks are used again by later allocations.
  EXPECT_EQ(cache->cold_tail(), cache->EntryAt(chain.back()));
}

}  // namespace
}  // namespace trelun::storage::testing
