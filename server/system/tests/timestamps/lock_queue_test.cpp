/*
 * Checks who gets the turn in a lock queue and how a wait ends, with real threads standing in the
 * queues. A test usually enters on its own thread with Hold, lines up waiters one by one with
 * Queue, then lets the holder leave or sets a waiter's wake event, and looks at what EnterQueue
 * returned on the other thread. Whoever entered must leave again, even after a failed wait, or the
 * queue stays held. The heap test needs neither sessions nor threads, since each of its queues has
 * a single entrant.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core/log/language.h"
#include "platform/clock.h"
#include "server/system/session_transaction.h"
#include "server/system/tests/support/trace_capture.h"
#include "server/system/tests/support/transaction_fakes.h"
#include "server/system/timestamps/lock_queue.h"

namespace trelun {
namespace {

constexpr int64_t kId = 4242;

// A session waiting in a queue on its own thread.
struct Waiter {
  SessionTransaction session;
  std::thread thread;
  // Written before done, so a test that has seen done can read the final result.
  std::atomic<int32_t> result{-1};
  std::atomic<bool> done{false};
};

class LockQueueTest : public ::testing::Test {
 protected:
  // Joins here, while queues_ and hooks_ still exist for the threads that use them. A waiter that
  // nobody woke makes this join hang.
  ~LockQueueTest() override {
    for (auto& waiter : waiters_) {
      if (waiter->thread.joinable()) waiter->thread.join();
    }
  }

  // Enters without waiting: the queue was empty or the waiter has priority.
  void Hold(SessionTransaction& session, uint16_t kind, uint8_t mode) {
    session.waiters[0].mode = mode;
    // The assertion leaves only Hold when it fails; the calling test runs on.
    ASSERT_EQ(queues_.EnterQueue(&session, kind, kId, true, &session.waiters[0], 0, {}), 0);
  }

  // Starts a waiter and returns once it stands in the queue.
  Waiter& Queue(uint16_t kind, uint8_t mode, WaitDeadline deadline = {}) {
    // Held by pointer because the thread and the queue keep using the waiter's address while the
    // vector grows.
    waiters_.push_back(std::make_unique<Waiter>());
    Waiter& waiter = *waiters_.back();
    waiter.session.session_id = static_cast<int32_t>(waiters_.size()) + 100;
    waiter.session.waiters[0].mode = mode;
    waiter.thread = std::thread([this, &waiter, kind, deadline] {
      waiter.result = queues_.EnterQueue(&waiter.session, kind, kId, true, &waiter.session.waiters[0], 0, deadline);
      waiter.done = true;
    });
    // The search succeeds only once the wait record is in the queue, so successive calls of Queue
    // fix the order of arrival.
    uint16_t found_kind = 0;
    int64_t found_id = 0;
    while (queues_.FindWaiterQueue(&waiter.session.waiters[0], &found_kind, &found_id) != 0) platform::SleepMs(1);
    return waiter;
  }

  static void AwaitDone(Waiter& waiter) {
    while (!waiter.done) platform::SleepMs(1);
  }
  void Leave(SessionTransaction& session, uint16_t kind) {
    // Passes true as the last argument; tests whose waiter came back with an error call LeaveQueue
    // themselves with false.
    queues_.LeaveQueue(&session, kind, kId, &session.waiters[0], true);
  }

  testing::ManualClock clock_;
  testing::FakeSessions hooks_;
  CLockQueueManage queues_{&clock_, &hooks_};
  std::vector<std::unique_ptr<Waiter>> waiters_;
};

TEST_F(LockQueueTest, SharersBehindALeavingMutexHolderWakeTogether) {
  for (uint16_t kind : {kTableLockQueue, kRowLockQueue}) {
    SCOPED_TRACE(kind);
    // Destroys the waiters of the previous round. Their threads must have been joined by then,
    // since destroying a joinable std::thread terminates the process.
    waiters_.clear();
    SessionTransaction holder;
    Hold(holder, kind, kWaitMutex);
    std::vector<Waiter*> sharers;
    for (int i = 0; i < 5; ++i) sharers.push_back(&Queue(kind, kWaitShare));
    for (Waiter* w : sharers) EXPECT_FALSE(w->done);
    Leave(holder, kind);
    // The leave has marked all five by the time it returns. A waiter woken by itself keeps 0 here,
    // so the value tells a shared wake from a single one.
    for (Waiter* w : sharers) EXPECT_EQ(w->session.waiters[0].woken.load(), 1);
    for (Waiter* w : sharers) {
      w->thread.join();
      EXPECT_EQ(w->result, 0);
    }
    // Every sharer has its own place in the queue, and the lock counts as held until the last one
    // is gone.
    for (Waiter* w : sharers) Leave(w->session, kind);
    EXPECT_FALSE(queues_.IsLockHeld(kind, kId));
  }
}

TEST_F(LockQueueTest, TableQueueHandsTheTurnToAMutexWaiterThirdInLine) {
  SessionTransaction holder;
  Hold(holder, kTableLockQueue, kWaitMutex);
  Waiter& first = Queue(kTableLockQueue, kWaitShare);
  Waiter& second = Queue(kTableLockQueue, kWaitShare);
  Waiter& writer = Queue(kTableLockQueue, kWaitMutex);
  Leave(holder, kTableLockQueue);
  // Returns only if the writer got the turn ahead of the two sharers that arrived before it.
  writer.thread.join();
  EXPECT_EQ(writer.result, 0);
  EXPECT_EQ(writer.session.waiters[0].woken.load(), 0);  // woken alone
  EXPECT_EQ(first.session.waiters[0].woken.load(), 0);
  EXPECT_EQ(second.session.waiters[0].woken.load(), 0);
  // The writer has not left yet, so the sharers must still be waiting.
  EXPECT_FALSE(first.done);
  // The writer leaves: both sharers go on together.
  Leave(writer.session, kTableLockQueue);
  AwaitDone(first);
  AwaitDone(second);
  EXPECT_EQ(first.result, 0);
  EXPECT_EQ(second.result, 0);
  Leave(first.session, kTableLockQueue);
  Leave(second.session, kTableLockQueue);
}

TEST_F(LockQueueTest, MutexWaiterBehindAMutexHolderIsWokenAlone) {
  SessionTransaction holder;
  Hold(holder, kRowLockQueue, kWaitMutex);
  Waiter& next = Queue(kRowLockQueue, kWaitMutex);
  Waiter& after = Queue(kRowLockQueue, kWaitShare);
  Leave(holder, kRowLockQueue);
  AwaitDone(next);
  EXPECT_EQ(next.session.waiters[0].woken.load(), 0);
  // The turn went to the mutex waiter only; the sharer behind it has to wait for that one to
  // leave.
  EXPECT_FALSE(after.done);
  Leave(next.session, kRowLockQueue);
  AwaitDone(after);
  Leave(after.session, kRowLockQueue);
}

TEST_F(LockQueueTest, RowWaiterThatOthersWaitForGoesOn) {
  SessionTransaction holder;
  Hold(holder, kRowLockQueue, kWaitMutex);
  Waiter& waiter = Queue(kRowLockQueue, kWaitMutex);
  // Stored before the event is set, so the woken thread finds it. The holder has not left, yet the
  // wait ends with 0.
  waiter.session.blocked_session = 7;
  waiter.session.wake_event.Set();
  AwaitDone(waiter);
  EXPECT_EQ(waiter.result, 0);
  Leave(waiter.session, kRowLockQueue);
  Leave(holder, kRowLockQueue);
}

TEST_F(LockQueueTest, WaitEndsWithTheSessionCheckOrTheDeadline) {
  SessionTransaction holder;
  Hold(holder, kRowLockQueue, kWaitMutex);
  Waiter& killed = Queue(kRowLockQueue, kWaitMutex);
  // The state given to the session hook comes back as the result of the wait: 39 in, 39 out.
  hooks_.SetState(&killed.session, 39);
  killed.session.wake_event.Set();
  AwaitDone(killed);
  EXPECT_EQ(killed.result, 39);
  // The failed waiter is taken out of the queue before the next one is lined up.
  queues_.LeaveQueue(&killed.session, kRowLockQueue, kId, &killed.session.waiters[0], false);

  Waiter& late = Queue(kRowLockQueue, kWaitMutex, DeadlineAfter(clock_, 1000, 27));
  // Moves the clock by exactly the 1000 ms of the deadline, which already counts as reached; the
  // wait then returns the deadline's own code, 27.
  clock_.AdvanceMs(1000);
  late.session.wake_event.Set();
  AwaitDone(late);
  EXPECT_EQ(late.result, 27);
  queues_.LeaveQueue(&late.session, kRowLockQueue, kId, &late.session.waiters[0], false);
  Leave(holder, kRowLockQueue);
  EXPECT_FALSE(queues_.IsLockHeld(kRowLockQueue, kId));
}

TEST_F(LockQueueTest, LeavingWithoutStandingInTheQueueStillWakesTheHead) {
  SessionTransaction holder, stranger;
  EXPECT_FALSE(queues_.IsLockHeld(kRowLockQueue, kId));
  queues_.WakeQueue(kRowLockQueue, kId);  // nothing to wake
  Hold(holder, kRowLockQueue, kWaitMutex);
  EXPECT_TRUE(queues_.IsLockHeld(kRowLockQueue, kId));
  EXPECT_TRUE(queues_.IsTransactionLocked(kRowLockQueue, kId, 0));
  EXPECT_FALSE(queues_.IsTransactionLocked(kRowLockQueue, kId, 1));
  // Entering without a wait leaves the event unset, so the signal seen next can only come from the
  // stranger's leave.
  ASSERT_FALSE(holder.wake_event.Wait(0));
  Leave(stranger, kRowLockQueue);
  EXPECT_TRUE(holder.wake_event.Wait(0));
  queues_.WakeQueue(kRowLockQueue, kId);
  EXPECT_TRUE(holder.wake_event.Wait(0));
  Leave(holder, kRowLockQueue);
}

TEST_F(LockQueueTest, ClusterJoinUsesTheSecondWaitRecord) {
  SessionTransaction session;
  // A session can stand in the cluster join queue and in a table queue at once, so each needs a
  // wait record of its own.
  LockWaiter& join = WaiterOf(session, kClusterJoinQueue);
  EXPECT_EQ(&join, &session.waiters[1]);
  EXPECT_EQ(&WaiterOf(session, kTableLockQueue), &session.waiters[0]);
  ASSERT_EQ(queues_.EnterQueue(&session, kTableLockQueue, kId, true, &WaiterOf(session, kTableLockQueue), 0, {}), 0);
  ASSERT_EQ(queues_.EnterQueue(&session, kClusterJoinQueue, 0, false, &join, 0, {}), 0);
  uint16_t kind = 0;
  int64_t id = 0;
  // Each record must lead back to its own queue although both belong to one session.
  ASSERT_EQ(queues_.FindWaiterQueue(&session.waiters[0], &kind, &id), 0);
  EXPECT_EQ(kind, kTableLockQueue);
  EXPECT_EQ(id, kId);
  ASSERT_EQ(queues_.FindWaiterQueue(&join, &kind, &id), 0);
  EXPECT_EQ(kind, kClusterJoinQueue);
  queues_.LeaveQueue(&session, kClusterJoinQueue, 0, &join, true);
  queues_.LeaveQueue(&session, kTableLockQueue, kId, &session.waiters[0], true);
  EXPECT_EQ(queues_.FindWaiterQueue(&join, &kind, &id), -1);
}

TEST(LockQueueHeapTest, QueuesBeyondThePoolComeFromTheHeap) {
  SetLanguageFlag(0);
  testing::TraceCapture trace;
  CLockQueueManage queues;
  // One queue more than the pool holds, so exactly one entry has to come from the heap.
  const int kQueues = CLockQueueManage::kPoolSize + 1;
  // Sized up front, so no record moves while a queue refers to it.
  std::vector<LockWaiter> waiters(kQueues);
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kQueues; ++i) {
      // Each id is a queue of its own with one entrant, so nothing waits and no session is needed.
      ASSERT_EQ(queues.EnterQueue(nullptr, kRowLockQueue, i, false, &waiters[i], 0, {}), 0);
    }
    EXPECT_EQ(queues.HeapEntryCount(), 1);  // the second round reuses it
    for (int i = 0; i < kQueues; ++i) EXPECT_TRUE(queues.IsLockHeld(kRowLockQueue, i));
    for (int i = 0; i < kQueues; ++i) queues.LeaveQueue(nullptr, kRowLockQueue, i, &waiters[i], true);
    EXPECT_FALSE(queues.IsLockHeld(kRowLockQueue, kQueues - 1));
  }
  int logged = 0;
  for (const auto& line : trace.Lines()) logged += line.code == 103001001 ? 1 : 0;
  // Two rounds but one message: the heap entry is kept after its queue empties and serves the
  // second round.
  EXPECT_EQ(logged, 1);
  EXPECT_TRUE(trace.Has(103001001, "Assign new wait queue data (2048)"));
}

}  // namespace
}  // namespace trelun
