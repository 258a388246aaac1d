/*
 * Exercises row locking on blocks of an in-memory data file, where a lock shows as the locker's
 * stamp in the row's slot and, in most cases, a saved image behind the slot's Link. Each test
 * inserts rows under one transaction, usually ends it with Stop, and then locks from another
 * through LockRow. The results are read from the slot, from GetRowLockState and from the block's
 * counters. A row stamped by a transaction that is still running counts as held, so whether Stop
 * comes before the lock decides the outcome.
 */
#include <string>

#include "server/storage/tests/support/row_block_fixture.h"

namespace trelun::testing {
namespace {

class RowLocksTest : public RowBlockFixture {
 protected:
  CMemoryBlock& Block(uint32_t number = 1) { return file_.block(number); }
  // Looks the block up from the id on entry, so the id must name a block the file has. LockRecord
  // gets the id by pointer because locking a migrated row replaces it with the id of the target.
  int32_t LockRow(Txn& txn, DataID* id, uint32_t wait_ms = 0, CBsonCellList* list = nullptr) {
    BlockContext context = For(txn);
    RowReadRequest request;
    CMemoryBlock* block = file_.GetBlockByDataID(*id);
    return block->LockRecord(context, list, request, id, wait_ms);
  }
  // Points into the live image, so a store through it changes the slot itself, while SlotOf serves
  // here for comparing values.
  uint8_t* SlotAt(DataID id) {
    uint8_t* image = file_.image(static_cast<uint32_t>(DataIDBlock(id)));
    return image + FindSharedSlot(image, kRowBlockSize, id);
  }
};

TEST_F(RowLocksTest, ALockTakesTheRowForTheLockerOnceItsWriterHasFinished) {
  Txn& loader = BeginTxn();
  const DataID id = Insert(loader, 1, "row");
  Txn& locker = BeginTxn();

  // While the writer runs: no lock without waiting, and the state says held.
  DataID target = id;
  // The default wait of 0 ms makes a held row fail at once instead of queueing.
  EXPECT_EQ(LockRow(locker, &target), kNowaitLockUnavailable);
  BlockContext context = For(locker);
  uint8_t state = 9;
  int64_t holder = 0;
  ASSERT_EQ(Block().GetRowLockState(context, id, &state, &holder), kOk);
  EXPECT_EQ(state, 2);
  EXPECT_EQ(holder, loader.context.stamp);
  // The refused attempt must leave the inserting writer's stamp in place.
  EXPECT_EQ(SlotOf(id).Stamp, loader.context.stamp);

  Stop(loader);
  ASSERT_EQ(Block().GetRowLockState(context, id, &state, &holder), kOk);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(LockRow(locker, &target), kOk);
  EXPECT_EQ(target, id);
  EXPECT_EQ(SlotOf(id).Stamp, locker.context.stamp);
  EXPECT_NE(SlotOf(id).Link, 0);  // the image before the lock is saved
  // A finished lock leaves no trace of being under way, neither in the block's counter nor in the
  // slot's pending mark.
  EXPECT_EQ(Block().RowLocksInFlight(), 0);
  EXPECT_EQ(SlotOf(id).LockPending, 0);
}

TEST_F(RowLocksTest, TheOwnRowIsHeldAtOnceWithTheStatementFlagAndSavedAgainWithout) {
  Txn& writer = BeginTxn();
  const DataID id = Insert(writer, 1, "own row");
  DataID target = id;
  ASSERT_EQ(LockRow(writer, &target), kOk);
  const int64_t first_image = SlotOf(id).Link;
  ASSERT_NE(first_image, 0);

  // With lock_mode 1 a repeated lock keeps the saved image, so Link stays put; back at 0 each lock
  // saves another image and Link moves on.
  writer.head.lock_mode = 1;
  EXPECT_EQ(LockRow(writer, &target), kOk);
  EXPECT_EQ(SlotOf(id).Link, first_image);

  writer.head.lock_mode = 0;
  EXPECT_EQ(LockRow(writer, &target), kOk);
  EXPECT_NE(SlotOf(id).Link, first_image);
  EXPECT_EQ(SlotOf(id).Stamp, writer.context.stamp);
}

TEST_F(RowLocksTest, ASelectWithoutATransactionRecordLocksWithoutSavingAnImage) {
  Txn& loader = BeginTxn();
  const DataID id = Insert(loader, 1, "row");
  Stop(loader);
  // Copied before the lock, since Link and Stamp must come out unchanged.
  const RecordSlot before = SlotOf(id);
  Txn& reader = BeginTxn();
  reader.head.statement_class = static_cast<uint8_t>(StatementClass::kSelect);
  // Outside a transaction the statement's stamp is a snapshot's, never the
  // session's own.
  reader.info->transaction.own_stamp.store(0);
  DataID target = id;
  EXPECT_EQ(LockRow(reader, &target), kOk);
  const RecordSlot after = SlotOf(id);
  EXPECT_EQ(after.Link, before.Link);
  EXPECT_EQ(after.Stamp, before.Stamp);
  EXPECT_EQ(after.LockPending, 0);
}

TEST_F(RowLocksTest, AMigratedRowIsLockedInItsTargetBlock) {
  Txn& loader = BeginTxn();
  const DataID id = Insert(loader, 1, "moved row");
  const DataID moved_to = Insert(loader, 2, "moved row");
  // The move is made by hand: Link takes the target's DataID and State marks the slot as migrated.
  BLOCK_STORE(SlotAt(id), RecordSlot, Link, static_cast<int64_t>(moved_to));
  BLOCK_STORE(SlotAt(id), RecordSlot, State, StateByte(RecordState::kMigrated));
  Stop(loader);
  Txn& locker = BeginTxn();
  StatementCells cells;
  DataID target = id;
  ASSERT_EQ(LockRow(locker, &target, 100, &cells.list), kOk);
  EXPECT_EQ(target, moved_to);
  EXPECT_EQ(SlotOf(moved_to).Stamp, locker.context.stamp);
  // The share lock is taken on the block the row lives in.
  EXPECT_EQ(Block(2).GetShareLockCount(), 1);
  EXPECT_EQ(Block(1).GetShareLockCount(), 0);
  uint8_t state = 0;
  int64_t holder = 0;
  // Asked on behalf of the loader, for whom the locker is another running transaction, and through
  // the old id, so the state must come from the target row.
  BlockContext context = For(loader);
  ASSERT_EQ(Block().GetRowLockState(context, id, &state, &holder), kOk);
  EXPECT_EQ(state, 2);
  EXPECT_EQ(holder, locker.context.stamp);
  // Adding 40 changes only the slot number, which then names a slot that was never used.
  EXPECT_EQ(Block().GetRowLockState(context, id + 40, &state, &holder), kNullArgument);
}

TEST_F(RowLocksTest, AStatementTakesABlocksShareLockOnceForAllItsRowsThere) {
  Txn& loader = BeginTxn();
  const DataID first = Insert(loader, 1, "first");
  const DataID second = Insert(loader, 1, "second");
  Stop(loader);
  Txn& locker = BeginTxn();
  StatementCells cells;
  for (DataID id : {first, second}) {
    DataID target = id;
    ASSERT_EQ(LockRow(locker, &target, 100, &cells.list), kOk);
  }
  // Both rows lie in block 1, so the second lock finds the cell the first one added and takes no
  // further share lock.
  EXPECT_EQ(Block().GetShareLockCount(), 1);
  EXPECT_EQ(cells.list.count(), 1);
}

TEST_F(RowLocksTest, ARowLockWaitsForItsHolderAndTimesOut) {
  Txn& holder = BeginTxn();
  const DataID id = Insert(holder, 1, "held row");
  Txn& waiter = BeginTxn();
  DataID target = id;
  // The holder is never stopped, so the wait of 30 ms can only run out.
  EXPECT_EQ(LockRow(waiter, &target, 30), kLockWaitTimeout);
  EXPECT_EQ(SlotOf(id).Stamp, holder.context.stamp);
  EXPECT_EQ(Block().RowLocksInFlight(), 0);
}

}  // namespace
}  // namespace trelun::testing
