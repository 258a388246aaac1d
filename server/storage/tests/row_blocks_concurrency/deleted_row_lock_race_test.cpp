// Many sessions wait for the lock of a row that its holder deletes; the
// holder commits and the block is compacted at once, giving the row's slot
// back, as a delete and a re-insert of the same key by concurrent
// statements do to a busy block. Whenever each waiter gets to look (before
// the delete's end, between it and the compaction, or after), the row is
// one deleted meanwhile: never a DataID that is not valid.
#include <atomic>
#include <thread>
#include <vector>

#include "server/storage/blocks/table_row_file.h"
#include "server/storage/tests/support/row_block_fixture.h"

namespace trelun::testing {
namespace {

constexpr int kWaiters = 12;
constexpr int kRounds = 20;
constexpr uint32_t kWaitBoundMs = 120000;  // a safety net: the holder always ends

class DeletedRowLockRaceTest : public RowBlockFixture {};

TEST_F(DeletedRowLockRaceTest, WaitersOfARowDeletedAndReclaimedFindItDeleted) {
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    Txn& loader = BeginTxn();
    const DataID id = Insert(loader, 1, "row " + std::to_string(round));
    // A live row behind it keeps the freed slot inside the slot table.
    (void)Insert(loader, 1, "kept " + std::to_string(round));
    Stop(loader);
    Txn& holder = BeginTxn();
    Lock(holder, id);
    std::vector<Txn*> waiters;
    for (int w = 0; w < kWaiters; ++w) waiters.push_back(&BeginTxn());
    std::vector<int32_t> answers(kWaiters, 0);
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWaiters; ++w) {
      threads.emplace_back([&, w] {
        BlockContext context = For(*waiters[static_cast<size_t>(w)]);
        RowReadRequest request;
        DataID target = id;
        started.fetch_add(1);
        answers[static_cast<size_t>(w)] = file_.block(1).LockRecord(context, nullptr, request, &target, kWaitBoundMs);
      });
    }
    while (started.load() < kWaiters / 2) std::this_thread::yield();
    {
      BlockContext context = For(holder);
      ASSERT_EQ(file_.block(1).DeleteData(context, id), kOk);
    }
    Stop(holder);
    // Nobody reads the deleted row any more: the compaction frees its slot.
    Txn& compactor = NewTxn(holder.context.stamp + 1000, holder.context.stamp + 1000, holder.context.stamp + 1000);
    {
      BlockContext context = For(compactor);
      ASSERT_EQ(file_.block(1).CompactBlock(context, kKeepRound), kOk);
    }
    for (std::thread& thread : threads) thread.join();
    for (int w = 0; w < kWaiters; ++w) {
      EXPECT_EQ(answers[static_cast<size_t>(w)], ITableRowFile::kRowLockRowDeleted) << "waiter " << w;
    }
    for (Txn* waiter : waiters) Stop(*waiter);
  }
}

}  // namespace
}  // namespace trelun::testing
