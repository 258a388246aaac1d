#include "core/locks/lock_pair.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/tests/locks/lock_test_util.h"
#include "platform/tests/support/wait_until.h"

namespace trelun {
namespace {

using testing::FreeForAnotherThread;

TEST(LockPair, ContendedAcquisitionCountsOnceAndWaitsForTheRelease) {
  LockPair lock;
  std::atomic<bool> held{false};
  std::atomic<bool> released{false};
  TakeLockContentionCount();
  std::thread holder([&] {
    EnterLockPair(lock);
    held = true;
    // The release waits until the other thread's first try has failed, then
    // long enough for it to sleep through several bounded waits.
    EXPECT_TRUE(platform::testing::WaitUntil([] { return LockContentionCount.load() > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    released = true;
    LeaveLockPair(lock);
  });
  while (!held) std::this_thread::yield();

  EnterLockPair(lock);
  EXPECT_TRUE(released.load());
  EXPECT_EQ(TakeLockContentionCount(), 1);
  EXPECT_EQ(LockContentionCount.load(), 0);
  LeaveLockPair(lock);
  holder.join();

  EnterLockPair(lock);  // uncontended: no count
  EXPECT_EQ(TakeLockContentionCount(), 0);
  LeaveLockPair(lock);
}

TEST(LockPair, IsRecursiveForItsOwner) {
  LockPair lock;
  EnterLockPair(lock);
  EnterLockPair(lock);
  LeaveLockPair(lock);
  EXPECT_FALSE(FreeForAnotherThread(lock));
  LeaveLockPair(lock);
  EXPECT_TRUE(FreeForAnotherThread(lock));
}

TEST(LockPair, ALeaveByAThreadThatDoesNotOwnItLeavesNothing) {
  LockPair lock;
  EnterLockPair(lock);
  std::thread([&] { LeaveLockPair(lock); }).join();
  EXPECT_FALSE(FreeForAnotherThread(lock));
  LeaveLockPair(lock);
  EXPECT_TRUE(FreeForAnotherThread(lock));
  LeaveLockPair(lock);  // once more while free: still nothing
  EXPECT_TRUE(FreeForAnotherThread(lock));
}

TEST(LockPair, TryEnterMakesAtMostTheGivenTries) {
  LockPair lock;
  EXPECT_FALSE(TryEnterLockPair(lock, 0));
  EXPECT_FALSE(TryEnterLockPair(lock, -1));
  EXPECT_TRUE(FreeForAnotherThread(lock));  // the refused tries took nothing
  EXPECT_TRUE(TryEnterLockPair(lock, 3));
  bool other = true;
  std::thread([&] { other = TryEnterLockPair(lock, 3); }).join();
  EXPECT_FALSE(other);
  LeaveLockPair(lock);
}

TEST(LockPair, ManyThreadsSerialiseThroughIt) {
  LockPair lock;
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        EnterLockPair(lock);
        ++counter;
        LeaveLockPair(lock);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 8000);
}

// Threads that enter recursively, try without waiting, and hold the lock
// long enough for others to sleep on it: two plain counters written under
// the lock must always agree, and no increment may be lost.
TEST(LockPair, RecursiveHoldersTriesAndSleepersNeverOverlap) {
  struct Case {
    int threads;
    int rounds;
    int hold_spins;  // work inside the lock: long holds push waiters past their spin into a sleep
  };
  const Case cases[] = {{2, 20000, 0}, {8, 3000, 0}, {8, 300, 20000}};
  for (const Case& c : cases) {
    LockPair lock;
    int64_t first = 0;
    int64_t second = 0;
    std::atomic<int> overlaps{0};
    std::atomic<int> tried{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < c.threads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < c.rounds; ++i) {
          const bool by_try = (i + t) % 5 == 0;
          if (by_try) {
            if (!TryEnterOnce(lock)) continue;
            tried.fetch_add(1, std::memory_order_relaxed);
          } else {
            EnterLockPair(lock);
          }
          EnterLockPair(lock);  // the owner enters again without waiting
          if (first != second) overlaps.fetch_add(1, std::memory_order_relaxed);
          ++first;
          for (int spin = 0; spin < c.hold_spins; ++spin) std::atomic_signal_fence(std::memory_order_seq_cst);
          LeaveLockPair(lock);
          ++second;
          LeaveLockPair(lock);
        }
      });
    }
    for (auto& thread : threads) thread.join();
    const int64_t expected_min = static_cast<int64_t>(c.threads) * c.rounds * 4 / 5;
    EXPECT_EQ(overlaps.load(), 0) << c.threads << " threads";
    EXPECT_EQ(first, second);
    EXPECT_GE(first, expected_min);
    EXPECT_EQ(first, expected_min + tried.load()) << "every blocking enter and every granted try counted once";
    EXPECT_TRUE(FreeForAnotherThread(lock));
  }
}

// A release by the last holder wakes a thread that went to sleep on the
// lock: the waiter is held well past its spin, so it must sleep and be woken
// (a lost wake would leave it asleep and the join would never return).
TEST(LockPair, ReleaseWakesASleepingWaiter) {
  for (int round = 0; round < 20; ++round) {
    LockPair lock;
    std::atomic<bool> waiting{false};
    std::atomic<bool> entered{false};
    EnterLockPair(lock);
    TakeLockContentionCount();
    std::thread waiter([&] {
      waiting = true;
      EnterLockPair(lock);
      entered = true;
      LeaveLockPair(lock);
    });
    EXPECT_TRUE(platform::testing::WaitUntil([] { return LockContentionCount.load() > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(entered.load());
    LeaveLockPair(lock);
    waiter.join();
    EXPECT_TRUE(entered.load());
  }
}

}  // namespace
}  // namespace trelun
