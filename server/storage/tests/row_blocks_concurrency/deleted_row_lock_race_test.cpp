// Many sessions lock a row that another session deletes, as a delete and
// a re-insert of the same key by concurrent statements do: first while
// the deleter holds the row (they wait, and wake when it commits), then
// once a compaction has given the deleted row's slot back (they find the
// DataID through a key read before the delete). Either way the row is one
// deleted meanwhile, which the statement passes over: never a DataID that
// is not valid. The compaction runs while no locker is inside the block,
// as the block's merge lock makes it in the server.
#include <functional>
#include <thread>
#include <vector>

#include "server/storage/blocks/table_row_file.h"
#include "server/storage/tests/support/row_block_fixture.h"

namespace trelun::testing {
namespace {

constexpr int kLockers = 12;
constexpr int kRounds = 10;
constexpr uint32_t kWaitBoundMs = 120000;  // a safety net: the holder always ends

class DeletedRowLockRaceTest : public RowBlockFixture {
 protected:
  // Every locker locks `id` at once on its own thread; their answers.
  std::vector<int32_t> LockAll(const std::vector<Txn*>& lockers, DataID id, const std::function<void()>& meanwhile) {
    std::vector<int32_t> answers(lockers.size(), 0);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < lockers.size(); ++i) {
      threads.emplace_back([&, i] {
        BlockContext context = For(*lockers[i]);
        RowReadRequest request;
        DataID target = id;
        answers[i] = file_.block(1).LockRecord(context, nullptr, request, &target, kWaitBoundMs);
      });
    }
    meanwhile();
    for (std::thread& thread : threads) thread.join();
    return answers;
  }
  std::vector<Txn*> Lockers() {
    std::vector<Txn*> lockers;
    for (int i = 0; i < kLockers; ++i) lockers.push_back(&BeginTxn());
    return lockers;
  }
};

TEST_F(DeletedRowLockRaceTest, LockersOfARowDeletedMeanwhileFindItDeletedBeforeAndAfterItsSlotGoesBack) {
  const std::vector<int32_t> deleted(kLockers, ITableRowFile::kRowLockRowDeleted);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    Txn& loader = BeginTxn();
    const DataID id = Insert(loader, 1, "row " + std::to_string(round));
    // A live row behind it keeps the freed slot inside the slot table.
    (void)Insert(loader, 1, "kept " + std::to_string(round));
    Stop(loader);

    Txn& holder = BeginTxn();
    Lock(holder, id);
    const std::vector<Txn*> waiters = Lockers();
    EXPECT_EQ(LockAll(waiters, id,
                      [&] {
                        BlockContext context = For(holder);
                        EXPECT_EQ(file_.block(1).DeleteData(context, id), kOk);
                        Stop(holder);
                      }),
              deleted);
    for (Txn* waiter : waiters) Stop(*waiter);

    // Nobody reads the deleted row any more: the compaction frees its slot.
    Txn& compactor = NewTxn(holder.context.stamp + 1000, holder.context.stamp + 1000, holder.context.stamp + 1000);
    BlockContext context = For(compactor);
    ASSERT_EQ(file_.block(1).CompactBlock(context, kKeepRound), kOk);
    const std::vector<Txn*> late = Lockers();
    EXPECT_EQ(LockAll(late, id, [] {}), deleted);
    for (Txn* locker : late) Stop(*locker);
  }
}

}  // namespace
}  // namespace trelun::testing
