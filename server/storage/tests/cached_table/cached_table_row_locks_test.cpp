// The lock slots of a cached table for statements (block locks by number,
// row locks by DataID and lock type), the replay of a slot reservation,
// and the table's row counters.
#include <string>

#include "server/storage/cache/block_guard.h"
#include "server/storage/transaction/block_lock_wait.h"
#include "server/storage/tests/support/cached_table_fixture.h"

namespace trelun::storage::testing {
namespace {

class CachedTableRowLocks : public CachedOneTableFixture {
 protected:
  void SetUp() override {
    CachedOneTableFixture::SetUp();
    row_ = PlaceRow(*writer_, table_manager_, "a row to lock");
    Stop(*writer_);
  }
  int32_t LockRow(Txn& txn, uint8_t type, uint16_t wait_s = 0) {
    BlockContext context = ContextFor(txn, table_manager_);
    DataID id = row_;
    return file_->LockRecord(context, &id, type, wait_s);
  }

  DataID row_ = 0;
};

TEST_F(CachedTableRowLocks, OnlyTheFourLockTypesLockARow) {
  Txn& refused = Writer();
  for (const uint8_t type : {uint8_t{0}, uint8_t{5}, uint8_t{255}}) {
    SCOPED_TRACE(int{type});
    EXPECT_EQ(LockRow(refused, type), kBadArgument);
  }
  // Nothing was locked by the refused requests: another takes the row at once.
  Txn& holder = Writer();
  ASSERT_EQ(LockRow(holder, 2), kOk);
  Txn& other = Writer();
  for (const uint8_t type : {uint8_t{2}, uint8_t{3}, uint8_t{4}}) {
    SCOPED_TRACE(int{type});
    EXPECT_NE(LockRow(other, type), kOk);
  }
  Stop(holder);
  EXPECT_EQ(LockRow(other, 4, 1), kOk);
  BlockContext context = ContextFor(other, table_manager_);
  DataID missing = MakeDataID(4000, 1, kTableFileNumber);
  EXPECT_EQ(file_->LockRecord(context, &missing, 2, 0), kDataIdToPointerFailed);
}

TEST_F(CachedTableRowLocks, ABlockClaimedByARunningTransactionIsRefusedAnEndedClaimPasses) {
  const auto number = static_cast<uint32_t>(DataIDBlock(row_));
  CTableBlock* block = file_->FindTableBlock(number);
  Txn& claimer = Writer();
  ASSERT_TRUE(file_->ClaimBlock(*block, claimer.context.stamp, 0));
  CachedStatement statement;
  BeginStatement(statement, Writer(), table_manager_);
  BlockContext context = ContextFor(*statement.txn, table_manager_);
  CacheBlockGuard guard(cache_.get());
  EXPECT_EQ(file_->LockStatementBlock(context, guard, &statement.list, number, kBlockLockMutex, 0), kLockWaitTimeout);
  EXPECT_EQ(block->state().claim_owner.load(), claimer.context.stamp);
  Stop(claimer);
  ASSERT_EQ(file_->LockStatementBlock(context, guard, &statement.list, number, kBlockLockMutex, 0), kOk);
  EXPECT_TRUE(CTableManage::HeldAloneBy(*block, statement.txn->context.stamp));
  EXPECT_EQ(block->state().claim.load(), kBlockUnclaimed);
  EXPECT_EQ(file_->LockStatementBlock(context, guard, &statement.list, 4000, kBlockLockMutex, 0),
            kDataIdToPointerFailed);
  ASSERT_EQ(file_->ReleaseStatementBlock(context, &statement.list, number), kOk);
  EXPECT_EQ(block->state().lock_mode.load(), 0);
  EndStatement(statement, table_manager_);
}

TEST_F(CachedTableRowLocks, AReplayedReservationTakesUpItsSlotAgain) {
  Txn& replay = Writer();
  BlockContext context = ContextFor(replay, table_manager_);
  CacheBlockGuard guard(cache_.get());
  const auto number = static_cast<uint32_t>(DataIDBlock(row_));
  // A slot appended on the other side: slot 7 of the block.
  const DataID seventh = MakeDataID(static_cast<int32_t>(number), 7, kTableFileNumber);
  ASSERT_EQ(file_->RecoverDataID(context, guard, seventh, kSlotAppended, 40), kOk);
  EXPECT_TRUE(replay.info->current_modified->Contains(kTableFileNumber, number));
  SlotRequest next;
  next.length = 10;
  ASSERT_EQ(file_->FindTableBlock(number)->AllocRecordSlot(context, next), kOk);
  EXPECT_EQ(DataIDRecord(next.id), 8u);
  const DataID nowhere = MakeDataID(4000, 1, kTableFileNumber);
  EXPECT_EQ(file_->RecoverDataID(context, guard, nowhere, kSlotAppended, 40), kNullArgument);
}

TEST_F(CachedTableRowLocks, RowCountersChangeTheEntryAndMarkTheHeader) {
  Txn& txn = Writer();
  BlockContext context = ContextFor(txn, table_manager_);
  const int64_t before = BYTE_LAYOUT_LOAD(Entry(0), formats::TableObjectEntry, CounterA);
  BYTE_LAYOUT_STORE(Header(), formats::CachedFileHeader, Changed, uint8_t{0});
  ASSERT_EQ(file_->AdjustObjectCounters(context, 10, 3), kOk);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(Entry(0), formats::TableObjectEntry, CounterA), before + 7);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(Header(), formats::CachedFileHeader, Changed), 1);
}

}  // namespace
}  // namespace trelun::storage::testing
