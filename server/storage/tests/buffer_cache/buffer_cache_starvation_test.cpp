// A cache whose cold list holds only pinned or changed copies: no victim,
// the allocation waits in lock queue 265, warns, and gives up.
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/log/trace.h"
#include "platform/tests/support/wait_until.h"
#include "server/storage/tests/support/buffer_cache_fixture.h"

namespace trelun::storage::testing {
namespace {

struct RecordingRing final : TraceRing {
  std::mutex mutex;
  std::vector<MessageCode> codes;
  bool Accepts(int32_t) const override { return true; }
  void Write(const char*, uint32_t, int32_t, MessageCode code, const char*) override {
    std::lock_guard<std::mutex> lock(mutex);
    codes.push_back(code);
  }
  bool Saw(MessageCode code) {
    std::lock_guard<std::mutex> lock(mutex);
    for (MessageCode c : codes) {
      if (c == code) return true;
    }
    return false;
  }
};

class Starvation : public BufferCacheFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartRegion());
    cache = StartCache();
    sessions.Add(session);
    sessions.Add(other);
    // Every cold copy is pinned (even blocks) or changed (odd blocks).
    for (uint32_t block = 1; cache->cold_tail()->IsFree(); ++block) {
      auto guard = std::make_unique<CacheBlockGuard>(cache.get());
      ASSERT_EQ(guard->HoldNewBlock(session.get(), files.Descriptor(3, block), 7), kOk);
      if (block % 2 == 1) {
        cache->ImageOf(guard->held)[offsetof(BlockHeader, Dirty)] = 1;
        guard->Release(session.get());
      }
      guards.push_back(std::move(guard));
    }
    InstallTraceRing(&ring);
  }
  void TearDown() override {
    clock.wake_on_reading = nullptr;
    InstallTraceRing(nullptr);
    for (auto& guard : guards) guard->Release(session.get());
  }

  // A block of file 5 while each clock reading moves a second on and ends
  // the wait between two readings.
  int32_t AllocateAsTheClockRuns(uint32_t block, int32_t size, CachePin* pin) {
    clock.step_ns = 1'000'000'000ull;
    clock.wake_on_reading = &session.transaction.wake_event;
    return cache->AllocCacheBlock(session.get(), files.Descriptor(5, block), 5, CacheBlockKind::kTableData, block,
                                  size, pin, false, false);
  }

  // Two changed 3 MB blocks of file 5, let go: the 6 MiB area has no room
  // for a third of about their size until one of them is written.
  void FillAreaWithChangedBlocks() {
    for (uint32_t block = 1; block <= 2; ++block) {
      CachePin held;
      ASSERT_EQ(cache->AllocCacheBlock(session.get(), files.Descriptor(5, block), 5, CacheBlockKind::kTableData,
                                       block, 3000000, &held, false, false),
                kOk);
      ASSERT_NE(held.piece, nullptr);
      CCacheFifoManage::ImageOf(static_cast<formats::FifoPiece*>(held.piece))[offsetof(BlockHeader, Dirty)] = 1;
      cache->ReleaseHeld(session.get(), held.piece, kHoldFifoPiece, 0, 5, block);
    }
  }

  TestSession session{1};
  TestSession other{2};
  RecordingRing ring;
  std::unique_ptr<CBufferCacheManage> cache;
  std::vector<std::unique_ptr<CacheBlockGuard>> guards;
};

TEST_F(Starvation, NoVictimAmongPinnedAndChangedCopies) {
  CacheBlockEntry* victim = nullptr;
  EXPECT_EQ(cache->FindLruVictim(session.get(), &victim, cache->Now()), kNoReleasableCacheBlock);
  CachePin pin;
  // A block of another size does not wait for the LRU part: it is a piece
  // of the FIFO area.
  ASSERT_EQ(cache->AllocCacheBlock(session.get(), files.Descriptor(5, 1), 5, CacheBlockKind::kTableData, 1, 8192,
                                   &pin, false, false),
            kOk);
  EXPECT_EQ(pin.entry, nullptr);
  ASSERT_NE(pin.piece, nullptr);
  cache->ReleaseHeld(session.get(), pin.piece, kHoldFifoPiece, 0, 5, 1);
}

TEST_F(Starvation, AllocationWarnsAfterThreeSecondsAndGivesUpAfterTenMinutes) {
  CachePin pin;
  EXPECT_EQ(AllocateAsTheClockRuns(1, kBlock, &pin), kPinDataBlockFailed);
  EXPECT_TRUE(ring.Saw(121004002));
  EXPECT_TRUE(ring.Saw(121004001));
  EXPECT_GT(flush.wakes.load(), 1);
  // The queue was left.
  EXPECT_FALSE(queues.IsTransactionLocked(kCacheLruQueue, 0, 0));
}

