#include "platform/critical_section.h"
#include "platform/event.h"
#include "platform/tests/support/wait_until.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>

namespace trelun::platform {
namespace {

TEST(Event, AutoResetKeepsAnEarlySetForExactlyOneWaiter) {
  Event event(ResetMode::kAuto);
  event.Set();
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(20));  // taken by the first waiter
}

// The waits of the waiters below are bounded only as a safety net: a Set
// ends them.
constexpr uint32_t kWaiterBoundMs = testing::kStateWaitBoundMs;

TEST(Event, AutoResetWakesOneOfSeveralWaiters) {
  Event event(ResetMode::kAuto);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) waiters.emplace_back([&] { if (event.Wait(kWaiterBoundMs)) ++woken; });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  event.Set();
  EXPECT_TRUE(testing::WaitUntil([&] { return woken.load() > 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // time for a second waiter to show
  EXPECT_EQ(woken.load(), 1);
  // The others go one Set at a time.
  for (int n = 2; n <= 3; ++n) {
    event.Set();
    EXPECT_TRUE(testing::WaitUntil([&] { return woken.load() == n; }));
  }
  for (auto& t : waiters) t.join();
}

TEST(Event, ManualResetWakesAllUntilReset) {
  Event event(ResetMode::kManual);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) waiters.emplace_back([&] { if (event.Wait(kWaiterBoundMs)) ++woken; });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  event.Set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 3);
  EXPECT_TRUE(event.Wait(0));
  event.Reset();
  EXPECT_FALSE(event.Wait(10));
}

TEST(CriticalSection, IsRecursiveAndTryEnterDoesNotBlock) {
  CriticalSection cs;
  cs.Enter();
  EXPECT_TRUE(cs.TryEnter());  // the owner enters again
  bool other_got_it = true;
  std::thread([&] { other_got_it = cs.TryEnter(); }).join();
  EXPECT_FALSE(other_got_it);
  cs.Leave();
  cs.Leave();
  std::thread([&] {
    other_got_it = cs.TryEnter();
    if (other_got_it) cs.Leave();
  }).join();
  EXPECT_TRUE(other_got_it);
}

}  // namespace
}  // namespace trelun::platform
