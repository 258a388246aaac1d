/*
 * Exercises sessions under concurrent use: walks and lookups against release, named user locks,
 * and waits for row locks. Each test starts threads that block or read, brings them to a known
 * point through atomics, queue polling or a short sleep, and then triggers the event that should
 * end the wait. The session table, queues and services come from the fixture and are shared by the
 * threads. Threads are joined before the final state is checked, since the flags and arrays they
 * write live on the test's stack.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/common/result_codes.h"
#include "core/sync/epoch_reclaimer.h"
#include "server/system/sessions/row_lock_wait.h"
#include "server/system/sessions/user_locks.h"
#include "server/system/tests/support/session_fixtures.h"

namespace trelun {
namespace {

using Clock = std::chrono::steady_clock;

class SessionThreadsTest : public ::testing::Test, public testing::SessionTableFixture {};

// A walk that ends on every path, an early return included.
int CountUntilError(CSessionManage& table, std::atomic<bool>& inside, std::atomic<bool>& leave) {
  // Lives until the function returns, so the walk stays open during the whole sleep loop and
  // closes on both return paths.
  SessionWalk walk(table);
  inside = true;
  while (!leave) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The test has one session registered when the walk looks, so this path is taken and the caller
  // expects -1.
  if (walk.First() != nullptr) return -1;  // an "error" ends the walk here
  return 0;
}

TEST_F(SessionThreadsTest, ReleaseWaitsForTheWalk) {
  SessionInfo* session = Add();
  std::atomic<bool> inside{false};
  std::atomic<bool> leave{false};
  std::thread walker([&] { EXPECT_EQ(CountUntilError(*table, inside, leave), -1); });
  while (!inside) std::this_thread::yield();
  std::atomic<bool> released{false};
  std::thread releaser([&] {
    (void)table->ReleaseSession(session);
    released = true;
  });
  // Gives the releaser time to reach its wait. A slow thread start cannot fail the check below,
  // because the flag would still be false.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_FALSE(released.load());
  EXPECT_EQ(table->WalkerCount(), 1);
  leave = true;
  walker.join();
  releaser.join();
  // Setting `leave` ends the walk, and only then may the release return.
  EXPECT_TRUE(released.load());
  EXPECT_EQ(table->WalkerCount(), 0);
}

TEST_F(SessionThreadsTest, RecordSurvivesFreeingWhileAReaderHoldsIt) {
  SessionInfo* session = Add();
  session->statement_text.Publish("select 1");
  uint32_t id = session->id();
  // Handshake: 1 means the reader holds the pointer inside its guard, 2 means the main thread has
  // released and retired the record.
  std::atomic<int> step{0};
  std::thread reader([&] {
    EpochGuard guard;
    SessionInfo* found = table->FindSession(id);
    ASSERT_EQ(found, session);
    step = 1;
    while (step != 2) std::this_thread::yield();
    // Released and handed to the reclaimer meanwhile: still readable.
    EXPECT_EQ(found->id(), id);
    EXPECT_EQ(found->kind, kSessionMySql);
  });
  while (step != 1) std::this_thread::yield();
  (void)table->ReleaseSession(session);
  table->FreeClosedSessions();
  EXPECT_EQ(table->ClosedCount(), 0u);
  // The reader's guard is still open, so the retired record has to remain pending. It can be
  // drained only after the join, when that guard is gone.
  EXPECT_NE(CollectRetired(), 0u);
  step = 2;
  reader.join();
  DrainRetired();
}

TEST_F(SessionThreadsTest, LookupsNeverMissLiveSessionsWhileOthersComeAndGo) {
  std::vector<uint32_t> stable;
  // These 32 sessions are never released during the churn, so any failed lookup of their ids is a
  // real miss.
  for (int i = 0; i < 32; ++i) stable.push_back(Add()->id());
  std::atomic<bool> done{false};
  std::atomic<int> misses{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!done) {
        // One guard covers a single pass over the ids. Reopening it for each pass lets retired
        // records be reclaimed between passes instead of piling up until the end.
        EpochGuard guard;
        for (uint32_t id : stable) {
          SessionInfo* found = table->FindSession(id);
          if (found == nullptr || found->id() != id) ++misses;
        }
      }
    });
  }
  // Churn in the same buckets: ids that differ by the bucket count.
  for (int round = 0; round < 300; ++round) {
    std::vector<SessionInfo*> churn;
    for (uint32_t id : {stable[round % 32], stable[(round * 7) % 32]}) {
      auto* session = new SessionInfo;
      // The offset is one to three bucket counts. In round 4 it is 1 + 4 % 3 = 2 counts, added to
      // the ids of stable[4] and stable[28].
      session->transaction.session_id = static_cast<int32_t>(id + CSessionManage::kBucketCount * (1 + round % 3));
      uint32_t count = 0;
      (void)table->RegisterSession(session, false, &count);
      churn.push_back(session);
    }
    // Unlinks the records while readers may be following the same chains; the next call hands them
    // on for reclaiming.
    for (SessionInfo* session : churn) (void)table->ReleaseSession(session);
    table->FreeClosedSessions();
  }
  done = true;
  for (std::thread& t : readers) t.join();
  DrainRetired();
  EXPECT_EQ(misses.load(), 0);
}

class UserLockThreadsTest : public SessionThreadsTest {
 protected:
  int32_t Get(SessionInfo* session, const char* name, int64_t timeout, UserLockAnswer* answer) {
    return locks.GetUserLock({session}, name, std::strlen(name), timeout, services, answer);
  }
  // Waits until `session` stands as a waiter of `name` (it is not the owner
  // and the lock is taken), as seen by the time it has slept once.
  static void LetItQueue() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

  CUserLockTable locks;
};

// The lock counts its holds: two gets by the same session need two releases before anyone else can
// have it.
TEST_F(UserLockThreadsTest, WaiterGetsTheLockAfterTheLastHold) {
  SessionInfo* a = Add();
  SessionInfo* b = Add();
  UserLockAnswer answer;
  ASSERT_EQ(Get(a, "job", 0, &answer), kOk);
  ASSERT_EQ(Get(a, "job", 0, &answer), kOk);
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    UserLockAnswer mine;
    EXPECT_EQ(Get(b, "job", 30, &mine), kOk);
    EXPECT_EQ(mine.value, 1);
    got = true;
  });
  LetItQueue();
  EXPECT_EQ(locks.ReleaseUserLock({a}, "job", 3).value, 1);
  // Time for a waiter woken too early to show itself; one hold is still left.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(got.load());
  EXPECT_EQ(locks.ReleaseUserLock({a}, "job", 3).value, 1);
  waiter.join();
  // Ownership belongs to the session, not the thread, so b still owns the name after its thread
  // has ended.
  EXPECT_EQ(locks.IsUsedUserLock("job", 3).value, b->id());
}

TEST_F(UserLockThreadsTest, KilledWaiterEnds) {
  SessionInfo* a = Add();
  SessionInfo* b = Add();
  UserLockAnswer answer;
  ASSERT_EQ(Get(a, "job", 0, &answer), kOk);
  Clock::time_point start = Clock::now();
  std::thread waiter([&] {
    UserLockAnswer mine;
    // A kill comes back as an error code together with value 0, unlike a time-out, which returns
    // kOk with value 0.
    EXPECT_EQ(Get(b, "job", -1, &mine), kSocketInterrupt);  // without limit until killed
    EXPECT_EQ(mine.value, 0);
  });
  LetItQueue();
  table->KillSession(b->id(), 1);
  waiter.join();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  // The waiter left: the last release frees the name.
  EXPECT_EQ(locks.ReleaseUserLock({a}, "job", 3).value, 1);
  // If the killed waiter were still registered, the name could pass to it and would not read as
  // free.
  EXPECT_EQ(locks.IsFreeUserLock("job", 3).value, 1);
}

TEST_F(UserLockThreadsTest, TimedOutWaiterLeavesNoTrace) {
  SessionInfo* a = Add();
  SessionInfo* b = Add();
  UserLockAnswer answer;
  ASSERT_EQ(Get(a, "job", 0, &answer), kOk);
  // Runs in the test's own thread: nobody releases the lock meanwhile, so the call returns by its
  // timeout.
  ASSERT_EQ(Get(b, "job", 1, &answer), kOk);
  EXPECT_EQ(answer.value, 0);
  EXPECT_EQ(locks.ReleaseUserLock({a}, "job", 3).value, 1);
  EXPECT_EQ(locks.IsFreeUserLock("job", 3).value, 1);
}

TEST_F(UserLockThreadsTest, StopEndsTheWait) {
  SessionInfo* a = Add();
  SessionInfo* b = Add();
  UserLockAnswer answer;
  ASSERT_EQ(Get(a, "job", 0, &answer), kOk);
  std::thread waiter([&] {
    UserLockAnswer mine;
    EXPECT_EQ(Get(b, "job", 100, &mine), 1);
  });
  LetItQueue();
  // Session a keeps the lock throughout, so the stop flag, not a grant, has to end this wait.
  stop.stop_final = 1;
  waiter.join();
}

TEST_F(UserLockThreadsTest, ClosedSessionsLockPassesToItsWaiter) {
  // Links the lock table to session ends. The test never releases "job" by name, so the hook is
  // the only way a's lock can reach b.
  table->SetEndHook(&locks);
  SessionInfo* a = Add();
  SessionInfo* b = Add();
  UserLockAnswer answer;
  ASSERT_EQ(Get(a, "job", 0, &answer), kOk);
  std::thread waiter([&] {
    UserLockAnswer mine;
    EXPECT_EQ(Get(b, "job", 30, &mine), kOk);
    EXPECT_EQ(mine.value, 1);
  });
  LetItQueue();
  (void)table->ReleaseSession(a);
  waiter.join();
  EXPECT_EQ(locks.IsUsedUserLock("job", 3).value, b->id());
}

// Row i is held by session i + 1 until the rows are freed.
struct CycleRow : IRowLockTest {
  SessionInfo* me = nullptr;
  SessionInfo* holder = nullptr;
  std::atomic<bool>* free = nullptr;
  // Besides answering, a failed test records the wait edge in both directions: whom this session
  // waits for, and whom the holder blocks. Deadlock detection can follow those edges from session
  // to session.
  bool TestRow(int64_t* holder_stamp) override {
    if (free->load()) {
      *holder_stamp = 0;
      return true;
    }
    *holder_stamp = holder->transaction.own_stamp.load();
    me->transaction.waiting_for = static_cast<int32_t>(holder->id());
    holder->transaction.blocked_session = static_cast<int32_t>(me->id());
    return false;
  }
};

// Rows held by transaction 900 until it ends.
struct RowOfOneHolder : IRowLockTest {
  std::atomic<bool>* ended = nullptr;
  bool TestRow(int64_t* holder_stamp) override {
    // Read once, so the stamp and the result agree even if the flag flips during the call.
    const bool free = ended->load();
    *holder_stamp = free ? 0 : 900;
    return free;
  }
};

// What the holder's commit wakes is its end queue: the waiters of its rows
// stand there, and one wake lets every one of them go on.
TEST_F(SessionThreadsTest, RowWaitersStandInTheHoldersEndQueueAndAllGoOnAtItsEnd) {
  constexpr int kWaiters = 3;
  SessionInfo* sessions[kWaiters] = {Add(), Add(), Add()};
  std::atomic<bool> ended{false};
  RowOfOneHolder rows[kWaiters];
  int32_t codes[kWaiters] = {-1, -1, -1};
  std::thread threads[kWaiters];
  for (int i = 0; i < kWaiters; ++i) {
    rows[i].ended = &ended;
    // The index is captured by value because the loop changes it while the thread runs.
    threads[i] = std::thread([&, i] {
      CExecuteContext context;
      context.session = &sessions[i]->transaction;
      context.stamp = 100 + i;
      codes[i] = WaitRowLock(context, rows[i], {10 + i, "t", 60000}, nullptr, services);
    });
  }
  // Every waiter is found in the holder's queue before the holder ends.
  const Clock::time_point give_up = Clock::now() + std::chrono::seconds(30);
  int queued = 0;
  while (queued < kWaiters && Clock::now() < give_up) {
    // Counted afresh on each pass, so success means all three stood in the queue during the same
    // pass, not one after another.
    queued = 0;
    for (SessionInfo* session : sessions) {
      uint16_t kind = 0;
      int64_t id = 0;
      if (queues.FindWaiterQueue(&WaiterOf(session->transaction, kTransactionEndQueue), &kind, &id) == 0 &&
          kind == kTransactionEndQueue && id == 900) {
        ++queued;
      }
    }
    if (queued < kWaiters) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(queued, kWaiters);
  // Must come before the wake: a woken waiter tests its row again and would otherwise still find
  // holder 900.
  ended = true;
  queues.WakeQueue(kTransactionEndQueue, 900);
  for (std::thread& t : threads) t.join();
  for (int32_t code : codes) EXPECT_EQ(code, kOk);
  EXPECT_FALSE(queues.IsLockHeld(kTransactionEndQueue, 900));
}

TEST_F(SessionThreadsTest, ThreeWaitersInACycleLoseTheYoungest) {
  SessionInfo* sessions[3] = {Add(), Add(), Add()};
  // Worked example: stamp 500 is the youngest but has key 5, which spares it. Of 300 and 400 the
  // larger is younger, so session 2 is the victim.
  const int64_t stamps[3] = {300, 500, 400};
  const uint64_t keys[3] = {0, 5, 0};  // the youngest of all is in an explicit transaction
  std::atomic<bool> free{false};
  CycleRow rows[3];
  for (int i = 0; i < 3; ++i) {
    sessions[i]->transaction.own_stamp = stamps[i];
    sessions[i]->explicit_transaction_key = keys[i];
    sessions[i]->activity = 1;
    rows[i] = CycleRow{};
    rows[i].me = sessions[i];
    // Closes the ring: 0 waits for 1, 1 for 2, and 2 for 0.
    rows[i].holder = sessions[(i + 1) % 3];
    rows[i].free = &free;
  }
  int32_t codes[3] = {-1, -1, -1};
  Clock::duration took[3] = {};
  std::thread threads[3];
  Clock::time_point start = Clock::now();
  for (int i = 0; i < 3; ++i) {
    threads[i] = std::thread([&, i] {
      CExecuteContext context;
      context.session = &sessions[i]->transaction;
      // Same value as the session's own_stamp, which CycleRow reports as the holder's stamp to the
      // session waiting on it.
      context.stamp = stamps[i];
      codes[i] = WaitRowLock(context, rows[i], {1000 + i, "t", 20000}, nullptr, services);
      took[i] = Clock::now() - start;
      // The victim's transaction ends: its rows are free.
      if (codes[i] == kDeadlock) free = true;
    });
  }
  for (std::thread& t : threads) t.join();
  // The survivors get kOk because the victim sets `free`, after which their next row test
  // succeeds. The test itself sends no wake for this.
  EXPECT_EQ(codes[0], kOk);
  EXPECT_EQ(codes[1], kOk);
  EXPECT_EQ(codes[2], kDeadlock);  // the youngest outside an explicit transaction
  // Found by the check its wait begins with, long before the time-out.
  EXPECT_LT(took[2], std::chrono::seconds(10));
}

}  // namespace
}  // namespace trelun
