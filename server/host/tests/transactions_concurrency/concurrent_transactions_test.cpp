// Sessions committing and rolling back at once over one stamp manager,
// while other threads wait for their transactions to end: every waiter
// wakes, every stamp ends exactly once, and every rolled-back transaction
// had its changes undone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/common/result_codes.h"
#include "server/host/tests/transactions/transaction_fakes.h"
#include "server/host/transactions/transaction_control.h"
#include "server/storage/transaction/undo_chain.h"
#include "server/system/sessions/session_info.h"
#include "server/system/tests/support/transaction_fakes.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace trelun {
namespace {

constexpr int kSessions = 4;
constexpr int kWaiters = 3;
constexpr int kTransactionsEach = 150;

// Stamps of transactions still to be waited for.
class StampQueue {
 public:
  void Push(int64_t stamp) {
    {
      std::lock_guard hold(lock_);
      stamps_.push_back(stamp);
    }
    changed_.notify_one();
  }
  void Close() {
    {
      std::lock_guard hold(lock_);
      closed_ = true;
    }
    changed_.notify_all();
  }
  // False once closed and empty.
  bool Pop(int64_t* stamp) {
    std::unique_lock hold(lock_);
    changed_.wait(hold, [&] { return closed_ || !stamps_.empty(); });
    if (stamps_.empty()) return false;
    *stamp = stamps_.front();
    stamps_.pop_front();
    return true;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<int64_t> stamps_;
  bool closed_ = false;
};

TEST(ConcurrentTransactions, EveryTransactionEndsOnceAndEveryWaiterWakes) {
  testing::ManualClock clock;
  clock.file_time = testing::FileTimeOfUtc(1535526400);
  CTimestampManage stamps(&clock);
  testing::RecordingLog log;
  testing::RecordingResources resources;
  TransactionControl control(TransactionParts{&stamps, &log, &resources});
  StampQueue to_wait;
  std::atomic<int> rolled_back{0};
  std::atomic<int> woken_waits{0};
  std::atomic<int> failed_waits{0};

  std::vector<std::thread> waiters;
  for (int w = 0; w < kWaiters; ++w) {
    waiters.emplace_back([&] {
      int64_t stamp = 0;
      while (to_wait.Pop(&stamp)) {
        // A generous bound, only a safety net: the wake is the state waited for.
        if (resources.WaitWoken(stamp, std::chrono::seconds(120))) {
          ++woken_waits;
        } else {
          ++failed_waits;
        }
      }
    });
  }
  std::vector<std::thread> sessions;
  for (int s = 0; s < kSessions; ++s) {
    sessions.emplace_back([&, s] {
      CUndoChain chain;
      SessionInfo session;
      session.transaction.session_id = s + 1;
      session.undo_chain = &chain;
      for (int i = 0; i < kTransactionsEach; ++i) {
        ASSERT_EQ(control.Begin(session), kOk);
        // BEGIN's reading stamp, and the one its change takes.
        to_wait.Push(session.open_transaction);
        StatementBracket bracket;
        ASSERT_EQ(control.StartStatement(session, &bracket), kOk);
        to_wait.Push(bracket.stamp);
        ASSERT_EQ(chain.BeginGroup(100 + s, 0, bracket.number), kOk);
        ASSERT_EQ(chain.AddItem(i, 1, 0, 0), kOk);
        const int32_t settled = control.SettleStatement(session, bracket, (i % 5 == 0) ? kDuplicateEntry : kOk);
        control.FinishStatement(session, bracket, settled);
        if (i % 3 == 0) {
          ASSERT_EQ(control.Rollback(session, 0), kOk);
          ++rolled_back;
        } else {
          ASSERT_EQ(control.Commit(session), kOk);
        }
        EXPECT_FALSE(TransactionControl::InTransaction(session));
      }
    });
  }
  for (std::thread& t : sessions) t.join();
  to_wait.Close();
  for (std::thread& t : waiters) t.join();

  EXPECT_EQ(failed_waits.load(), 0);
  EXPECT_EQ(woken_waits.load(), 2 * kSessions * kTransactionsEach);
  const std::map<int64_t, int> woken = resources.Woken();
  EXPECT_EQ(woken.size(), static_cast<size_t>(2 * kSessions * kTransactionsEach));
  for (const auto& [stamp, times] : woken) EXPECT_EQ(times, 1) << stamp;
  EXPECT_EQ(stamps.GetOldestOpenTimestamp(), 0);
  // Whole rollbacks undo from the start; failed statements only themselves.
  int whole = 0;
  for (uint16_t position : resources.undone) whole += position == 0 ? 1 : 0;
  EXPECT_EQ(whole, rolled_back.load());
}

}  // namespace
}  // namespace trelun
