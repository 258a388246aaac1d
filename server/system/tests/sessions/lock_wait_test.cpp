/*
 * Exercises lock waits between sessions: choosing and marking a deadlock victim, waiting for a row
 * or for another transaction's end, and passing row locks to the object manager. Sessions come
 * from the shared table fixture, and tests link them through `waiting_for` or give them contexts
 * with fixed stamps. Small fakes play the lock holder and change their answer after a set number
 * of looks, so most waits end without a second thread. After a wait the tests also look at what it
 * leaves behind: queue entries, wait notes, statistics and the stamp's state.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/common/result_codes.h"
#include "core/log/language.h"
#include "server/system/sessions/deadlock_check.h"
#include "server/system/sessions/row_lock_wait.h"
#include "server/system/sessions/session_info.h"
#include "server/system/tests/support/session_fixtures.h"
#include "server/system/tests/support/trace_capture.h"

namespace trelun {
namespace {

class LockWaitTest : public ::testing::Test, public testing::SessionTableFixture {
 protected:
  // Fills the context only. The session's own_stamp is not set here, so tests that compare stamps
  // set it themselves.
  CExecuteContext ContextOf(SessionInfo* session, int64_t stamp) {
    CExecuteContext context;
    context.session = &session->transaction;
    context.stamp = stamp;
    return context;
  }
};

// A row held by another transaction until `free` is set.
struct HeldRow : IRowLockTest {
  bool free = false;
  int64_t holder = 900;
  int tests = 0;
  bool TestRow(int64_t* holder_stamp) override {
    ++tests;
    *holder_stamp = free ? 0 : holder;
    return free;
  }
};

// A cycle of waits: each session waits for the next, all active.
void LinkCycle(const std::vector<SessionInfo*>& sessions) {
  for (size_t i = 0; i < sessions.size(); ++i) {
    // The modulo closes the ring: of three sessions, 0 waits for 1, 1 for 2 and 2 for 0.
    SessionInfo* next = sessions[(i + 1) % sessions.size()];
    sessions[i]->transaction.waiting_for = static_cast<int32_t>(next->id());
    // The link back from the blocking session to the one it blocks.
    next->transaction.blocked_session = static_cast<int32_t>(sessions[i]->id());
    // An idle session ends the deadlock check, so a member left at 0 would hide the cycle.
    sessions[i]->activity = 1;
  }
}

TEST_F(LockWaitTest, VictimChoice) {
  struct Case {
    const char* name;
    // Zero means that the session is outside an explicit transaction.
    uint64_t explicit_keys[3];
    int64_t stamps[3];
    // Index of the expected victim; -1 stands for the session from which the check starts.
    int victim;
  };
  // A larger stamp is younger. In the second case session 1 has the largest, 300, but is in an
  // explicit transaction, so the choice falls between 100 and 200 and session 2 is taken. Stamps
  // decide alone when the sessions are all explicit or all not.
  const Case cases[] = {
      {"youngest of all, none explicit", {0, 0, 0}, {100, 300, 200}, 1},
      {"outside an explicit transaction first", {0, 9, 0}, {100, 300, 200}, 2},
      {"the only one outside", {9, 9, 0}, {100, 300, 200}, 2},
      {"youngest when all are explicit", {9, 9, 9}, {500, 300, 200}, 0},
      // On a tie the earlier candidate stays: each member keeps itself.
      {"tie", {0, 0, 0}, {100, 100, 100}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SessionInfo*> sessions = {Add(), Add(), Add()};
    LinkCycle(sessions);
    for (int i = 0; i < 3; ++i) {
      sessions[i]->explicit_transaction_key = c.explicit_keys[i];
      sessions[i]->transaction.own_stamp = c.stamps[i];
    }
    // Every member finds the same victim.
    for (SessionInfo* start : sessions) {
      // The victim must not depend on where the check starts, or two members checking at once
      // could each end a different session. The tie is the exception, where each start finds
      // itself.
      EXPECT_EQ(FindDeadlockVictim(*table, *start), c.victim < 0 ? start : sessions[c.victim]);
    }
    // Takes this case's cycle out of the table before the next one is linked.
    for (SessionInfo* s : sessions) (void)table->ReleaseSession(s);
  }
}

TEST_F(LockWaitTest, ChainsWithoutACycleThroughTheStart) {
  SessionInfo* a = Add();
  SessionInfo* b = Add();
  SessionInfo* c = Add();
  for (SessionInfo* s : {a, b, c}) s->activity = 1;
  // a -> b -> c -> b: a loop that misses a.
  a->transaction.waiting_for = static_cast<int32_t>(b->id());
  b->transaction.waiting_for = static_cast<int32_t>(c->id());
  c->transaction.waiting_for = static_cast<int32_t>(b->id());
  // The walk from `a` circles between `b` and `c` without coming back to `a`. It has to notice
  // this and stop, and it names no victim, because `a` is not part of the cycle.
  EXPECT_EQ(FindDeadlockVictim(*table, *a), nullptr);
  // An idle member ends the check.
  c->transaction.waiting_for = static_cast<int32_t>(a->id());
  // Confirms that the cycle a, b, c is found while its members are active, so the nullptr that
  // follows is due to `c` going idle.
  EXPECT_NE(FindDeadlockVictim(*table, *a), nullptr);
  c->activity = 0;
  EXPECT_EQ(FindDeadlockVictim(*table, *a), nullptr);
  // A waits-for id of a session that is gone ends it too.
  c->activity = 1;
  b->transaction.waiting_for = 99999;
  EXPECT_EQ(FindDeadlockVictim(*table, *a), nullptr);
}

TEST_F(LockWaitTest, CheckMarksAndLogsTheVictim) {
  struct Case {
    // The explicit transaction key given to the three sessions. It selects the message: with 0 the
    // statement is stopped and redone, with 7 the transaction is rolled back.
    uint64_t key;
    int32_t code;
    const char* text;
  };
  const Case cases[] = {
      {0, 100200001,
       "Deadlock detected! Thread [SessionID:%u, executing SQL statement:update t set a=1] will temporarily attempt "
       "to terminate the resource lock and then redo it."},
      {7, 100200002,
       "Deadlock detected! The transaction of thread [SessionID:%u, executing SQL statement:update t set a=1] will "
       "be rollback."},
  };
  // Keeps CheckDeadlock from spending real time in sleeps.
  services.sleep = [](uint32_t) {};
  SetLanguageFlag(0);
  for (const Case& c : cases) {
    testing::TraceCapture capture;
    std::vector<SessionInfo*> sessions = {Add(), Add(), Add()};
    LinkCycle(sessions);
    for (SessionInfo* s : sessions) s->explicit_transaction_key = c.key;
    // The other two keep the stamps that Add() gave them, so 50 makes this session the youngest
    // and therefore the victim.
    sessions[2]->transaction.own_stamp = 50;
    // The log line quotes the victim's statement, so the text must be published before the check.
    sessions[2]->statement_text.Publish("update t set a=1");
    // The check starts from session 0 while the victim is session 2, so true here does not mean
    // that the caller was chosen.
    EXPECT_TRUE(CheckDeadlock(*sessions[0], services));
    EXPECT_EQ(sessions[2]->kill_state.load(), kKillDeadlockVictim);
    // The kill mark reaches the victim as kDeadlock when its session state is next checked.
    EXPECT_EQ(hooks.CheckSessionState(&sessions[2]->transaction), kDeadlock);
    char expected[512];
    std::snprintf(expected, sizeof(expected), c.text, sessions[2]->id());
    EXPECT_TRUE(capture.Has(c.code, expected)) << expected;
    for (SessionInfo* s : sessions) (void)table->ReleaseSession(s);
  }
}

TEST_F(LockWaitTest, RowLockWithoutWaiting) {
  SessionInfo* session = Add();
  CExecuteContext context = ContextOf(session, 100);
  HeldRow row;
  int64_t holder = 0;
  // The last member of the target is the timeout, and 0 means not to wait: the row is tried
  // exactly once. The holder's stamp is still reported with the refusal.
  EXPECT_EQ(WaitRowLock(context, row, {5, "t", 0}, &holder, services), kNowaitLockUnavailable);
  EXPECT_EQ(holder, 900);
  EXPECT_EQ(row.tests, 1);
  row.free = true;
  EXPECT_EQ(WaitRowLock(context, row, {5, "t", 0}, &holder, services), kOk);
}

TEST_F(LockWaitTest, RowLockTimesOutWithItsText) {
  SessionInfo* session = Add();
  CExecuteContext context = ContextOf(session, 100);
  // Gives the timeout text a session id to show; the wait clears the field before it returns.
  session->transaction.waiting_for = 77;
  HeldRow row;
  int64_t holder = 0;
  // The target has no table name, so the text must say "unknown" instead of passing a null pointer
  // to the formatting.
  EXPECT_EQ(WaitRowLock(context, row, {12345, nullptr, 30}, &holder, services), kLockWaitTimeout);
  std::string expected = "Rowlock timeout[ROWID:12345, Wait(sessionid:77,timestamp:900), tablename:unknown, sessionid:" +
                         std::to_string(session->id()) + "]";
  EXPECT_EQ(std::string(session->transaction.message), expected);
  // The wait left no trace: notes cleared, queue left.
  EXPECT_EQ(session->transaction.waiting_for.load(), 0);
  EXPECT_EQ(session->transaction.lock_wait.waited_lock_id.load(), 0);
  // Waiters queue under the holder's stamp, 900, in the transaction end queue, so that is the key
  // to look for.
  EXPECT_FALSE(queues.IsLockHeld(kTransactionEndQueue, 900));
  // One call counts as one wait, however often it woke and tried the row.
  EXPECT_EQ(statistics.Of(LockFamily::kRowWait).waits.load(), 1u);
}

TEST_F(LockWaitTest, RowLockEndsOnStopAndKill) {
  SessionInfo* session = Add();
  CExecuteContext context = ContextOf(session, 100);
  HeldRow row;
  // The flag is set before the wait begins, so the call must return far sooner than its 60000
  // limit. The null holder pointer shows that this output is optional.
  stop.stopping = 1;
  EXPECT_EQ(WaitRowLock(context, row, {1, "t", 60000}, nullptr, services), kSystemShutDown);
  // Cleared so that the next answer can come only from the kill state.
  stop.stopping = 0;
  session->kill_state = kKillConnection;
  EXPECT_EQ(WaitRowLock(context, row, {1, "t", 60000}, nullptr, services), kSocketInterrupt);
  EXPECT_FALSE(queues.IsLockHeld(kTransactionEndQueue, 900));
}

// A row whose holder ends after a number of looks, at the row or at the
// holder; and the waiting statement's stamp, which may be let go.
struct LapsingWait : IRowLockTest, IWaitingStamp {
  // Shared by TestRow and Running: a look at the row and a question about the holder each use up
  // one.
  int looks_left = 0;
  bool may_lapse = true;
  bool passed = false;  // the checkpoint went past the stamp while let go
  bool released = false;
  int releases = 0;
  int tests = 0;
  int tried_while_released = 0;
  // Decrements before comparing, so with 3 the third look is the first to see the holder ended,
  // and later looks keep seeing it.
  bool HolderEnded() { return --looks_left <= 0; }
  bool TestRow(int64_t* holder_stamp) override {
    ++tests;
    // A row must not be tried while the stamp is let go; tests expect this count to stay 0.
    if (released) ++tried_while_released;
    const bool free = HolderEnded();
    *holder_stamp = free ? 0 : 900;
    return free;
  }
  bool Release(CExecuteContext&) override {
    // Stands for a statement that holds something: the refusal changes nothing, and the waiter has
    // to go on with its stamp.
    if (!may_lapse) return false;
    released = true;
    ++releases;
    return true;
  }
  int32_t Retake(CExecuteContext&) override {
    // The stamp counts as taken back even when it was passed, so `released` must be false after
    // either answer.
    released = false;
    return passed ? kStatementStampPassed : kOk;
  }
  bool Running(int64_t stamp) override {
    // The waiter must ask about the holder that TestRow reported, not about its own stamp of 100.
    EXPECT_EQ(stamp, 900);
    return !HolderEnded();
  }
};

// A statement holding nothing lets its stamp go while it sleeps and takes
// it back before it tries the row again, which it does only once the
// holder has ended; when the stamp was passed meanwhile it answers
// kStatementStampPassed without touching the row. One that holds
// something keeps its stamp and tries the row at every wake. A row locked
// is held under the stamp: the statement may not let it go from then on
// (also after a NOWAIT lock), and a refused NOWAIT locks nothing.
TEST_F(LockWaitTest, ARowWaitLetsTheStampOfAStatementHoldingNothingGo) {
  SessionInfo* session = Add();
  CExecuteContext context = ContextOf(session, 100);
  struct Case {
    const char* name;
    bool may_lapse;
    bool passed;
    int32_t code;
    int tests;
    int releases;
    uint8_t lapse_after;  // the session's stamp_may_lapse after the wait
  };
  // With three looks, the first case tests the row once, asks twice whether the holder runs, and
  // then tests the row again, which makes two tests. The second stops when the stamp turns out to
  // be passed, so the row is tested once and, with nothing locked, the stamp may still lapse. The
  // third cannot let go, so the three looks are three row tests.
  const Case cases[] = {
      {"let go and taken back", true, false, kOk, 2, 1, kStampKept},
      {"passed meanwhile", true, true, kStatementStampPassed, 1, 1, kStampMayLapse},
      {"holds something", false, false, kOk, 3, 0, kStampKept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LapsingWait wait;
    wait.looks_left = 3;
    wait.may_lapse = c.may_lapse;
    wait.passed = c.passed;
    // `wait` lives for one round only, so the pointer is set anew for each case.
    services.waiting_stamp = &wait;
    session->transaction.wake_event.Set();  // the one sleep ends at once
    // Set again each time, because a row locked in the case before leaves the session at
    // kStampKept.
    session->stamp_may_lapse = kStampMayLapse;
    EXPECT_EQ(WaitRowLock(context, wait, {5, "t", 60000}, nullptr, services), c.code);
    EXPECT_EQ(session->stamp_may_lapse, c.lapse_after);
    EXPECT_EQ(wait.tests, c.tests);
    EXPECT_EQ(wait.releases, c.releases);
    EXPECT_EQ(wait.tried_while_released, 0);
    EXPECT_FALSE(wait.released);
    EXPECT_FALSE(queues.IsLockHeld(kTransactionEndQueue, 900));
  }
  for (const bool free : {true, false}) {
    SCOPED_TRACE(free ? "NOWAIT, free" : "NOWAIT, refused");
    LapsingWait nowait;
    // One look makes the row free at the first try; a million keeps it held for the single try
    // that NOWAIT makes.
    nowait.looks_left = free ? 1 : 1000000;
    services.waiting_stamp = &nowait;
    session->stamp_may_lapse = kStampMayLapse;
    EXPECT_EQ(WaitRowLock(context, nowait, {5, "t", 0}, nullptr, services), free ? kOk : kNowaitLockUnavailable);
    EXPECT_EQ(session->stamp_may_lapse, free ? kStampKept : kStampMayLapse);
    // NOWAIT does not sleep, so there is no reason to let the stamp go, whether the row was free
    // or not.
    EXPECT_EQ(nowait.releases, 0);
  }
  session->stamp_may_lapse = kStampKept;
  // A wait that times out with its stamp let go takes it back.
  LapsingWait held;
  held.looks_left = 1000000;
  services.waiting_stamp = &held;
  EXPECT_EQ(WaitRowLock(context, held, {5, "t", 30}, nullptr, services), kLockWaitTimeout);
  EXPECT_FALSE(held.released);
  // `services` belongs to the fixture and outlives the local `held`, so the pointer is cleared
  // before it dangles.
  services.waiting_stamp = nullptr;
}

// A transaction that ends after a number of looks.
struct EndsAfter : ITransactionEndTest {
  int looks_left = 0;
  // Compares before decrementing: 0 is finished at the first look, while 3 answers false three
  // times and true at the fourth.
  bool Finished(int64_t) override { return looks_left-- <= 0; }
};

TEST_F(LockWaitTest, WaitForAnotherTransaction) {
  SessionInfo* session = Add();
  CExecuteContext context = ContextOf(session, 100);
  services.sleep = [](uint32_t) {};
  struct Case {
    const char* name;
    int64_t stamp;
    // Unfinished looks before the transaction ends. With 99 the end is out of reach for the case,
    // so the result must come from another rule.
    int looks;
    uint8_t kill;
    bool stopping;
    int32_t code;
  };
  // The second case waits for stamp 100, the context's own. It must return kOk although the fake
  // would report it as unfinished 99 times, since a transaction waiting for itself would not end.
  const Case cases[] = {
      {"already ended", 300, 0, kKillNone, false, kOk},
      {"its own stamp", 100, 99, kKillNone, false, kOk},
      {"ends while waited for", 300, 3, kKillNone, false, kOk},
      {"killed", 300, 99, kKillConnection, false, kSocketInterrupt},
      {"stopping", 300, 99, kKillNone, true, kSystemShutDown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EndsAfter test;
    test.looks_left = c.looks;
    // Kill state and stop flag are written for every case, so neither carries over from the one
    // before.
    session->kill_state = c.kill;
    stop.stopping = c.stopping ? 1 : 0;
    // Something wakes the waiter at every look.
    session->transaction.wake_event.Set();
    EXPECT_EQ(WaitTransactionEnd(context, c.stamp, test, services), c.code);
    // The waiter must have left the queue of the awaited stamp, whichever way the wait ended.
    EXPECT_FALSE(queues.IsTransactionLocked(kTransactionEndQueue, c.stamp, 0));
  }
}

// An object manager that records the row-lock calls it gets.
struct RecordingObjectManager : IVirtualObjectManage {
  int memory_calls = 0;
  int cache_calls = 0;
  const StopFlag* stop_seen = nullptr;
  LockWaiter* waiter_seen = nullptr;
  // The code returned by both row-lock calls; a test changes it between calls.
  int32_t answer = 0;

  void Release() override {}
  // The path of LockCacheRow. It reports through `waited` that it had to wait, which the
  // statistics check relies on.
  int32_t LockBlock(CExecuteContext*, CBsonCellList*, int64_t, uint32_t, CLockQueueManage*, const StopFlag* stop,
                    uint8_t, LockWaiter* waiter, uint8_t* waited) override {
    ++cache_calls;
    stop_seen = stop;
    waiter_seen = waiter;
    *waited = 1;
    return answer;
  }
  // The path of LockMemoryRow. In contrast to LockBlock it leaves the `waited` output untouched.
  int32_t LockObjectBlock(CExecuteContext*, CBsonCellList*, BlockHeader*, uint32_t, CLockQueueManage*,
                          const StopFlag* stop, uint8_t, LockWaiter* waiter, uint8_t*) override {
    ++memory_calls;
    stop_seen = stop;
    waiter_seen = waiter;
    return answer;
  }
  void UnlockBlock(CExecuteContext*, CBsonCellList*, int64_t, uint8_t, CLockQueueManage*) override {}
  void UnlockObjectBlock(CExecuteContext*, CBsonCellList*, BlockHeader*, uint8_t, CLockQueueManage*) override {}
  // From here on the methods only satisfy the interface: they do nothing or return zero, false or
  // nullptr, and the row-lock test does not depend on them.
  int32_t LockObject(CExecuteContext*, ObjectInfo*, uint8_t, uint32_t, CLockQueueManage*, const StopFlag*,
                     LockWaiter*, uint8_t*) override {
    return 0;
  }
  void UnLockObject(CExecuteContext*, ObjectInfo*, CBsonCellList*, CLockQueueManage*) override {}
  void ReleaseObjectHold(CExecuteContext*, ObjectInfo*, CLockQueueManage*) override {}
  void ClearBlockList() override {}
  void UpdateObjectCounters(CExecuteContext*, int64_t, int64_t) override {}
  int32_t RemoveBlock(CExecuteContext*, CBaseBlock*) override { return 0; }
  int32_t UnlinkBlock(CExecuteContext*, int64_t) override { return 0; }
  int32_t MoveBlock(CExecuteContext*, int64_t, bool, bool) override { return 0; }
  int32_t AddBlock(CExecuteContext*, int64_t, bool) override { return 0; }
  int32_t GetAllocatedSize(int64_t*) override { return 0; }
  BlockListNode* GetFirstBlock() override { return nullptr; }
  BlockListNode* FindBlock(int64_t) override { return nullptr; }
  bool HasBlock(int64_t, int32_t) override { return false; }
  uint8_t* GetObjectEntry() override { return nullptr; }
  LockPair& GetObjectLock() override { return lock; }
  int64_t GetBlockCount() override { return 0; }
  int32_t GetBlockUsage(int64_t*, int64_t*) override { return 0; }
  int32_t GetFirstDataID(CExecuteContext*, IVirtualMemoryFile*, int64_t*, int64_t*, CBaseBlock**) override {
    return 0;
  }
  int32_t GetNextDataID(CExecuteContext*, IVirtualMemoryFile*, int64_t*, int64_t*, CBaseBlock**,
                        BlockListNode**) override {
    return 0;
  }
  // Exists because GetObjectLock returns a reference and needs an object that lives as long as the
  // manager.
  LockPair lock;
};

TEST_F(LockWaitTest, RowLocksGoThroughTheObjectManager) {
  SessionInfo* session = Add();
  CExecuteContext context = ContextOf(session, 100);
  RecordingObjectManager manager;
  RowLockTarget target{&manager, nullptr, 321, 2, 1000};
  // The row's lock record already names this transaction: no call.
  EXPECT_EQ(LockMemoryRow(context, target, nullptr, 100, services), kOk);
  EXPECT_EQ(manager.memory_calls, 0);

  manager.answer = kLockWaitTimeout;
  // The row names transaction 55, not the caller's 100, so the manager is asked and its timeout
  // code must come back unchanged.
  EXPECT_EQ(LockMemoryRow(context, target, nullptr, 55, services), kLockWaitTimeout);
  EXPECT_EQ(manager.memory_calls, 1);
  // The address is compared, not the value: the manager must get the live flag, so that a stop
  // raised during a wait is seen.
  EXPECT_EQ(manager.stop_seen, &stop.stopping);
  // The waiter is the first entry of the session's own transaction, not a temporary one.
  EXPECT_EQ(manager.waiter_seen, &session->transaction.waiters[0]);
  // The note of the awaited object must be cleared after a failed lock too.
  EXPECT_EQ(session->transaction.lock_wait.waited_object_id.load(), 0);

  manager.answer = kOk;
  EXPECT_EQ(LockCacheRow(context, target, 7, services), kOk);
  EXPECT_EQ(manager.cache_calls, 1);
  EXPECT_EQ(statistics.Of(LockFamily::kMemoryRow).immediate.load(), 1u);
  // Counted as a wait although the call succeeded, because the fake's LockBlock set `waited` to 1.
  EXPECT_EQ(statistics.Of(LockFamily::kCacheRow).waits.load(), 1u);
}

}  // namespace
}  // namespace trelun
