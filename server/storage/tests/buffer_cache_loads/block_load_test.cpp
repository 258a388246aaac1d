// Loads across two processes: the helper answers each file's load slots by
// reading the file; the server's sessions post, join, queue and retry.
#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "core/locks/session_lock_guard.h"
#include "formats/load_event_names.h"
#include "formats/load_slot_group.h"
#include "formats/row_block_access.h"
#include "platform/clock.h"
#include "platform/named_event.h"
#include "server/storage/tests/support/buffer_cache_fixture.h"

namespace trelun::storage::testing {
namespace {

constexpr uint8_t kFile = 3;

class BlockLoads : public BufferCacheFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartRegion(32, 80, 0, {kFile}, 80));
    cache = StartCache({kFile});
    for (auto* session : {&first, &second}) sessions.Add(*session);
  }
  // Waits until the condition holds (at most about two seconds).
  template <typename Condition>
  static bool Eventually(Condition condition) {
    for (int i = 0; i < 2000; ++i) {
      if (condition()) return true;
      platform::SleepMs(1);
    }
    return condition();
  }
  static uint8_t FillByte(const uint8_t* image) { return image[kBlock - 1]; }
  // The load slot the file's next request takes.
  int32_t NextSlot() { return MapHeader()->LoadGroups[kFile].ProducerPos; }
  // Waits until the helper has answered a load slot: its read has then
  // landed.
  void WaitForAnswer(int32_t slot) {
    formats::LoadSlot* slots = nullptr;
    int32_t count = 0;
    ASSERT_EQ(formats::LoadSlotsOfFile(cache->region(), kFile, &slots, &count), kOk);
    ASSERT_LT(slot, count);
    while (std::atomic_ref<uint8_t>(slots[slot].State).load(std::memory_order_acquire) != 2) platform::SleepMs(1);
  }

  TestSession first{1};
  TestSession second{2};
  std::unique_ptr<CBufferCacheManage> cache;
};

TEST_F(BlockLoads, MissingBlockIsReadIntoItsCopy) {
  CTableBlock* descriptor = files.Descriptor(kFile, 17);
  CacheBlockGuard guard(cache.get());
  ASSERT_EQ(LoadBlock(guard, first.get(), descriptor, MapOf(17), 7, false), kOk);
  EXPECT_EQ(guard.held->LoadState(), kCopyLoaded);
  EXPECT_EQ(FillByte(descriptor->DataAddress()), 17);
  // A second load through another guard is a hit.
  const int64_t allocations = cache->lru_allocations();
  CacheBlockGuard again(cache.get());
  ASSERT_EQ(LoadBlock(again, second.get(), descriptor, MapOf(17), 7, false), kOk);
  EXPECT_EQ(cache->lru_allocations(), allocations);
  EXPECT_EQ(guard.held->pins.load(), 2);
}

TEST_F(BlockLoads, TwoSessionsLoadingOneBlockPostOneRequest) {
  helper.Command("pause");
  CTableBlock* descriptor = files.Descriptor(kFile, 5);
  std::atomic<int32_t> results[2] = {-1, -1};
  std::thread a([&] {
    CacheBlockGuard guard(cache.get());
    results[0] = LoadBlock(guard, first.get(), descriptor, MapOf(5), 7, false);
    guard.Release(first.get());
  });
  CMapLoad* map = cache->io().LoadMap(kFile);
  ASSERT_TRUE(Eventually([&] { return map->SlotBlock(0) == 5; }));
  std::thread b([&] {
    CacheBlockGuard guard(cache.get());
    results[1] = LoadBlock(guard, second.get(), descriptor, MapOf(5), 7, false);
    guard.Release(second.get());
  });
  EXPECT_TRUE(Eventually([&] { return map->WaiterCount(0) == 2; }));
  helper.Command("resume");
  a.join();
  b.join();
  EXPECT_EQ(results[0].load(), kOk);
  EXPECT_EQ(results[1].load(), kOk);
  EXPECT_EQ(MapHeader()->LoadGroups[kFile].ProducerPos, 1);
}

TEST_F(BlockLoads, SixtyFifthRequestWaitsInTheLoadQueue) {
  helper.Command("pause");
  std::vector<std::unique_ptr<CacheBlockGuard>> ahead;
  for (uint32_t block = 1; block <= 64; ++block) {
    ahead.push_back(std::make_unique<CacheBlockGuard>(cache.get()));
    ASSERT_EQ(AheadLock(*ahead.back(), first.get(), files.Descriptor(kFile, block), MapOf(block), 7), kOk);
  }
  std::atomic<int32_t> result{-1};
  std::thread late([&] {
    CacheBlockGuard guard(cache.get());
    result = LoadBlock(guard, second.get(), files.Descriptor(kFile, 65), MapOf(65), 7, false);
    guard.Release(second.get());
  });
  uint16_t kind = 0;
  int64_t id = -1;
  EXPECT_TRUE(Eventually([&] {
    return queues.FindWaiterQueue(&WaiterOf(second.transaction, kCacheLoadQueue), &kind, &id) == 0;
  }));
  EXPECT_EQ(kind, kCacheLoadQueue);
  EXPECT_EQ(id, kFile);
  EXPECT_EQ(result.load(), -1);
  helper.Command("resume");
  late.join();
  EXPECT_EQ(result.load(), kOk);
  // The read-ahead copies were answered too.
  for (uint32_t block = 1; block <= 64; ++block) {
    CacheBlockGuard guard(cache.get());
    ASSERT_EQ(LoadBlock(guard, first.get(), files.Descriptor(kFile, block), MapOf(block), 7, false), kOk);
    EXPECT_EQ(FillByte(files.Descriptor(kFile, block)->DataAddress()), block);
  }
  for (auto& guard : ahead) guard->Release(first.get());
}

