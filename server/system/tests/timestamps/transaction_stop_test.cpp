// The stop of every transaction before maintenance: the stopping session
// holds the starts back and waits, bounded, until the open transactions have
// ended; a failed stop gives the lock back.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "core/common/result_codes.h"
#include "platform/tests/support/wait_until.h"
#include "server/system/session_transaction.h"
#include "server/system/tests/support/storage_objects.h"
#include "server/system/tests/support/transaction_fakes.h"
#include "server/system/timestamps/lock_queue.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace trelun {
namespace {

constexpr MessageCode kStillWaiting = 102010001;

class TransactionStopTest : public ::testing::Test {
 protected:
  TransactionStopTest() {
    clock_.file_time = testing::FileTimeOfUtc(1535526400);
    stopper_.session_id = 1;
    client_.session_id = 2;
    probe_.session_id = 3;
    hooks_.Add(&stopper_);
    hooks_.Add(&client_);
    hooks_.Add(&probe_);
  }

  // 0 or the start's refusal; the stamp of a started transaction in *stamp.
  int32_t TryStart(SessionTransaction* session, int64_t* stamp, bool wait = false) {
    TransactionRecord* record = nullptr;
    return manager_.StartTimestampTransaction(false, 0, stamp, &record, session, wait);
  }
  int64_t Start(SessionTransaction* session) {
    int64_t stamp = 0;
    EXPECT_EQ(TryStart(session, &stamp), kOk);
    return stamp;
  }
  int32_t Stop(uint32_t limit_s, int64_t* stamp) {
    return manager_.TransactionTimestampStop(queues_, stopper_, stamp, limit_s);
  }
  // Runs `step` once the stop waits, then wakes it.
  std::thread WhileStopping(std::function<void()> step) {
    return std::thread([this, step] {
      while (manager_.StoppingSession() != &stopper_) std::this_thread::yield();
      step();
      stopper_.wake_event.Set();
    });
  }

  testing::ManualClock clock_;
  testing::FakeSessions hooks_;
  CTimestampManage manager_{&clock_, &hooks_};
  CLockQueueManage queues_{&clock_, &hooks_};
  SessionTransaction stopper_, client_, probe_;
  testing::LogCapture log_;
};

TEST_F(TransactionStopTest, WithNothingOpenTheStopHoldsStartsBackUntilItEnds) {
  int64_t paused_at = -1;
  ASSERT_EQ(Stop(3600, &paused_at), kOk);
  EXPECT_EQ(paused_at, manager_.CheckpointStamp());
  EXPECT_EQ(manager_.StoppingSession(), &stopper_);
  EXPECT_TRUE(queues_.IsLockHeld(kTransactionLockQueue, 0));
  int64_t stamp = 0;
  EXPECT_EQ(TryStart(&client_, &stamp), kFailed);
  // A start that may wait goes on once the stop has ended.
  std::atomic<int32_t> waited{-1};
  std::thread starter([&] {
    int64_t started = 0;
    waited = TryStart(&client_, &started, true);
  });
  platform::SleepMs(20);
  EXPECT_EQ(waited.load(), -1);
  manager_.EndTransactionStop(queues_, stopper_);
  starter.join();
  EXPECT_EQ(waited.load(), kOk);
  EXPECT_EQ(manager_.StoppingSession(), nullptr);
  EXPECT_EQ(log_.Count(kStillWaiting), 0);
}

TEST_F(TransactionStopTest, TheStopEndsOnceTheOpenTransactionHasEnded) {
  const int64_t open = Start(&client_);
  std::thread owner = WhileStopping([&] {
    clock_.AdvanceMs(6000);  // long enough for the stop to say that it waits
    stopper_.wake_event.Set();
    EXPECT_TRUE(platform::testing::WaitUntil([&] { return log_.Count(kStillWaiting) > 0; }));
    manager_.StopTimestampTransaction(open, &client_, true);
  });
  int64_t paused_at = 0;
  EXPECT_EQ(Stop(3600, &paused_at), kOk);
  owner.join();
  EXPECT_EQ(manager_.GetOldestOpenTimestamp(), 0);
  EXPECT_EQ(log_.Count(kStillWaiting), 1);
  manager_.EndTransactionStop(queues_, stopper_);
  int64_t stamp = 0;
  EXPECT_EQ(TryStart(&client_, &stamp), kOk);
}

TEST_F(TransactionStopTest, AFailedStopGivesTheLockBack) {
  struct Case {
    const char* what;
    uint64_t advance_ms;   // how far the clock moves while the stop waits
    int32_t session_state;  // what the stopping session's check answers
    int32_t expected;
  } cases[] = {
      {"past the limit", 2000, kOk, kStopTransactionTimeout},
      {"the stopping session is killed", 0, kSocketInterrupt, kSocketInterrupt},
  };
  const int64_t open = Start(&client_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::thread moves = WhileStopping([&] {
      clock_.AdvanceMs(c.advance_ms);
      hooks_.SetState(&stopper_, c.session_state);
    });
    int64_t paused_at = 0;
    EXPECT_EQ(Stop(1, &paused_at), c.expected);
    moves.join();
    hooks_.SetState(&stopper_, kOk);
    EXPECT_EQ(manager_.StoppingSession(), nullptr);
    EXPECT_FALSE(queues_.IsLockHeld(kTransactionLockQueue, 0));
    int64_t stamp = 0;
    ASSERT_EQ(TryStart(&probe_, &stamp), kOk);
    manager_.StopTimestampTransaction(stamp, &probe_, true);
  }
  // A limit below the notice time fails without the notice.
  EXPECT_EQ(log_.Count(kStillWaiting), 0);
  manager_.StopTimestampTransaction(open, &client_, true);
}

}  // namespace
}  // namespace trelun
