#include "platform/critical_section.h"
#include "platform/event.h"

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

TEST(Event, AutoResetWakesOneOfSeveralWaiters) {
  Event event(ResetMode::kAuto);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) waiters.emplace_back([&] { if (event.Wait(300)) ++woken; });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  event.Set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 1);
}

TEST(Event, ManualResetWakesAllUntilReset) {
  Event event(ResetMode::kManual);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) waiters.emplace_back([&] { if (event.Wait(2000)) ++woken; });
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