// A copy whose block is dropped while its read ahead is still coming stays
// taken until the read ends: handed to another block meanwhile, the late
// read would overwrite that block's bytes. Dropped unpinned, or pinned and
// then released.
TEST_F(BlockLoads, ACopyDroppedWhileItsReadIsComingGoesToNoOtherBlockUntilTheReadEnds) {
  for (const bool release_before_drop : {true, false}) {
    SCOPED_TRACE(release_before_drop ? "released, then dropped" : "dropped while pinned, then released");
    const uint32_t block = release_before_drop ? 9 : 10;
    const uint32_t fresh_block = block + 200;  // past the file's end: its maker fills it
    helper.Command("pause");
    const int32_t slot = NextSlot();
    CTableBlock* dropped = files.Descriptor(kFile, block);
    CacheBlockGuard ahead(cache.get());
    ASSERT_EQ(AheadLock(ahead, first.get(), dropped, MapOf(block), 7), kOk);
    CacheBlockEntry* copy = ahead.held;
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->LoadState(), kCopyLoading);
    if (release_before_drop) ahead.Release(first.get());
    cache->DropCacheBlock(first.get(), dropped, kFile, block);
    if (!release_before_drop) ahead.Release(first.get());
    EXPECT_FALSE(copy->IsFree());

    CacheBlockGuard maker(cache.get());
    ASSERT_EQ(maker.HoldNewBlock(second.get(), files.Descriptor(kFile, fresh_block), 7), kOk);
    EXPECT_NE(maker.held, copy);
    FormatBlockImage(cache->ImageOf(maker.held), kFile, fresh_block);
    helper.Command("resume");
    WaitForAnswer(slot);
    EXPECT_EQ(FillByte(cache->ImageOf(maker.held)), static_cast<uint8_t>(fresh_block));
    maker.Release(second.get());

    // The read's end frees the copy and puts it where the next allocation
    // looks first.
    cache->io().CollectFinishedLoads();
    EXPECT_TRUE(copy->IsFree());
    EXPECT_EQ(copy->LoadState(), kCopyFree);
    EXPECT_EQ(cache->cold_tail(), copy);
  }
}

// The same for a large block's FIFO piece: its room is not carved again
// before the read has ended.
TEST_F(BlockLoads, APieceDroppedWhileItsReadIsComingKeepsItsRoomUntilTheReadEnds) {
  constexpr int32_t kLarge = 2 * kBlock;
  CTableBlock dropped(12, kLarge, kFile, 1);
  formats::MapEntry map = MapOf(12);
  map.Size = kLarge;
  helper.Command("pause");
  const int32_t slot = NextSlot();
  CacheBlockGuard ahead(cache.get());
  ASSERT_EQ(AheadLock(ahead, first.get(), &dropped, map, 7), kOk);
  formats::FifoPiece* piece = ahead.piece;
  ASSERT_NE(piece, nullptr);
  ahead.Release(first.get());
  cache->DropCacheBlock(first.get(), &dropped, kFile, 12);
  {
    CSessionCriticalPtr guard(cache->fifo_lock(), nullptr);
    EXPECT_NE(piece->LoadState, kCopyFree);
    EXPECT_FALSE(cache->fifo().IsPieceReclaimable(piece, &files));
  }
  helper.Command("resume");
  WaitForAnswer(slot);
  cache->io().CollectFinishedLoads();
  CSessionCriticalPtr guard(cache->fifo_lock(), nullptr);
  EXPECT_EQ(piece->LoadState, kCopyFree);
  EXPECT_TRUE(cache->fifo().IsPieceReclaimable(piece, &files));
}

TEST_F(BlockLoads, ThirtyFailedReadsGiveUp) {
  formats::MapEntry beyond_end = MapOf(7);
  beyond_end.FilePosition = int64_t{1} << 40;
  CacheBlockGuard guard(cache.get());
  EXPECT_EQ(LoadBlock(guard, first.get(), files.Descriptor(kFile, 7), beyond_end, 7, false), kLoadDataBlockFailed);
  EXPECT_NE(guard.held->LoadState(), kCopyLoaded);
}

