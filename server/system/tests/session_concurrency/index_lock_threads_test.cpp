/*
 * Runs LockIndex and UnlockIndex from two threads against one shared lock state, checking when a
 * blocked request shows in the wait queue and when it is granted. The test thread takes the lock
 * first, a second thread asks for a conflicting mode, and the test thread polls the queue to learn
 * that the request is standing there. Unlocking then has to let the waiter through. State, view
 * and queues are shared by both threads, while every request carries its own context and stamp.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/common/result_codes.h"
#include "server/system/sessions/index_lock.h"
#include "server/system/tests/support/session_fixtures.h"

namespace trelun {
namespace {

// Reports every transaction as running, so neither stamp 10 nor stamp 20 can pass for one whose
// owner has ended.
struct RunningStamps : IIndexLockStamps {
  bool TransactionRunning(int64_t) override { return true; }
  int64_t VisibilityBound() override { return 0; }
  uint8_t NodeState() override { return 0; }
};

class IndexLockThreadsTest : public ::testing::Test, public testing::SessionTableFixture {
 protected:
  // The context points into the session's own transaction, so the session must outlive it.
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
  // The holder never unlocks in this test, so both timeouts have to run out in full.
  for (uint32_t timeout : {30u, 100u}) {
    std::atomic<bool> done{false};
    std::thread waiter([&] {
      CExecuteContext asking = ContextOf(asker, 20);
      EXPECT_EQ(LockIndex(asking, view, kIndexLockMutex, timeout, false, stamps, services), kLockWaitTimeout);
      done = true;
    });
    bool queued = false;
    while (!done) {
      // Sticky on purpose: one sighting in any poll is enough to fail, even if the entry is gone
      // by the next.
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
  // Timing starts once the waiter is queued, so thread start-up is left out. A missed wake would
  // last until the 20000 timeout and break the five second bound.
  auto start = std::chrono::steady_clock::now();
  UnlockIndex(held, kIndexLockMutex, view, queues);
  waiter.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(state.state, kIndexLockShare);
  EXPECT_FALSE(queues.IsTransactionLocked(kTableLockQueue, view.index_id, 0));
}

// A long scan asks between leaves whether a writer waits for the index
// exclusively: only an exclusive request counts, and only while it waits.
TEST_F(IndexLockThreadsTest, AnExclusiveWaiterIsSeenWhileItWaits) {
  SessionInfo* scanner = Add();
  SessionInfo* writer = Add();
  SessionInfo* reader = Add();
  CExecuteContext scan = ContextOf(scanner, 10);
  ASSERT_EQ(LockIndex(scan, view, kIndexLockShare, 0, false, stamps, services), kOk);
  CExecuteContext read = ContextOf(reader, 30);
  ASSERT_EQ(LockIndex(read, view, kIndexLockShare, 0, false, stamps, services), kOk);
  EXPECT_FALSE(ExclusiveWaiterQueued(state)) << "sharers are no exclusive waiters";
  // With the reader gone, the scan is the one holder left, and its unlock alone decides when the
  // writer gets in.
  UnlockIndex(read, kIndexLockShare, view, queues);

  std::atomic<bool> granted{false};
  std::thread waiter([&] {
    CExecuteContext writing = ContextOf(writer, 20);
    EXPECT_EQ(LockIndex(writing, view, kIndexLockMutex, 180000, false, stamps, services), kOk);
    // Set while the lock is still held. The writer then unlocks in its own thread, so the lock is
    // free again after the join.
    granted = true;
    UnlockIndex(writing, kIndexLockMutex, view, queues);
  });
  while (!queues.IsTransactionLocked(kTableLockQueue, view.index_id, 0)) std::this_thread::yield();
  // The scan still holds its share here, so the writer cannot be granted between these two checks.
  EXPECT_TRUE(ExclusiveWaiterQueued(state));
  EXPECT_FALSE(granted.load());
  // The scan gives way: the writer gets the lock and the count falls.
  UnlockIndex(scan, kIndexLockShare, view, queues);
  waiter.join();
  EXPECT_TRUE(granted.load());
  EXPECT_FALSE(ExclusiveWaiterQueued(state));
  // A request that finds the lock free counts only while it is in the call.
  ASSERT_EQ(LockIndex(scan, view, kIndexLockMutex, 1000, false, stamps, services), kOk);
  EXPECT_FALSE(ExclusiveWaiterQueued(state));
  UnlockIndex(scan, kIndexLockMutex, view, queues);
}

}  // namespace
}  // namespace trelun
