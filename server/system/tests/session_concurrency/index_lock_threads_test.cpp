#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/common/result_codes.h"
#include "server/system/sessions/index_lock.h"
#include "server/system/tests/support/session_fixtures.h"

namespace trelun {
namespace {

struct RunningStamps : IIndexLockStamps {
  bool TransactionRunning(int64_t) override { return true; }
  int64_t VisibilityBound() override { return 0; }
  uint8_t NodeState() override { return 0; }
};

class IndexLockThreadsTest : public ::testing::Test, public testing::SessionTableFixture {
 protected:
  CExecuteContext ContextOf(SessionInfo* session, int64_t stamp) {
    CExecuteContext context;
    context.session = &session->transaction;
    context.stamp = stamp;
    return context;
  }
  IndexLockState state;
  IndexLockView view{&state, 4200, "t", "i"};
  RunningStamps stamps;
};

TEST_F(IndexLockThreadsTest, ShortExclusiveWaitsNeverQueue) {
  SessionInfo* holder = Add();
  SessionInfo* asker = Add();
  CExecuteContext held = ContextOf(holder, 10);
  ASSERT_EQ(LockIndex(held, view, kIndexLockMutex, 0, false, stamps, services), kOk);
  for (uint32_t timeout : {30u, 100u}) {
    std::atomic<bool> done{false};
    std::thread waiter([&] {
      CExecuteContext asking = ContextOf(asker, 20);
      EXPECT_EQ(LockIndex(asking, view, kIndexLockMutex, timeout, false, stamps, services), kLockWaitTimeout);
      done = true;
    });
    bool queued = false;
    while (!done) {
      queued = queued || queues.IsTransactionLocked(kTableLockQueue, view.index_id, 0);
      std::this_thread::yield();
    }
    waiter.join();
    EXPECT_FALSE(queued) << timeout;
  }
}

TEST_F(IndexLockThreadsTest, WaiterGetsTheLockWhenTheHolderUnlocks) {
  SessionInfo* holder = Add();
  SessionInfo* asker = Add();
  CExecuteContext held = ContextOf(holder, 10);
  ASSERT_EQ(LockIndex(held, view, kIndexLockMutex, 0, false, stamps, services), kOk);
  std::thread waiter([&] {
    CExecuteContext asking = ContextOf(asker, 20);
    EXPECT_EQ(LockIndex(asking, view, kIndexLockShare, 20000, false, stamps, services), kOk);
  });
  while (!queues.IsTransactionLocked(kTableLockQueue, view.index_id, 0)) std::this_thread::yield();
  auto start = std::chrono::steady_clock::now();
  UnlockIndex(held, kIndexLockMutex, view, queues);
  waiter.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(state.state, kIndexLockShare);
  EXPECT_FALSE(queues.IsTransactionLocked(kTableLockQueue, view.index_id, 0));
}

}  // namespace
}  // namespace trelun
