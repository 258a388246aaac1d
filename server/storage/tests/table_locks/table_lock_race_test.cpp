#include <atomic>
#include <thread>
#include <vector>

#include "server/storage/tests/table_locks/table_lock_fixture.h"

namespace trelun::testing {
namespace {

// Sessions lock one table over and over, a third of the time alone: a
// mutex holder never shares the table, and every request is granted.
TEST_F(TableLockTest, SharersAndMutexHoldersExcludeEachOther) {
  constexpr int kSessions = 6;
  constexpr int kRounds = 150;
  std::atomic<int> sharers{0};
  std::atomic<int> exclusive{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int s = 0; s < kSessions; ++s) {
    threads.emplace_back([&, s] {
      SessionTransaction session;
      session.session_id = 500 + s;
      StatementHeadRecord statement{};
      for (int round = 0; round < kRounds; ++round) {
        CExecuteContext context;
        uint16_t cache = kTableTransSlotCount;
        int64_t stamp = 0;
        TransactionRecord* record = nullptr;
        if (stamps_.StartTimestampTransaction(false, 0, &stamp, &record, &session, false) != 0) {
          ++failures;
          continue;
        }
        context.stamp = stamp;
        context.session = &session;
        context.holder_cache = &cache;
        context.statement_head = &statement;
        uint8_t mode = (round + s) % 3 == 0 ? kTableLockMutex : kTableLockShare;
        uint8_t waited = 0;
        int32_t code = manager_.LockObject(&context, nullptr, mode, kStatementTableLockWaitMs, &queues_, &stop_,
                                           &session.waiters[0], &waited);
        if (code != 0) {
          ++failures;
        } else if (mode == kTableLockMutex) {
          if (exclusive.fetch_add(1) != 0 || sharers.load() != 0) ++failures;
          std::this_thread::yield();
          exclusive.fetch_sub(1);
        } else {
          sharers.fetch_add(1);
          if (exclusive.load() != 0) ++failures;
          std::this_thread::yield();
          sharers.fetch_sub(1);
        }
        manager_.UnLockObject(&context, nullptr, nullptr, &queues_);
        stamps_.StopTimestampTransaction(stamp, &session, true);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_FALSE(queues_.IsLockHeld(kTableLockQueue, table_.id));
}

}  // namespace
}  // namespace trelun::testing