// A block whose read failed (never written: after a kill its file holds
// no copy of it) is handed out again as a new block: the new block is made
// in the cache, never read from the file. So too when nothing dropped the
// copy the failed read left: an index's check read the block through a
// link, and the block was free already, so no free drops it before another
// index takes it.
TEST_F(BlockLoads, ABlockMadeAgainAfterAFailedReadIsNotReadFromTheFile) {
  struct Case {
    const char* name;
    uint32_t block;
    uint8_t node_type;  // 7 a row block, 4 an index root (its copy kept among the trunk nodes)
    bool dropped;       // freed after the failed read, as an index file frees its blocks
  };
  for (const Case& c : {Case{"row block, dropped", 7, 7, true}, Case{"index root, dropped", 11, 4, true},
                        Case{"row block, left", 13, 7, false}, Case{"index root, left", 15, 4, false},
                        Case{"index leaf, left", 19, 1, false}}) {
    SCOPED_TRACE(c.name);
    formats::MapEntry beyond_end = MapOf(c.block);
    beyond_end.FilePosition = int64_t{1} << 40;
    CTableBlock* descriptor = files.Descriptor(kFile, c.block);
    {
      CacheBlockGuard guard(cache.get());
      ASSERT_EQ(LoadBlock(guard, first.get(), descriptor, beyond_end, c.node_type, false), kLoadDataBlockFailed);
    }
    void* holder = nullptr;
    uint8_t hold = 0;
    descriptor->GetHolder(&holder, &hold);
    if (c.dropped && holder != nullptr) cache->DropCacheBlock(first.get(), descriptor, kFile, c.block);
    CacheBlockGuard made(cache.get());
    ASSERT_EQ(made.HoldNewBlock(first.get(), descriptor, c.node_type), kOk);
    ASSERT_NE(made.held, nullptr);
    EXPECT_EQ(made.held->LoadState(), kCopyLoaded);
    ASSERT_NE(descriptor->DataAddress(), nullptr);
    trelun::InitBlockHeader(descriptor->DataAddress(), descriptor->GetBlockNumber(), descriptor->GetBlockSize(),
                            kFile, 1);
    ASSERT_EQ(made.Release(first.get()), kOk);
    CacheBlockGuard again(cache.get());
    EXPECT_EQ(LoadBlock(again, first.get(), descriptor, beyond_end, c.node_type, false), kOk) << "read from the file";
  }
}

TEST_F(BlockLoads, StopFlagEndsTheWaitWithShutDown) {
  helper.Command("pause");
  stop = true;
  CacheBlockGuard guard(cache.get());
  EXPECT_EQ(LoadBlock(guard, first.get(), files.Descriptor(kFile, 8), MapOf(8), 7, false), kSystemShutDown);
  EXPECT_EQ(first.core.load_wait.linked_slot, -1);
}

TEST_F(BlockLoads, FileWithoutSlotsIsRefused) {
  CacheBlockGuard guard(cache.get());
  EXPECT_EQ(LoadBlock(guard, first.get(), files.Descriptor(9, 1), MapOf(1), 7, false), kBadArgument);
}

TEST_F(BlockLoads, EventNamesEndInTheFileNumberInHex) {
  struct Case {
    uint8_t file;
    const char* storage;
    const char* cache_event;
  };
  for (const Case& c : {Case{10, "Global\\StorageLoadEvent0A", "Global\\CacheLoadEvent0A"},
                        Case{255, "Global\\StorageLoadEventFF", "Global\\CacheLoadEventFF"}}) {
    EXPECT_EQ(formats::LoadEventName(formats::kStorageLoadEventPrefix, c.file), c.storage);
    EXPECT_EQ(formats::LoadEventName(formats::kCacheLoadEventPrefix, c.file), c.cache_event);
    ASSERT_EQ(cache->io().AllocLoadSlots(first.get(), c.file), kOk);
    EXPECT_EQ(cache->io().InitFileLoadEvent(c.file), kOk);
    for (const char* name : {c.storage, c.cache_event}) {
      platform::NamedEvent opened;
      EXPECT_EQ(opened.Open(name), 0) << name;
    }
  }
}

TEST_F(BlockLoads, ReleasedGroupGoesToTheNextFile) {
  ASSERT_EQ(cache->io().AllocLoadSlots(first.get(), 7), kOk);
  const formats::FileLoadRing seven = MapHeader()->LoadGroups[7];
  ASSERT_GE(seven.SlotCount, 64);
  ASSERT_EQ(cache->io().RecycleLoadSlots(7), kOk);
  EXPECT_EQ(MapHeader()->FreeLoadGroup, 7);
  ASSERT_EQ(cache->io().AllocLoadSlots(first.get(), 9), kOk);
  const formats::FileLoadRing nine = MapHeader()->LoadGroups[9];
  EXPECT_EQ(nine.SlotArrayOffset, seven.SlotArrayOffset);
  EXPECT_EQ(nine.SlotCount, seven.SlotCount);
  EXPECT_EQ(MapHeader()->FreeLoadGroup, 0);
}

}  // namespace
}  // namespace trelun::storage::testing
