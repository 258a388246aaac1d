// The guard's hand-over rules: a held loaded copy is kept as it is, a
// descriptor that disagrees with its Map entry pins nothing, and Exchange
// only hands over a copy of the same block.
#include <cstring>

#include "formats/row_block_access.h"
#include <memory>

#include "server/storage/tests/support/buffer_cache_fixture.h"

namespace trelun::storage::testing {
namespace {

class BlockGuard : public BufferCacheFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartRegion());
    cache = StartCache();
    sessions.Add(session);
  }
  // Fills a held copy as its new block.
  void Fill(uint8_t* image, uint8_t file, uint32_t block) {
    InitBlockHeader(image, block, kBlock, file, 0);
    reinterpret_cast<BlockHeader*>(image)->Dirty = 0;
  }

  TestSession session{1};
  std::unique_ptr<CBufferCacheManage> cache;
};

TEST_F(BlockGuard, LoadWithTheLoadedCopyHeldTouchesNothing) {
  CTableBlock* descriptor = files.Descriptor(3, 4);
  CacheBlockGuard guard(cache.get());
  ASSERT_EQ(guard.HoldNewBlock(session.get(), descriptor, 7), kOk);
  Fill(descriptor->DataAddress(), 3, 4);
  const int64_t allocations = cache->lru_allocations();
  const int32_t uses = guard.held->use_count.load();
  EXPECT_EQ(LoadBlock(guard, session.get(), descriptor, MapOf(4), 7, false), kOk);
  EXPECT_EQ(cache->lru_allocations(), allocations);
  EXPECT_EQ(guard.held->pins.load(), 1);
  EXPECT_EQ(guard.held->use_count.load(), uses);
}

TEST_F(BlockGuard, MapEntryThatDisagreesGivesBadArgumentBeforePinning) {
  struct Case {
    const char* what;
    formats::MapEntry map;
  };
  formats::MapEntry other_number = MapOf(4);
  other_number.BlockNumber = 5;
  formats::MapEntry other_size = MapOf(4);
  other_size.Size = 8192;
  for (const Case& c : {Case{"number", other_number}, Case{"size", other_size}}) {
    SCOPED_TRACE(c.what);
    CacheBlockGuard guard(cache.get());
    const int64_t allocations = cache->lru_allocations();
    EXPECT_EQ(LoadBlock(guard, session.get(), files.Descriptor(3, 4), c.map, 7, false), kBadArgument);
    EXPECT_EQ(AheadLock(guard, session.get(), files.Descriptor(3, 4), c.map, 7), kBadArgument);
    EXPECT_FALSE(guard.holds());
    EXPECT_EQ(cache->lru_allocations(), allocations);
  }
}

TEST_F(BlockGuard, ExchangeToACopyOfAnotherBlockChangesNothing) {
  CTableBlock* descriptor = files.Descriptor(3, 1);
  CacheBlockGuard a(cache.get()), b(cache.get());
  ASSERT_EQ(a.HoldNewBlock(session.get(), descriptor, 7), kOk);
  ASSERT_EQ(b.HoldBlockByNumber(session.get(), 3, 2, kBlock), kOk);
  CacheBlockEntry* a_entry = a.held;
  CacheBlockEntry* b_entry = b.held;
  EXPECT_EQ(Exchange(*cache, session.get(), a, b), kBadArgument);
  EXPECT_EQ(a.held, a_entry);
  EXPECT_EQ(b.held, b_entry);
  EXPECT_EQ(descriptor->DataAddress(), cache->ImageOf(a_entry));
  EXPECT_TRUE(a_entry->Holds(3, 1));
  EXPECT_EQ(a_entry->pins.load(), 1);
}

TEST_F(BlockGuard, ExchangeHandsTheNewCopyOverAndFreesTheOld) {
  CTableBlock* descriptor = files.Descriptor(3, 1);
  CacheBlockGuard a(cache.get()), b(cache.get());
  ASSERT_EQ(a.HoldNewBlock(session.get(), descriptor, 7), kOk);
  ASSERT_EQ(b.HoldBlockByNumber(session.get(), 3, 1, kBlock), kOk);
  CacheBlockEntry* old_entry = a.held;
  CacheBlockEntry* new_entry = b.held;
  ASSERT_NE(old_entry, new_entry);
  EXPECT_EQ(Exchange(*cache, session.get(), a, b), kOk);
  EXPECT_EQ(a.held, new_entry);
  EXPECT_FALSE(b.holds());
  // Flush entries still waiting on the old copy are sent to the new one.
  ASSERT_EQ(flush.moves.size(), 1u);
  EXPECT_EQ(flush.moves[0].file, 3);
  EXPECT_EQ(flush.moves[0].block, 1u);
  EXPECT_EQ(flush.moves[0].from, cache->OffsetOf(cache->ImageOf(old_entry)));
  EXPECT_EQ(flush.moves[0].to, cache->OffsetOf(cache->ImageOf(new_entry)));
  EXPECT_EQ(descriptor->DataAddress(), cache->ImageOf(new_entry));
  EXPECT_TRUE(old_entry->IsFree());
  EXPECT_EQ(cache->cold_tail(), old_entry);
  a.Release(session.get());
  EXPECT_EQ(new_entry->pins.load(), 0);
}

TEST_F(BlockGuard, PinResidentBlockNeedsALoadedCopy) {
  CTableBlock* descriptor = files.Descriptor(3, 9);
  CacheBlockGuard guard(cache.get());
  EXPECT_EQ(PinResidentBlock(guard, session.get(), descriptor, false), kPinCachedBlockFailed);
  // A copy still being read is pinned but not reported as loaded.
  CachePin pin;
  ASSERT_EQ(cache->AllocCacheBlock(session.get(), descriptor, 3, CacheBlockKind::kTableData, 9, kBlock, &pin, true,
                                   false),
            kOk);
  EXPECT_EQ(PinResidentBlock(guard, session.get(), descriptor, false), kPinCachedBlockFailed);
  guard.Release(session.get());
  cache->ReleaseCacheBlock(session.get(), pin.entry, kHoldLruSlot, 0, 3, 9);
  EXPECT_EQ(pin.entry->pins.load(), 0);
}

}  // namespace
}  // namespace trelun::storage::testing
