#include <gtest/gtest.h>

#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"
#include "server/system/tests/support/transaction_fakes.h"
#include "server/system/timestamps/timestamp_manager.h"
#include "server/system/timestamps/visibility.h"

namespace trelun {
namespace {

class VisibilityTest : public ::testing::Test {
 protected:
  VisibilityTest() {
    clock_.file_time = testing::FileTimeOfUtc(1535526400);
    context_.session = &reader_;
  }

  int64_t Start(SessionTransaction* session) {
    int64_t stamp = 0;
    TransactionRecord* record = nullptr;
    EXPECT_EQ(manager_.StartTimestampTransaction(false, 0, &stamp, &record, session, false), 0);
    return stamp;
  }

  testing::ManualClock clock_;
  CTimestampManage manager_{&clock_};
  SessionTransaction reader_;
  CExecuteContext context_;
};

TEST_F(VisibilityTest, VersionsAgainstOneSnapshot) {
  SessionTransaction a, b, c, d;
  int64_t committed_before = Start(&a);
  int64_t committed_after = Start(&b);
  int64_t still_open = Start(&c);
  int64_t rolled_in_later = Start(&d);
  manager_.SetTransactionCommitted(committed_before, &a);
  int64_t unknown = manager_.GetTimestamp(nullptr);  // never given to a transaction
  manager_.GetTimestamp(&reader_);
  int64_t high = reader_.snapshot.high;
  manager_.SetTransactionCommitted(committed_after, &b);
  manager_.StopTimestampTransaction(rolled_in_later, &d, true);
  reader_.snapshot.low = committed_before;

  struct Case {
    const char* name;
    int64_t version;
    bool visible;
  };
  const Case cases[] = {
      {"below low", committed_before - 1, true},
      {"above high", high + 1, false},
      {"committed before the snapshot", committed_before, true},
      {"committed after the snapshot", committed_after, false},
      {"still open", still_open, false},
      {"ended after the snapshot", rolled_in_later, false},
      {"unknown at or below high", unknown, true},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    context_.ForgetVisibilityMemos();
    EXPECT_EQ(IsSnapshotVisible(manager_, context_, one.version), one.visible);
  }
}

TEST_F(VisibilityTest, MemosAnswerARepeatedStampWithoutTheCache) {
  SessionTransaction a, b;
  int64_t open = Start(&a);
  int64_t committed = Start(&b);
  manager_.SetTransactionCommitted(committed, &b);
  manager_.GetTimestamp(&reader_);
  reader_.snapshot.low = open;

  EXPECT_FALSE(IsSnapshotVisible(manager_, context_, open));
  EXPECT_EQ(context_.last_invisible, open);
  EXPECT_TRUE(IsSnapshotVisible(manager_, context_, committed));
  EXPECT_EQ(context_.last_visible, committed);
  // Swapped memos prove the answer comes from them, not from the cache.
  context_.last_visible = open;
  context_.last_invisible = committed;
  EXPECT_TRUE(IsSnapshotVisible(manager_, context_, open));
  EXPECT_FALSE(IsSnapshotVisible(manager_, context_, committed));
}

TEST_F(VisibilityTest, CheckTimestampVisibleSeesOwnRunningAndEnded) {
  SessionTransaction a, b;
  int64_t own = Start(&a);
  int64_t other = Start(&b);
  EXPECT_EQ(CheckTimestampVisible(manager_, &a, own, false), 0);
  EXPECT_EQ(CheckTimestampVisible(manager_, &a, other, false), 0);
  manager_.StopTimestampTransaction(other, &b, true);
  EXPECT_EQ(CheckTimestampVisible(manager_, &a, other, false), 1);
  EXPECT_EQ(CheckTimestampVisible(manager_, &a, 12345, true), 1);
}

}  // namespace
}  // namespace trelun
