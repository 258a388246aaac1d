#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/tests/support/wait_until.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/index/cached_index_node_file.h"
#include "server/storage/tests/support/cached_index_rig.h"
#include "server/system/tests/support/trace_capture.h"

namespace trelun::storage::testing {
namespace {

using CachedIndexBlocks = CachedIndexFixture;

constexpr uint32_t kIndex = 31;
constexpr uint64_t kSecond = 10'000'000;  // 100 ns units

TEST_F(CachedIndexBlocks, AKeyOffsetIsItsBlocksAddressPlusTheByteAndOffset0IsNull) {
  BuildAndOpen();
  for (uint32_t b = 1; b <= 5; ++b) ASSERT_EQ(Alloc(kIndex), b);
  CacheBlockGuard guard(cache.get());
  uint8_t* block5 = file->ConvertBlockNotoAddr(Context(), &guard, 5, kLoadModeBySize);
  ASSERT_NE(block5, nullptr);
  EXPECT_EQ(+reinterpret_cast<IndexBlockHead*>(block5)->BlockNumber, 5u);
  CacheBlockGuard other(cache.get());
  EXPECT_EQ(file->ConvertOffsettoAddr(Context(), &other, (int64_t{5} << 16) + 100), block5 + 100);
  EXPECT_TRUE(other.holds());
  EXPECT_EQ(file->ConvertOffsettoAddr(Context(), &other, 0), nullptr);
  EXPECT_EQ(file->ConvertBlockNotoAddr(Context(), &other, 6, kLoadModeBySize), nullptr);
  uint8_t* address = nullptr;
  EXPECT_EQ(file->HoldBlockData(Context(), &other, 5, kLoadModeBySize, &address), kOk);
  EXPECT_EQ(address, block5);
  EXPECT_EQ(file->HoldBlockData(Context(), &other, 77, kLoadModeBySize, &address), -1);
  EXPECT_EQ(address, nullptr);
}

TEST_F(CachedIndexBlocks, APeekAtABlockThatIsNotResidentGivesMinus1AndLoadsNothing) {
  Build();
  // Block 1 on disk only.
  formats::FileMapBlock* map = MapAt(built.maps[0]);
  auto* entries = reinterpret_cast<formats::MapEntry*>(reinterpret_cast<std::byte*>(map) + formats::kMapEntriesOffset);
  entries[0] = {1, kIndexBlockSize, 0, kIndex, header->UsedEnd};
  map->UsedEntries = 1;
  header->NextBlockNumber = 2;
  header->UsedEnd += kIndexBlockSize;
  Open();
  CacheBlockGuard guard(cache.get());
  uint8_t* address = reinterpret_cast<uint8_t*>(1);
  EXPECT_EQ(file->GetBlockImage(Context(), &guard, 1, kPeekLoadMode, &address), -1);
  EXPECT_EQ(address, nullptr);
  EXPECT_FALSE(guard.holds());
  EXPECT_EQ(file->GetBlockObject(1)->DataAddress(), nullptr);
  void* holder = nullptr;
  uint8_t hold = 0;
  file->GetBlockObject(1)->GetHolder(&holder, &hold);
  EXPECT_EQ(holder, nullptr);
  EXPECT_EQ(file->GetBlockImage(Context(), &guard, 0, kPeekLoadMode, &address), kFailed);
  EXPECT_EQ(file->GetBlockImage(Context(), &guard, 9, kPeekLoadMode, &address), kFailed);
}

TEST_F(CachedIndexBlocks, ReleaseOfACachedBlockIsRefusedWhileChangedQueuedLockedOrPinned) {
  BuildAndOpen();
  ASSERT_EQ(Alloc(kIndex), 1u);
  ASSERT_EQ(Alloc(kIndex), 2u);
  CIndexBlock* block = file->GetBlockObject(1);
  CacheBlockEntry* entry = nullptr;
  uint8_t list_kind = 0;
  ASSERT_EQ(file->GetBlockCacheInfo(1, &entry, &list_kind), kOk);
  auto* head = IndexHeadOf(block->DataAddress());
  EXPECT_EQ(file->ReleaseCachedBlock(1, entry, 0), kCacheNeedsSaving);  // changed
  ASSERT_EQ(file->QueueBlockFlush(session.get(), 1, 100), kOk);
  EXPECT_EQ(+head->Dirty, 0);
  EXPECT_EQ(+head->Queued, 1);
  EXPECT_EQ(flush_queue.queued, std::vector<uint32_t>{1});
  EXPECT_EQ(file->ReleaseCachedBlock(1, entry, 0), kCacheInUse);  // queued
  head->Queued = 0;
  head->LockState = kBlockLockExclusive;
  EXPECT_EQ(file->ReleaseCachedBlock(1, entry, 0), kCacheInUse);
  head->LockState = kBlockLockFree;
  EXPECT_EQ(file->ReleaseCachedBlock(1, entry, 1), kCacheInUse);  // pinned
  CacheBlockEntry* other = nullptr;
  ASSERT_EQ(file->GetBlockCacheInfo(2, &other, &list_kind), kOk);
  EXPECT_EQ(file->ReleaseCachedBlock(1, other, 0), kOk);  // bound to another entry: nothing to drop
  EXPECT_EQ(file->ReleaseCachedBlock(1, other, 2), kCacheInUse);
  EXPECT_EQ(block->DataAddress(), reinterpret_cast<uint8_t*>(head));
  EXPECT_EQ(file->ReleaseCachedBlock(1, entry, 0), kOk);  // now it lets go
  EXPECT_EQ(block->DataAddress(), nullptr);
  EXPECT_EQ(file->ReleaseCachedBlock(99, entry, 0), kCacheInUse);
  // A block freed after it was registered is not written.
  ASSERT_EQ(file->FreeBlock(IndexFileContext{session.get(), 100, nullptr}, 2, 0), kOk);
  EXPECT_EQ(file->QueueBlockFlush(session.get(), 2, 100), kOk);
  EXPECT_EQ(flush_queue.queued, std::vector<uint32_t>{1});
  trelun::testing::TraceCapture trace;
  EXPECT_EQ(file->GetBlockCacheInfo(99, &entry, &list_kind), kNullArgument);
  EXPECT_EQ(trace.Lines().size(), 1u);
}

class BlockLockTest : public CachedIndexBlocks {
 protected:
  void SetUp() override {
    BuildAndOpen();
    ASSERT_EQ(Alloc(kIndex), 1u);
    block = file->GetBlockObject(1);
    ASSERT_TRUE(block->IsValid());
  }
  bool Try(int64_t stamp, uint8_t mode) {
    return block->TryLock(file->lock_services(), file->block_lock_pairs(), session.get(), stamp, mode);
  }
  IndexBlockHead* head() { return IndexHeadOf(block->DataAddress()); }
  CIndexBlock* block = nullptr;
};

TEST_F(BlockLockTest, AnExclusiveRequestOverridesTwoSharedHoldersOnlyAfter120Seconds) {
  clock.now_ns = 1000 * kSecond;
  ASSERT_TRUE(Try(201, kBlockLockShared));
  ASSERT_TRUE(Try(202, kBlockLockShared));
  EXPECT_EQ(block->shared_holders(), 2);
  clock.now_ns = 1119 * kSecond;
  EXPECT_FALSE(Try(300, kBlockLockExclusive));
  EXPECT_EQ(+head()->LockState, kBlockLockShared);
  trelun::testing::TraceCapture trace;
  clock.now_ns = 1121 * kSecond;
  EXPECT_TRUE(Try(300, kBlockLockExclusive));
  EXPECT_EQ(+head()->LockState, kBlockLockExclusive);
  EXPECT_EQ(+head()->LockStamp, 300);
  EXPECT_EQ(block->shared_holders(), 0);
  ASSERT_EQ(trace.Lines().size(), 1u);
  EXPECT_EQ(trace.Lines()[0].code, 120019001);
  // The overridden holders still unlock; the count stays at 0.
  block->Unlock(file->block_lock_pairs(), 201, kBlockLockShared);
  block->Unlock(file->block_lock_pairs(), 202, kBlockLockShared);
  EXPECT_EQ(block->shared_holders(), 0);
  EXPECT_EQ(+head()->LockState, kBlockLockExclusive);
}

TEST_F(BlockLockTest, SharedLocksAfterTheHoldersLeftAndExclusiveUnlockByAnotherStamp) {
  ASSERT_TRUE(Try(201, kBlockLockShared));
  block->Unlock(file->block_lock_pairs(), 201, kBlockLockShared);
  EXPECT_EQ(+head()->LockState, kBlockLockShared);
  EXPECT_TRUE(Try(202, kBlockLockShared));
  block->Unlock(file->block_lock_pairs(), 202, kBlockLockShared);
  EXPECT_TRUE(Try(300, kBlockLockExclusive));  // no holder counted: at once
  block->Unlock(file->block_lock_pairs(), 301, kBlockLockExclusive);
  EXPECT_EQ(+head()->LockState, kBlockLockExclusive);
  EXPECT_FALSE(Try(302, kBlockLockShared));
  block->Unlock(file->block_lock_pairs(), 300, kBlockLockExclusive);
  EXPECT_EQ(+head()->LockState, kBlockLockFree);
  EXPECT_EQ(+head()->LockStamp, 0);
  EXPECT_FALSE(Try(303, 3));
}

TEST_F(BlockLockTest, AFinishedHoldersExclusiveLockIsTakenOverButNotDuringAnElection) {
  ASSERT_TRUE(Try(300, kBlockLockExclusive));
  EXPECT_FALSE(Try(400, kBlockLockExclusive));  // 300 still runs
  stamps.finished.insert(300);
  stamps.node_state = 3;
  EXPECT_FALSE(Try(400, kBlockLockExclusive));
  stamps.node_state = 2;
  EXPECT_TRUE(Try(400, kBlockLockExclusive));
  EXPECT_EQ(+head()->LockStamp, 400);
  stamps.finished.insert(400);
  EXPECT_TRUE(Try(500, kBlockLockShared));
  EXPECT_EQ(+head()->LockState, kBlockLockShared);
  EXPECT_EQ(block->shared_holders(), 1);
}

TEST_F(BlockLockTest, AReplacedBlockGrantsNothing) {
  head()->BlockNumber = 2;
  EXPECT_FALSE(Try(300, kBlockLockShared));
  head()->BlockNumber = 1;
  head()->FileNumber = 3;
  EXPECT_FALSE(Try(300, kBlockLockExclusive));
}

TEST_F(BlockLockTest, TheProductionBlockLocksWaitBoundedAndGrantInTurn) {
  // Each reading of the clock is a millisecond later and ends the wait on
  // the session's event: the bound passes without real time.
  clock.step_ns = 1'000'000;
  clock.wake_on_reading = &session.get()->wake_event;
  CachedIndexBlockLocks first(*file, Context(300));
  CachedIndexBlockLocks second(*file, Context(400));
  ASSERT_EQ(first.LockBlock(kIndex, 1, kBlockLockExclusive, 1000), kOk);
  EXPECT_EQ(first.LockBlock(kIndex, 1, kBlockLockExclusive, 20), kOk);  // its own hold
  EXPECT_EQ(second.LockBlock(kIndex, 1, kBlockLockShared, 20), kLockWaitTimeout);
  EXPECT_STREQ(session.get()->message,
               "Indexblocklock timeout[table:unknown, index:(31), type:share, sessionid:1, blockno:1]");
  EXPECT_FALSE(queues.IsTransactionLocked(kIndexFileNumber, 1, 0));  // the waiter left the queue
  first.UnlockBlock(kIndex, 1, kBlockLockExclusive);
  EXPECT_EQ(second.LockBlock(kIndex, 1, kBlockLockShared, 20), kOk);
  EXPECT_EQ(second.LockBlock(kIndex, 99, kBlockLockShared, 20), kBtreeNodeNumberInvalid);
  stop = true;
  EXPECT_EQ(first.LockBlock(kIndex, 1, kBlockLockExclusive, 100000), kSystemShutDown);
  clock.wake_on_reading = nullptr;
}

// An exclusive request on a block held shared waits in the block's queue
// and is granted when the holder unlocks (the unlock wakes the queue).
TEST_F(BlockLockTest, AQueuedExclusiveRequestIsGrantedWhenTheSharerUnlocks) {
  TestSession writer_session{2};
  sessions.Add(writer_session);
  CachedIndexBlockLocks reader(*file, Context(300));
  CachedIndexBlockLocks writer(*file, IndexFileContext{writer_session.get(), 400, nullptr});
  ASSERT_EQ(reader.LockBlock(kIndex, 1, kBlockLockShared, 1000), kOk);
  std::atomic<int32_t> result{-1};
  std::thread waiting([&] { result = writer.LockBlock(kIndex, 1, kBlockLockExclusive, kKeyLockWaitMs); });
  ASSERT_TRUE(trelun::platform::testing::WaitUntil([&] { return queues.IsTransactionLocked(kIndexFileNumber, 1, 0); }));
  EXPECT_EQ(result.load(), -1);
  reader.UnlockBlock(kIndex, 1, kBlockLockShared);
  waiting.join();
  EXPECT_EQ(result.load(), kOk);
  EXPECT_EQ(+head()->LockState, kBlockLockExclusive);
  EXPECT_EQ(+head()->LockStamp, 400);
  EXPECT_FALSE(queues.IsTransactionLocked(kIndexFileNumber, 1, 0));
}

TEST_F(BlockLockTest, MarkingAKeyBlockWithAnOlderStampKeepsTheNewerStampAndStillRegisters) {
  head()->NewestChange = 900;
  head()->Dirty = 0;
  modified.Clear();
  EXPECT_EQ(file->MarkKeyBlockChanged(Context(500), block->DataAddress()), kOk);
  EXPECT_EQ(+head()->NewestChange, 900);
  EXPECT_EQ(+head()->Dirty, 1);
  EXPECT_TRUE(modified.Contains(kIndexFileNumber, 1));
  MarkBlockChanged(block->DataAddress(), 950);
  EXPECT_EQ(+head()->NewestChange, 950);
  modified.Clear();
  EXPECT_EQ(file->SetModified(Context(960), block), kOk);
  EXPECT_EQ(+head()->NewestChange, 960);
  EXPECT_TRUE(modified.Contains(kIndexFileNumber, 1));
}

}  // namespace
}  // namespace trelun::storage::testing
