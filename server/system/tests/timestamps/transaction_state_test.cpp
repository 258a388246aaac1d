#include <gtest/gtest.h>

#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"
#include "server/system/sessions/timestamp_lock_stamps.h"
#include "server/system/tests/support/transaction_fakes.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace trelun {
namespace {

class TransactionStateTest : public ::testing::Test {
 protected:
  TransactionStateTest() {
    clock_.file_time = testing::FileTimeOfUtc(1535526400);
    holder_.session_id = 1;
    waiter_.session_id = 2;
    hooks_.Add(&holder_);
    hooks_.Add(&waiter_);
  }

  int64_t Start(CTimestampManage& manager, SessionTransaction* session, bool extend = false) {
    int64_t stamp = 0;
    TransactionRecord* record = nullptr;
    EXPECT_EQ(manager.StartTimestampTransaction(extend, 0, &stamp, &record, session, false), 0);
    return stamp;
  }

  testing::ManualClock clock_;
  testing::FakeSessions hooks_;
  testing::FakeCluster cluster_;
  SessionTransaction holder_, waiter_;
};

TEST_F(TransactionStateTest, WaitOnARunningTransactionIsReportedToBothSessions) {
  CTimestampManage manager(&clock_, &hooks_);
  int64_t stamp = Start(manager, &holder_);
  TransactionRecord* cache = nullptr;
  SessionTransaction* owner = nullptr;
  EXPECT_EQ(manager.IsTransactionFinished(&waiter_, stamp, &cache, &owner, true), 0);
  EXPECT_NE(cache, nullptr);
  EXPECT_EQ(owner, nullptr);  // the first encounter only notes the waiter
  EXPECT_EQ(cache->waiting.load(), waiter_.session_id);
  EXPECT_EQ(manager.IsTransactionFinished(&waiter_, stamp, &cache, &owner, true), 0);
  EXPECT_EQ(owner, &holder_);
  EXPECT_EQ(waiter_.waiting_for.load(), holder_.session_id);
  EXPECT_EQ(holder_.blocked_session.load(), waiter_.session_id);

  manager.SetTransactionCommitted(stamp, &holder_);
  EXPECT_EQ(manager.IsTransactionFinished(&waiter_, stamp, &cache, &owner, true), 1);
  EXPECT_EQ(manager.IsTransactionFinished(&waiter_, stamp, &cache, &owner, false), 0);
  manager.StopTimestampTransaction(stamp, &holder_, true);
  EXPECT_EQ(manager.IsTransactionFinished(&waiter_, stamp, &cache, &owner, false), 1);
}

// A lock holder stands in the way until its transaction has ended: a
// commit that has not yet ended it still counts as running.
TEST_F(TransactionStateTest, LockStampsTellARunningHolderFromAnEndedOne) {
  CTimestampManage manager(&clock_, &hooks_);
  TimestampLockStamps stamps(manager, &cluster_);
  const int64_t stamp = Start(manager, &holder_);
  EXPECT_TRUE(stamps.TransactionRunning(stamp));
  EXPECT_LE(stamps.VisibilityBound(), stamp);
  manager.SetTransactionCommitted(stamp, &holder_);
  EXPECT_TRUE(stamps.TransactionRunning(stamp));
  manager.StopTimestampTransaction(stamp, &holder_, true);
  EXPECT_FALSE(stamps.TransactionRunning(stamp));
  EXPECT_FALSE(stamps.TransactionRunning(stamp + 12345));  // never started
  EXPECT_FALSE(stamps.TransactionRunning(0));
  cluster_.state = 3;
  EXPECT_EQ(stamps.NodeState(), 3);
  EXPECT_EQ(TimestampLockStamps(manager).NodeState(), 0);
}

// A row lock's wait keeps no cache: its first call already tells both
// sessions, so the deadlock check sees the wait.
TEST_F(TransactionStateTest, AWaitWithoutCacheIsReportedAtOnce) {
  CTimestampManage manager(&clock_, &hooks_);
  const int64_t stamp = Start(manager, &holder_);
  EXPECT_EQ(manager.IsTransactionFinished(&waiter_, stamp, nullptr, nullptr, true), 0);
  EXPECT_EQ(waiter_.waiting_for.load(), holder_.session_id);
  EXPECT_EQ(holder_.blocked_session.load(), waiter_.session_id);
  manager.StopTimestampTransaction(stamp, &holder_, true);
  EXPECT_EQ(manager.IsTransactionFinished(&waiter_, stamp, nullptr, nullptr, true), 1);
}

TEST_F(TransactionStateTest, CommittedSystemTransactionStillCountsAsRunning) {
  CTimestampManage manager(&clock_, &hooks_);
  holder_.owner_kind = kOwnerSystem;
  int64_t stamp = Start(manager, &holder_);
  manager.SetTransactionCommitted(stamp, &holder_);
  EXPECT_EQ(manager.IsTransactionFinished(&waiter_, stamp, nullptr, nullptr, true), 0);
}

TEST_F(TransactionStateTest, StatementsRunOnlyInLiveTransactions) {
  CTimestampManage manager(&clock_, &hooks_);
  int64_t stamp = Start(manager, &holder_);
  CExecuteContext context;
  context.session = &waiter_;
  EXPECT_EQ(manager.MarkTransactionActive(context, stamp, true), 0);
  EXPECT_EQ(context.record->owner.load(), waiter_.session_id);
  EXPECT_EQ(context.record->running.load(), 1);
  EXPECT_EQ(manager.SetTransactionOwner(&waiter_, stamp, 7, kOwnerCluster), 0);
  EXPECT_EQ(manager.SetTransactionOwner(&waiter_, stamp + 1, 7, kOwnerCluster), 1);
  context.record->close_flag = kCloseAsked;
  EXPECT_EQ(manager.MarkTransactionActive(context, stamp, true), 5107);
  EXPECT_EQ(context.record->running.load(), 0);
  manager.StopTimestampTransaction(stamp, &holder_, false);
  EXPECT_EQ(manager.MarkTransactionActive(context, stamp, true), 5107);
}

TEST_F(TransactionStateTest, MemberNodeCountsOnFromItsNewestTransaction) {
  CTimestampManage manager(&clock_, &hooks_);
  manager.SetMode(kModeMember);
  manager.UpdateStorageTimestamp(5000, nullptr);
  EXPECT_EQ(Start(manager, &holder_), 5001);  // the counter, not the clock
  EXPECT_EQ(manager.FindRecord(nullptr, 5001)->origin.load(), kOriginMember);
  EXPECT_EQ(holder_.snapshot.high, 5001);
  manager.StopTimestampTransaction(5001, &holder_, true);
  EXPECT_EQ(manager.OldestOpenStamp(), 0);  // a member does not move it
}

TEST_F(TransactionStateTest, MasterAlwaysExtendsItsWindow) {
  CTimestampManage manager(&clock_, &hooks_);
  manager.SetMode(kModeMaster);
  int64_t stamp = Start(manager, &holder_, false);
  EXPECT_EQ(stamp, static_cast<int64_t>(clock_.file_time.load()) * 32 + kMasterLead);
  EXPECT_EQ(holder_.snapshot.master_bound, stamp + kMasterWindow);
}

TEST_F(TransactionStateTest, HorizonFollowsTheWindowOnceNobodyNeedsIt) {
  struct Case {
    const char* name;
    bool cluster;
    int32_t answer;
    bool sessions_hold_back;
    bool moves;
  };
  const Case cases[] = {
      {"stand-alone", false, 0, false, true},
      {"a session still needs older stamps", false, 0, true, false},
      {"cluster accepts", true, 0, false, true},
      {"cluster accepts with 7", true, 7, false, true},
      {"cluster refuses", true, 3, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cluster_.answer = c.answer;
    hooks_.oldest_needed = c.sessions_hold_back ? 1 : INT64_MAX;
    CTimestampManage manager(&clock_, &hooks_, c.cluster ? &cluster_ : nullptr);
    int64_t first = Start(manager, &holder_);
    int64_t second = Start(manager, &waiter_);
    manager.StopTimestampTransaction(first, &holder_, true);  // the window closes
    manager.AdvanceHorizon();
    EXPECT_EQ(manager.Horizon(), 0);  // the window's end is not yet below the oldest open stamp
    manager.StopTimestampTransaction(second, &waiter_, true);
    manager.AdvanceHorizon();
    EXPECT_EQ(manager.Horizon(), 0);  // nothing has started past the window's end yet
    manager.StopTimestampTransaction(Start(manager, &holder_), &holder_, true);
    manager.AdvanceHorizon();
    EXPECT_EQ(manager.Horizon(), c.moves ? first : 0);
    if (c.cluster) {
      EXPECT_EQ(cluster_.asked, first);
    }
  }
}

}  // namespace
}  // namespace trelun