// Large blocks wait for room in the FIFO area in queue 266 the same way:
// two pinned 3 MB pieces leave no room for a third block of about their
// size in the 6 MiB area. Pins that outlast a lock wait's bound are taken
// to stay: the request is refused as one that can never fit, long before
// the ten minutes (here the waiting session holds them itself).
TEST_F(Starvation, ALargeBlockWarnsThenEndsWhenPinsThatStayLeaveItNoRoom) {
  constexpr int32_t kLarge = 3000000;
  constexpr int32_t kNext = 2990000;  // fits the place of one of them
  CachePin held[2];
  for (uint32_t block = 1; block <= 2; ++block) {
    ASSERT_EQ(cache->AllocCacheBlock(session.get(), files.Descriptor(5, block), 5, CacheBlockKind::kTableData, block,
                                     kLarge, &held[block - 1], false, false),
              kOk);
    ASSERT_NE(held[block - 1].piece, nullptr);
  }
  CachePin pin;
  EXPECT_EQ(AllocateAsTheClockRuns(3, kNext, &pin), kPinDataBlockFailed);
  EXPECT_EQ(pin.piece, nullptr);
  {
    std::lock_guard<std::mutex> lock(ring.mutex);
    std::vector<MessageCode> fifo_codes;
    for (MessageCode code : ring.codes) {
      if (code == 121012002 || code == 121012001 || code == 121012003) fifo_codes.push_back(code);
    }
    // Warned once, then refused as never fitting, not given up on.
    EXPECT_EQ(fifo_codes, (std::vector<MessageCode>{121012002, 121012003}));
  }
  EXPECT_LT(clock.MonotonicNs(), 120ull * 1'000'000'000) << "ended about 50 s into the wait";
  EXPECT_GT(flush.wakes.load(), 1);
  EXPECT_FALSE(queues.IsTransactionLocked(kCacheFifoQueue, 0, 0));
  // Once one of them goes (let go and dropped by its file), the block finds
  // room.
  clock.wake_on_reading = nullptr;
  cache->ReleaseHeld(session.get(), held[0].piece, kHoldFifoPiece, 0, 5, 1);
  cache->DropCacheBlock(session.get(), files.Descriptor(5, 1), 5, 1);
  ASSERT_EQ(cache->AllocCacheBlock(session.get(), files.Descriptor(5, 3), 5, CacheBlockKind::kTableData, 3, kNext,
                                   &pin, false, false),
            kOk);
  ASSERT_NE(pin.piece, nullptr);
  cache->ReleaseHeld(session.get(), pin.piece, kHoldFifoPiece, 0, 5, 3);
  cache->ReleaseHeld(session.get(), held[1].piece, kHoldFifoPiece, 0, 5, 2);
}

// A large block read ahead never waits for room: with the area full of
// pinned pieces it takes none and pins nothing, and the scan that asked
// goes on (the block is read once it is needed). Waiting here held up a
// join whose outer side pinned the piece standing in the way.
TEST_F(Starvation, ALargeBlockReadAheadTakesNoRoomTheAreaHasNotNow) {
  constexpr int32_t kLarge = 3000000;
  constexpr int32_t kNext = 2990000;
  CachePin held[2];
  for (uint32_t block = 1; block <= 2; ++block) {
    ASSERT_EQ(cache->AllocCacheBlock(session.get(), files.Descriptor(5, block), 5, CacheBlockKind::kTableData, block,
                                     kLarge, &held[block - 1], false, false),
              kOk);
  }
  CTableBlock ahead(3, kNext, 5, 1);
  formats::MapEntry map{};
  map.BlockNumber = 3;
  map.Size = kNext;
  map.FilePosition = 6000000;
  // Were it to wait, each clock reading would move a second on.
  clock.step_ns = 1'000'000'000ull;
  clock.wake_on_reading = &session.transaction.wake_event;
  CacheBlockGuard guard(cache.get());
  EXPECT_EQ(AheadLock(guard, session.get(), &ahead, map, 7), kOk);
  EXPECT_FALSE(guard.holds());
  EXPECT_EQ(ahead.DataAddress(), nullptr);
  EXPECT_FALSE(ring.Saw(121012002));
  EXPECT_FALSE(ring.Saw(121012001));
  EXPECT_FALSE(queues.IsTransactionLocked(kCacheFifoQueue, 0, 0));
  clock.wake_on_reading = nullptr;
  cache->ReleaseHeld(session.get(), held[0].piece, kHoldFifoPiece, 0, 5, 1);
  cache->ReleaseHeld(session.get(), held[1].piece, kHoldFifoPiece, 0, 5, 2);
}

// Pieces that neither a pin nor this transaction holds but that their file
// keeps (changed blocks that are never written, here) may go at any moment,
// so the request waits them out: warned once after about three seconds,
// then refused with 46 and 121012001 after ten minutes, the collectors
// woken all along and the changed pieces pushed again and again.
TEST_F(Starvation, ALargeBlockWarnsThenGivesUpAfterTenMinutesWhileItsFileKeepsThePieces) {
  constexpr int32_t kNext = 2990000;  // fits the place of one of them
  ASSERT_NO_FATAL_FAILURE(FillAreaWithChangedBlocks());
  const uint64_t began = clock.MonotonicNs();
  CachePin pin;
  EXPECT_EQ(AllocateAsTheClockRuns(3, kNext, &pin), kPinDataBlockFailed);
  const uint64_t waited_s = (clock.MonotonicNs() - began) / 1'000'000'000;
  clock.wake_on_reading = nullptr;
  EXPECT_EQ(pin.piece, nullptr);
  {
    std::lock_guard<std::mutex> lock(ring.mutex);
    std::vector<MessageCode> fifo_codes;
    for (MessageCode code : ring.codes) {
      if (code == 121012002 || code == 121012001 || code == 121012003) fifo_codes.push_back(code);
    }
    EXPECT_EQ(fifo_codes, (std::vector<MessageCode>{121012002, 121012001}));
  }
  EXPECT_GE(waited_s, 600u);
  EXPECT_LT(waited_s, 700u);
  EXPECT_GT(flush.wakes.load(), 100);
  EXPECT_GT(files.requeued_flushes.size(), 100u);
  EXPECT_FALSE(queues.IsTransactionLocked(kCacheFifoQueue, 0, 0));
}

// Changed large blocks leave the FIFO area only once written, so a request
// they leave no room for pushes them to the flush half and wakes its
// collectors at its first miss: the wait lasts as long as the write, not
// the LRU part's second before the first push and three more before the
// collectors see it (a statement changing rows of megabytes one after
// another waited over 3 s for each). Each clock reading moves 10 ms on.
TEST_F(Starvation, ChangedLargeBlocksInTheWayArePushedAndWrittenAtTheFirstMiss) {
  constexpr int32_t kNext = 2990000;  // fits the place of one of them
  ASSERT_NO_FATAL_FAILURE(FillAreaWithChangedBlocks());
  flush.on_wake = [&] { files.WriteRequeued(); };
  const uint64_t began = clock.MonotonicNs();
  clock.step_ns = 10'000'000ull;
  clock.wake_on_reading = &session.transaction.wake_event;
  CachePin pin;
  ASSERT_EQ(cache->AllocCacheBlock(session.get(), files.Descriptor(5, 3), 5, CacheBlockKind::kTableData, 3, kNext,
                                   &pin, false, false),
            kOk);
  ASSERT_NE(pin.piece, nullptr);
  const uint64_t waited_ms = (clock.MonotonicNs() - began) / 1'000'000;
  clock.wake_on_reading = nullptr;
  EXPECT_LT(waited_ms, 240u) << "the collectors were woken only by the LRU part's schedule";
  EXPECT_FALSE(files.requeued_flushes.empty());
  EXPECT_FALSE(ring.Saw(121012002));
  EXPECT_FALSE(queues.IsTransactionLocked(kCacheFifoQueue, 0, 0));
  cache->ReleaseHeld(session.get(), pin.piece, kHoldFifoPiece, 0, 5, 3);
  flush.on_wake = nullptr;
}

TEST_F(Starvation, WaiterStandsInTheQueueUntilTheStopFlag) {
  std::atomic<int32_t> result{-1};
  std::thread waiter([&] {
    CachePin pin;
    result = cache->AllocCacheBlock(other.get(), files.Descriptor(5, 1), 5, CacheBlockKind::kTableData, 1, kBlock,
                                    &pin, false, false);
  });
  uint16_t kind = 0;
  int64_t id = -1;
  EXPECT_TRUE(platform::testing::WaitUntil(
      [&] { return queues.FindWaiterQueue(&WaiterOf(other.transaction, kCacheLruQueue), &kind, &id) == 0; }));
  EXPECT_EQ(kind, kCacheLruQueue);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(result.load(), -1);
  stop = true;
  waiter.join();
  EXPECT_EQ(result.load(), kSystemShutDown);
}

}  // namespace
}  // namespace trelun::storage::testing
