/*
 * Checks named semaphores: the count and its limits, exclusion and waking between processes, and
 * the recovery of a unit whose holder died. Children open the semaphore by name and return a code
 * for the step that failed, with 0 for success. The last test orders the two processes with a
 * pipe, so that the holder surely has the unit before the parent tries to take it.
 */
#include "platform/named_semaphore.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/shared_memory.h"
#include "platform/tests/ipc/test_instance.h"

namespace trelun::platform {
namespace {

using testing::StartChild;
using testing::WaitChild;

TEST(NamedSemaphore, CountsBetweenZeroAndItsMaximum) {
  testing::TestInstance instance;
  NamedSemaphore semaphore;
  bool created = false;
  ASSERT_EQ(semaphore.CreateOrOpen("Global\\Units", 2, 3, &created), 0);
  EXPECT_TRUE(created);
  EXPECT_EQ(semaphore.Acquire(0), AcquireResult::kAcquired);
  EXPECT_EQ(semaphore.Acquire(0), AcquireResult::kAcquired);
  EXPECT_EQ(semaphore.Acquire(20), AcquireResult::kTimedOut);
  // Four units exceed the maximum of 3 even with the count at 0, so the whole release is refused
  // and no part of it is applied.
  EXPECT_EQ(semaphore.Release(4), EOVERFLOW);
  EXPECT_EQ(semaphore.Available(), 0u);  // a refused release changes nothing
  // The count goes from 0 to 3 although only two units were taken: a release is limited by the
  // maximum, not by what the caller acquired.
  EXPECT_EQ(semaphore.Release(3), 0);
  EXPECT_EQ(semaphore.Release(), EOVERFLOW);
  EXPECT_EQ(semaphore.Release(0), EINVAL);

  NamedSemaphore other;  // an existing semaphore keeps its own counts
  // The name without the "Global\\" prefix reaches the same semaphore, and the counts 0 and 1
  // given here are ignored.
  ASSERT_EQ(other.CreateOrOpen("Units", 0, 1, &created), 0);
  EXPECT_FALSE(created);
  EXPECT_EQ(other.Available(), 3u);
}

TEST(NamedSemaphore, ReportsErrors) {
  testing::TestInstance instance;
  NamedSemaphore semaphore;
  EXPECT_EQ(semaphore.Open("Missing"), ENOENT);
  // The initial count may not exceed the maximum, and the maximum may not be 0.
  EXPECT_EQ(semaphore.CreateOrOpen("Bad", 2, 1), EINVAL);
  EXPECT_EQ(semaphore.CreateOrOpen("Bad", 0, 0), EINVAL);
  EXPECT_EQ(semaphore.CreateOrOpen("a\\b", 1, 1), EINVAL);
  EXPECT_EQ(semaphore.Release(), EBADF);
  EXPECT_EQ(semaphore.Acquire(0), AcquireResult::kTimedOut);
}

// Processes increment a shared counter with plain loads and stores; only the
// semaphore keeps increments from being lost.
TEST(NamedSemaphore, ExcludesOtherProcessesAsALock) {
  testing::TestInstance instance;
  NamedSemaphore lock;
  SharedMemory counter;
  ASSERT_EQ(lock.CreateOrOpen("CONFIGHELPER", 1, 1), 0);
  // The semaphore and the memory region can share a name, as the kinds do not collide. The final
  // sum relies on a new region starting with zeros.
  ASSERT_EQ(counter.CreateOrOpen("CONFIGHELPER", 0x4000), 0);
  constexpr int kProcesses = 4;
  constexpr int kRounds = 2000;
  pid_t children[kProcesses];
  for (pid_t& child : children) {
    child = StartChild([] {
      NamedSemaphore child_lock;
      SharedMemory memory;
      if (child_lock.Open("CONFIGHELPER") != 0 || memory.Open("CONFIGHELPER") != 0) return 1;
      volatile int* value = static_cast<volatile int*>(memory.data());
      for (int i = 0; i < kRounds; ++i) {
        if (child_lock.Acquire(10000) != AcquireResult::kAcquired) return 2;
        int seen = *value;
        // Giving up the processor between the load and the store, once in 64 rounds, makes a lost
        // increment likely if the lock does not exclude.
        if (i % 64 == 0) sched_yield();
        *value = seen + 1;
        if (child_lock.Release() != 0) return 3;
      }
      return 0;
    });
  }
  for (pid_t child : children) EXPECT_EQ(WaitChild(child), 0);
  // With nothing lost the counter is 4 * 2000 = 8000.
  EXPECT_EQ(*static_cast<int*>(counter.data()), kProcesses * kRounds);
}

TEST(NamedSemaphore, ReleaseWakesAWaiterInAnotherProcess) {
  testing::TestInstance instance;
  NamedSemaphore semaphore;
  ASSERT_EQ(semaphore.CreateOrOpen("Gate", 0, 1), 0);
  pid_t child = StartChild([] {
    NamedSemaphore gate;
    if (gate.Open("Gate") != 0) return 1;
    return gate.Acquire(10000) == AcquireResult::kAcquired ? 0 : 2;
  });
  // Gives the child time to fall asleep in Acquire. If it is late, the released unit waits for it
  // and the test passes as well.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(semaphore.Release(), 0);
  EXPECT_EQ(WaitChild(child), 0);
  // The child took the unit and ended without releasing it, and the count does not go back up by
  // itself.
  EXPECT_EQ(semaphore.Available(), 0u);
}

TEST(NamedSemaphore, AUnitHeldByADeadProcessIsTakenOverAsAbandoned) {
  testing::TestInstance instance;
  NamedSemaphore lock;
  ASSERT_EQ(lock.CreateOrOpen("Global\\Lock", 1, 1), 0);
  // The child writes a byte here once it holds the unit; a fixed sleep could not guarantee that
  // order.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = StartChild([&] {
    NamedSemaphore child_lock;
    if (child_lock.Open("Global\\Lock") != 0 || child_lock.Acquire(0) != AcquireResult::kAcquired) return 1;
    char byte = 1;
    if (write(ready[1], &byte, 1) != 1) return 2;
    pause();
    return 0;
  });
  // With the parent's write end closed, a child that fails early makes the read below return 0
  // instead of blocking for good.
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  EXPECT_EQ(lock.Acquire(30), AcquireResult::kTimedOut);  // a live holder keeps it

  // A waiter that sleeps while the holder dies notices within its check period.
  std::thread waiter([&] { EXPECT_EQ(lock.Acquire(10000), AcquireResult::kAbandoned); });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  kill(holder, SIGKILL);
  EXPECT_EQ(WaitChild(holder), 128 + SIGKILL);
  waiter.join();

  // kAbandoned also hands over the unit, so the new holder has to release it; the next Acquire is
  // then an ordinary one.
  EXPECT_EQ(lock.Release(), 0);
  EXPECT_EQ(lock.Acquire(0), AcquireResult::kAcquired);
}

}  // namespace
}  // namespace trelun::platform
