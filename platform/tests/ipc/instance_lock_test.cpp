/*
 * Checks that a lock excludes other holders, in another process and in the same one, and when it
 * becomes free: by the holder's death, by Release, or by a new Acquire on the same object.
 */
#include "platform/instance_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/paths.h"
#include "platform/tests/ipc/test_instance.h"

namespace trelun::platform {
namespace {

using testing::WaitChild;

TEST(InstanceLock, ALiveHolderKeepsItAndTheKernelDropsItWhenTheHolderIsKilled) {
  testing::TestInstance instance;
  pid_t holder = testing::StartHoldingChild([] {
    // Static storage keeps the lock after the lambda returns; a local object would be destroyed
    // there while the child lives on.
    static InstanceLock held;
    return held.Acquire("Global\\TrelunSvc") == 0;
  });
  ASSERT_GT(holder, 0);
  InstanceLock lock;
  EXPECT_EQ(lock.Acquire("Global\\TrelunSvc"), EWOULDBLOCK);
  EXPECT_FALSE(lock.held());
  ASSERT_EQ(kill(holder, SIGKILL), 0);
  // Waiting for the child's end comes before the next attempt, because kill only sends the signal
  // and the lock may still be held when it returns.
  EXPECT_EQ(WaitChild(holder), 128 + SIGKILL);
  EXPECT_EQ(lock.Acquire("Global\\TrelunSvc"), 0);
  EXPECT_TRUE(lock.held());
  // The "Global\\" prefix does not appear in the file name.
  EXPECT_EQ(lock.path(), InstanceObjectFolder() + "TrelunSvc.lock");
  struct stat st;
  ASSERT_EQ(stat(lock.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(InstanceLock, ExcludesASecondHolderInTheSameProcessUntilReleased) {
  testing::TestInstance instance;
  std::string path = instance.home() + "/server.lock";
  InstanceLock first;
  InstanceLock second;
  ASSERT_EQ(first.AcquireFile(path), 0);
  EXPECT_EQ(second.AcquireFile(path), EWOULDBLOCK);
  InstanceLock moved = std::move(first);
  EXPECT_FALSE(first.held());
  EXPECT_EQ(second.AcquireFile(path), EWOULDBLOCK);  // the moved-to object holds it
  moved.Release();
  EXPECT_EQ(second.AcquireFile(path), 0);
  EXPECT_EQ(second.Acquire("bad/name"), EINVAL);
  EXPECT_FALSE(second.held());  // a new Acquire gives up the old lock first
}

}  // namespace
}  // namespace trelun::platform
