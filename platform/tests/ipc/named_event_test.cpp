/*
 * Checks named events between processes: their waking rules, their time limits and the state an
 * existing event keeps. Child processes open the events by name and report through their exit
 * codes, which WaitChild or ReapEnded collect. Auto-reset events must release one waiter for a
 * Set, while manual ones release waiters until Reset. Short sleeps give children time to reach
 * their waits before the parent signals.
 */
#include "platform/named_event.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/shared_memory.h"
#include "platform/tests/ipc/test_instance.h"
#include "platform/tests/support/wait_until.h"

namespace trelun::platform {
namespace {

using testing::StartChild;
using testing::WaitChild;

// Starts a child that opens the named event and exits 0 when its wait is
// released within timeout_ms, 1 when it times out.
pid_t StartWaiter(const char* name, uint32_t timeout_ms) {
  // Exit code 2 means that the event could not be opened, which keeps that failure apart from a
  // timeout.
  return StartChild([=] {
    NamedEvent event;
    if (event.Open(name) != 0) return 2;
    return event.Wait(timeout_ms) ? 0 : 1;
  });
}

TEST(NamedEvent, TwoProcessesShareARegionAndWakeEachOther) {
  testing::TestInstance instance;
  SharedMemory region;
  NamedEvent ping;
  NamedEvent pong;
  ASSERT_EQ(region.CreateOrOpen("Global\\Exchange", 4096), 0);
  ASSERT_EQ(ping.CreateOrOpen("Global\\Ping", ResetMode::kAuto), 0);
  ASSERT_EQ(pong.CreateOrOpen("Global\\Pong", ResetMode::kAuto), 0);
  constexpr int kRounds = 50;
  pid_t child = StartChild([] {
    SharedMemory memory;
    NamedEvent in;
    NamedEvent out;
    if (memory.Open("Global\\Exchange") != 0 || in.Open("Global\\Ping") != 0 || out.Open("Global\\Pong") != 0) {
      return 1;
    }
    // volatile makes the compiler perform each load and store; the turns of the two processes come
    // from the events.
    volatile int* slots = static_cast<volatile int*>(memory.data());  // [0] request, [1] answer
    for (int i = 0; i < kRounds; ++i) {
      if (!in.Wait(10000)) return 2;
      // The answer has to be stored before the Set, since the parent reads it as soon as it wakes.
      slots[1] = slots[0] * 3;
      out.Set();
    }
    return 0;
  });
  volatile int* slots = static_cast<volatile int*>(region.data());
  // The request changes in each round so that an old answer shows: round 7 expects 21, while the
  // slot still holds 18 from round 6.
  for (int i = 1; i <= kRounds; ++i) {
    slots[0] = i;
    ping.Set();
    ASSERT_TRUE(pong.Wait(10000)) << "round " << i;
    ASSERT_EQ(slots[1], i * 3) << "round " << i;  // the child answered this round
  }
  EXPECT_EQ(WaitChild(child), 0);
}

TEST(NamedEvent, WaitTimesOutWhenNothingSignals) {
  testing::TestInstance instance;
  NamedEvent event;
  ASSERT_EQ(event.CreateOrOpen("Quiet", ResetMode::kAuto), 0);
  // A zero timeout only looks at the state and returns at once.
  EXPECT_FALSE(event.Wait(0));
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(event.Wait(50));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

TEST(NamedEvent, AutoResetKeepsAnEarlySetForExactlyOneLaterWaiter) {
  testing::TestInstance instance;
  NamedEvent event;
  ASSERT_EQ(event.CreateOrOpen("Global\\Early", ResetMode::kAuto), 0);
  event.Set();
  event.Set();  // a second Set before anyone took the first adds nothing
  pid_t waiters[3];
  for (pid_t& waiter : waiters) waiter = StartWaiter("Global\\Early", 300);
  int released = 0;
  // Only exit code 0 counts as released; the other two waiters are expected to time out after 300
  // ms.
  for (pid_t waiter : waiters) released += WaitChild(waiter) == 0 ? 1 : 0;
  EXPECT_EQ(released, 1);
  // The one released waiter used up the signal, so nothing is left for the parent.
  EXPECT_FALSE(event.Wait(0));
}

// Reaps the children of `live` that have ended and adds their exit codes
// to `ended`.
void ReapEnded(std::vector<pid_t>& live, std::vector<int>& ended) {
  // WNOHANG makes waitpid return 0 for a child that still runs, which then stays in the list.
  // erase returns the next element, so the iterator advances only in the other branch.
  for (auto it = live.begin(); it != live.end();) {
    int status = 0;
    if (waitpid(*it, &status, WNOHANG) == *it) {
      // A child ended by a signal is recorded as 128 plus the signal number, which cannot be
      // mistaken for the expected 0.
      ended.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
      it = live.erase(it);
    } else {
      ++it;
    }
  }
}

TEST(NamedEvent, AutoResetSetWakesOneOfSeveralSleepingWaiters) {
  testing::TestInstance instance;
  NamedEvent event;
  ASSERT_EQ(event.CreateOrOpen("One", ResetMode::kAuto), 0);
  std::vector<pid_t> live;
  for (int i = 0; i < 3; ++i) live.push_back(StartWaiter("One", testing::kStateWaitBoundMs));
  // Lets the children fall asleep, so that the first Set meets sleeping waiters and not just later
  // arrivals.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Each Set releases one waiter; the others sleep on until the next.
  std::vector<int> ended;
  for (size_t sets = 1; sets <= 3; ++sets) {
    event.Set();
    EXPECT_TRUE(testing::WaitUntil([&] {
      ReapEnded(live, ended);
      // The comparison is >= so that the wait also ends when too many waiters wake; the exact
      // count is checked after the pause.
      return ended.size() >= sets;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // time for a second waiter to show
    ReapEnded(live, ended);
    EXPECT_EQ(ended.size(), sets);
  }
  EXPECT_EQ(ended, std::vector<int>(3, 0));
  // Reaps waiters that are left when a check above failed; the list is empty when all three were
  // released.
  for (pid_t waiter : live) WaitChild(waiter);
}

TEST(NamedEvent, ManualResetWakesAllUntilReset) {
  testing::TestInstance instance;
  NamedEvent event;
  ASSERT_EQ(event.CreateOrOpen("Global\\All", ResetMode::kManual), 0);
  pid_t waiters[3];
  for (pid_t& waiter : waiters) waiter = StartWaiter("Global\\All", testing::kStateWaitBoundMs);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  event.Set();
  for (pid_t waiter : waiters) EXPECT_EQ(WaitChild(waiter), 0);
  // This child starts after the Set and does not wait at all, so it succeeds only if the event is
  // still set.
  EXPECT_EQ(WaitChild(StartWaiter("Global\\All", 0)), 0);  // still set for later waiters
  EXPECT_TRUE(event.Wait(0));
  event.Reset();
  EXPECT_EQ(WaitChild(StartWaiter("Global\\All", 20)), 1);
}

TEST(NamedEvent, AnExistingEventKeepsItsCreatorsModeAndState) {
  testing::TestInstance instance;
  NamedEvent creator;
  bool created = false;
  // The third argument is the initial state: the waits below succeed without any Set.
  ASSERT_EQ(creator.CreateOrOpen("Kept", ResetMode::kManual, true, &created), 0);
  EXPECT_TRUE(created);
  NamedEvent opener;
  // The mode and initial state given here differ from the creator's on purpose and have no effect,
  // since the event exists.
  ASSERT_EQ(opener.CreateOrOpen("Kept", ResetMode::kAuto, false, &created), 0);
  EXPECT_FALSE(created);
  EXPECT_EQ(opener.mode(), ResetMode::kManual);
  EXPECT_TRUE(opener.Wait(0));
  EXPECT_TRUE(opener.Wait(0));  // manual: taking does not clear it
}

TEST(NamedEvent, ReportsErrorsAndIgnoresUseWhenClosed) {
  testing::TestInstance instance;
  NamedEvent event;
  EXPECT_EQ(event.Open("Global\\Missing"), ENOENT);
  EXPECT_EQ(event.CreateOrOpen("..", ResetMode::kAuto), EINVAL);
  // On an object that is not open, Set does nothing and Wait reports a timeout.
  event.Set();
  EXPECT_FALSE(event.Wait(0));
  // A file of another kind under the event's name is not taken for an event.
  SharedMemory impostor;
  ASSERT_EQ(impostor.CreateOrOpen("Global\\Impostor", 4096), 0);
  // The rename puts a shared memory file under the name that Open looks up for an event, so the
  // refusal has to come from the file's content and not from its name.
  ASSERT_EQ(rename((InstanceObjectFolder() + "Impostor").c_str(),
                   (InstanceObjectFolder() + "Impostor.event").c_str()),
            0);
  EXPECT_EQ(event.Open("Impostor"), EINVAL);
  EXPECT_FALSE(event.is_open());
}

}  // namespace
}  // namespace trelun::platform
