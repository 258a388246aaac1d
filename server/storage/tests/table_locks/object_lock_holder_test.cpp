#include "server/storage/transaction/object_lock_holder.h"

#include "server/catalog/dictionary/object_info.h"

#include "server/storage/tests/table_locks/table_lock_fixture.h"

namespace trelun::testing {
namespace {

class ObjectLockHolderTest : public TableLockTest {
 protected:
  TableLockCalls calls_{&queues_, &stop_};
};

TEST_F(ObjectLockHolderTest, EmptyHolderUnlocksHarmlessly) {
  CObjectLockHolder holder;
  holder.Unlock();
  ReleaseLockHolder(&holder);
  EXPECT_FALSE(holder.Holds());
  EXPECT_EQ(holder.kind(), kHoldNothing);
  EXPECT_EQ(holder.Lock(1, 0, 5), kLockTypeError);
}

TEST_F(ObjectLockHolderTest, RelockInAnotherModeSwapsTheHold) {
  Transaction& tx = Begin();
  CObjectLockHolder holder;
  holder.Init(&tx.context, kHoldTable, nullptr, &manager_, table_.id, &calls_);
  ASSERT_EQ(holder.Lock(kTableLockShare, kStatementTableLockWaitMs, tx.context.stamp), 0);
  EXPECT_EQ(table_.lock.m_nLockMode, kTableLockShare);
  ASSERT_EQ(holder.Lock(kTableLockMutex, kStatementTableLockWaitMs, tx.context.stamp), 0);
  EXPECT_EQ(table_.lock.m_nLockMode, kTableLockMutex);
  EXPECT_EQ(holder.mode(), kTableLockMutex);
  EXPECT_EQ(EntriesHeldBy(tx), 1);
  ReleaseLockHolder(&holder);
  EXPECT_FALSE(holder.Holds());
  EXPECT_EQ(table_.lock.m_nLockMode, kTableLockFree);
}

TEST_F(ObjectLockHolderTest, LockCallsAnswerForWhatTheyCannotLock) {
  Transaction& tx = Begin();
  EXPECT_EQ(LockTableObject(&tx.context, &manager_, nullptr, 42, kTableLockShare, 0, calls_), 88);
  ObjectInfo view;
  view.m_nObjectType = static_cast<uint8_t>(ObjectKind::View);
  EXPECT_EQ(LockTableObject(&tx.context, &manager_, &view, 4000, kTableLockShare, 0, calls_), 88);
  EXPECT_EQ(table_.lock.m_nLockMode, kTableLockFree);
  CObjectLockHolder holder;
  holder.Init(&tx.context, kHoldIndex, nullptr, nullptr, 2001, &calls_);
  EXPECT_EQ(holder.Lock(kTableLockShare, 0, tx.context.stamp), kNullArgument);  // no index lock described
  EXPECT_FALSE(holder.Holds());
}

}  // namespace
}  // namespace trelun::testing
