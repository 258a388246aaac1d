// Snapshots taken while other threads start and commit transactions: the
// snapshot stamp is raised without a lock, so these tests hold the rules
// that lock used to give for free.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "server/system/session_transaction.h"
#include "server/system/tests/support/transaction_fakes.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace trelun {
namespace {

constexpr int64_t kAugust2018 = 1535526400;

// Whether a snapshot of `high` sees the transaction of `stamp` committed.
bool Sees(CTimestampManage& manager, int64_t stamp, int64_t high) {
  const int64_t commit = manager.GetCommitTimestamp(stamp);
  return commit != 0 && commit <= high;
}

// A reader that did not see a commit must never see it later under the
// same snapshot (a commit stamp is in the cache before any snapshot above
// it exists), and every transaction stamp is handed out once.
TEST(SnapshotRace, ACommitNeverAppearsInsideASnapshotThatMissedIt) {
  testing::ManualClock clock;
  clock.file_time = testing::FileTimeOfUtc(kAugust2018);
  auto manager = std::make_unique<CTimestampManage>(&clock);
  constexpr int kCommitters = 4;
  constexpr int kReaders = 4;
  constexpr int kTransactions = 1500;
  std::atomic<int64_t> latest{0};  // the newest started stamp, published before its commit
  std::atomic<int> committers_left{kCommitters};
  std::atomic<int> flips{0};
  std::vector<std::vector<int64_t>> started(kCommitters);
  std::vector<std::thread> threads;
  for (int c = 0; c < kCommitters; ++c) {
    threads.emplace_back([&, c] {
      SessionTransaction session;
      for (int i = 0; i < kTransactions; ++i) {
        int64_t stamp = 0;
        TransactionRecord* record = nullptr;
        ASSERT_EQ(manager->StartTimestampTransaction(false, 0, &stamp, &record, &session, false), 0);
        started[static_cast<size_t>(c)].push_back(stamp);
        latest.store(stamp, std::memory_order_release);
        manager->StopTimestampTransaction(stamp, &session, true);
      }
      committers_left.fetch_sub(1);
    });
  }
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&] {
      SessionTransaction session;
      while (committers_left.load() > 0) {
        const int64_t high = manager->GetTimestamp(&session);
        EXPECT_EQ(session.snapshot.high, high);
        const int64_t stamp = latest.load(std::memory_order_acquire);
        if (stamp == 0) continue;
        const bool first = Sees(*manager, stamp, high);
        for (int spin = 0; spin < 50; ++spin) std::this_thread::yield();
        if (!first && Sees(*manager, stamp, high)) flips.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(flips.load(), 0);
  std::vector<int64_t> all;
  for (const auto& stamps : started) all.insert(all.end(), stamps.begin(), stamps.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a transaction stamp handed out twice";
  // Every commit lies above its stamp and not above the counter.
  for (int64_t stamp : all) {
    const int64_t commit = manager->GetCommitTimestamp(stamp);
    EXPECT_GT(commit, stamp);
    EXPECT_LE(commit, manager->NextStamp());
  }
}

// Stamps raised by snapshots alone, from many threads at once, are all
// different and leave the counter exactly past the last one.
TEST(SnapshotRace, ConcurrentSnapshotStampsAreDistinct) {
  testing::ManualClock clock;
  auto manager = std::make_unique<CTimestampManage>(&clock);
  constexpr int kThreads = 8;
  constexpr int kEach = 20000;
  const int64_t base = manager->NextStamp();
  std::vector<std::vector<int64_t>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) taken[static_cast<size_t>(t)].push_back(manager->GetTimestamp(nullptr));
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<int64_t> all;
  for (const auto& stamps : taken) all.insert(all.end(), stamps.begin(), stamps.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_EQ(all.front(), base);
  EXPECT_EQ(all.back(), base + kThreads * kEach - 1);
  EXPECT_EQ(manager->NextStamp(), base + kThreads * kEach);
}

}  // namespace
}  // namespace trelun
