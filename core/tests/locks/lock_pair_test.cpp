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

}  // namespace
}  // namespace trelun
