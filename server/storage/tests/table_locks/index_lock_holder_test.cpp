#include <gtest/gtest.h>

#include <set>

#include "core/common/result_codes.h"
#include "server/storage/transaction/object_lock_holder.h"
#include "server/system/tests/support/session_fixtures.h"

namespace trelun::testing {
namespace {

struct RunningStamps final : IIndexLockStamps {
  std::set<int64_t> running;
  bool TransactionRunning(int64_t stamp) override { return running.count(stamp) != 0; }
  int64_t VisibilityBound() override { return 0; }
  uint8_t NodeState() override { return 0; }
};

// Block locks that record what they are asked.
struct RecordingBlockLocks final : IIndexBlockLocks {
  int32_t answer = kOk;
  int32_t locks = 0;
  int32_t unlocks = 0;
  uint32_t last_block = 0;
  uint8_t last_mode = 0;
  int32_t LockBlock(uint32_t, uint32_t block, uint8_t mode, uint32_t) override {
    ++locks;
    last_block = block;
    last_mode = mode;
    return answer;
  }
  void UnlockBlock(uint32_t, uint32_t block, uint8_t mode) override {
    ++unlocks;
    last_block = block;
    last_mode = mode;
  }
};

class IndexLockHolderTest : public ::testing::Test, public SessionTableFixture {
 protected:
  CExecuteContext ContextOf(SessionInfo* session, int64_t stamp) {
    CExecuteContext context;
    context.session = &session->transaction;
    context.stamp = stamp;
    session->transaction.own_stamp = stamp;
    stamps.running.insert(stamp);
    return context;
  }
  IndexLockState state;
  IndexLockView view{&state, 4100, "orders", "pk_orders"};
  RunningStamps stamps;
  IndexLockCalls calls{&stamps, &services};
};

TEST_F(IndexLockHolderTest, AnIndexLockIsTakenAndGivenBackThroughTheHolder) {
  SessionInfo* first = Add();
  SessionInfo* second = Add();
  CExecuteContext a = ContextOf(first, 50);
  CExecuteContext b = ContextOf(second, 60);
  CObjectLockHolder holder;
  holder.InitIndex(&a, view, &calls);
  ASSERT_EQ(holder.Lock(kIndexLockMutex, 1000, a.stamp), kOk);
  EXPECT_TRUE(holder.Holds());
  EXPECT_EQ(state.state, kIndexLockMutex);
  CObjectLockHolder other;
  other.InitIndex(&b, view, &calls);
  EXPECT_EQ(other.Lock(kIndexLockShare, 0, b.stamp), kLockWaitTimeout);
  ReleaseLockHolder(&holder);
  EXPECT_EQ(state.state, kIndexLockFree);
  ASSERT_EQ(other.Lock(kIndexLockShare, 0, b.stamp), kOk);
  EXPECT_EQ(state.shared_count.load(), 1);
  other.Unlock();
  EXPECT_EQ(state.shared_count.load(), 0);
}

TEST_F(IndexLockHolderTest, AnIndexBlockLockGoesThroughTheFilesBlockLocks) {
  SessionInfo* session = Add();
  CExecuteContext context = ContextOf(session, 70);
  RecordingBlockLocks locks;
  CObjectLockHolder holder;
  holder.InitIndexBlock(&context, &locks, 4100, 12, 1);
  ASSERT_EQ(holder.Lock(kIndexExclusive, 1000, context.stamp), kOk);
  EXPECT_EQ(locks.locks, 1);
  EXPECT_EQ(locks.last_block, 12u);
  holder.Unlock();
  EXPECT_EQ(locks.unlocks, 1);
  EXPECT_EQ(locks.last_mode, kIndexExclusive);
  locks.answer = kLockWaitTimeout;
  holder.InitIndexBlock(&context, &locks, 4100, 13, 1);
  EXPECT_EQ(holder.Lock(kIndexShared, 10, context.stamp), kLockWaitTimeout);
  EXPECT_FALSE(holder.Holds());
  holder.InitIndexBlock(&context, nullptr, 4100, 13, 1);
  EXPECT_EQ(holder.Lock(kIndexShared, 10, context.stamp), kNullArgument);
}

}  // namespace
}  // namespace trelun::testing
