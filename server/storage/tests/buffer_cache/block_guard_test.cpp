// The guard's hand-over rules: a held loaded copy is kept as it is, a
// descriptor that disagrees with its Map entry pins nothing, Exchange only
// hands over a copy of the same block, and a reader follows a copy handed
// over while it looked at it.
#include <cstring>
#include <functional>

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

// A block descriptor whose copy a compaction's exchange hands over to a new
// one at a chosen look of a reader: on the armed look it answers the copy it
// names and then the exchange runs, or the exchange runs first.
class HandedOverBlock final : public CTableBlock {
 public:
  HandedOverBlock(uint8_t file, uint32_t block) : CTableBlock(block, kBlock, file, 1) {}
  void GetHolder(void** entry, uint8_t* hold_kind) const override {
    const bool now = hand_over && ++looks == at_look;
    if (now && !answer_first) hand_over();
    CTableBlock::GetHolder(entry, hold_kind);
    if (now && answer_first) hand_over();
  }
  std::function<void()> hand_over;
  int at_look = 0;
  bool answer_first = false;
  mutable int looks = 0;
};

// A reader's allocation step meets a copy that an exchange hands over
// between its look at the descriptor and its pin: it pins the new copy.
// Binding a fresh copy to the block instead would read the block from the
// file and lose the new copy with every change in it.
TEST_F(BlockGuard, AReaderFollowsACopyHandedOverBetweenItsLookAndItsPin) {
  struct Case {
    const char* what;
    int at_look;  // 1: the allocation's look, 2: the pin's check of it
    bool answer_first;
  } const cases[] = {
      {"handed over right after the look", 1, true},
      {"handed over between the copy's check and its pin", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandedOverBlock descriptor(3, 1);
    CacheBlockGuard a(cache.get()), b(cache.get());
    ASSERT_EQ(a.HoldNewBlock(session.get(), &descriptor, 7), kOk);
    Fill(descriptor.DataAddress(), 3, 1);
    ASSERT_EQ(b.HoldBlockByNumber(session.get(), 3, 1, kBlock), kOk);
    CacheBlockEntry* new_entry = b.held;
    Fill(b.data, 3, 1);
    descriptor.at_look = c.at_look;
    descriptor.answer_first = c.answer_first;
    descriptor.hand_over = [&] { ASSERT_EQ(Exchange(*cache, session.get(), a, b), kOk); };
    const int64_t allocations = cache->lru_allocations();
    CachePin pin;
    ASSERT_EQ(cache->AllocCacheBlockCore(session.get(), &descriptor, 3, CacheBlockKind::kTableData, 1, &pin, true),
              kOk);
    EXPECT_EQ(pin.entry, new_entry);
    EXPECT_FALSE(pin.newly_assigned);
    EXPECT_EQ(cache->lru_allocations(), allocations);
    EXPECT_EQ(descriptor.DataAddress(), cache->ImageOf(new_entry));
    EXPECT_EQ(new_entry->pins.load(), 2);  // the compaction's and the reader's
    cache->ReleaseCacheBlock(session.get(), pin.entry, kHoldLruSlot, 0, 3, 1);
    a.Release(session.get());
    EXPECT_EQ(new_entry->pins.load(), 0);
    descriptor.SetHolder(nullptr, kHoldNothing, nullptr);
  }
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
