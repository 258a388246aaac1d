/*
 * Checks the cleanup that a service runs over objects left by earlier runs. Named objects are
 * created and closed, a second lock and a subfolder are put beside them, and
 * RemoveInstanceLeftovers is called without and then with the owner's lock held. Afterwards the
 * object names must be gone, while the lock files and the subfolder remain.
 */
#include "platform/instance_leftovers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/named_event.h"
#include "platform/named_semaphore.h"
#include "platform/paths.h"
#include "platform/shared_memory.h"
#include "platform/tests/ipc/test_instance.h"

namespace trelun::platform {
namespace {

TEST(InstanceLeftovers, TheLockHolderRemovesObjectsButNoLockFile) {
  testing::TestInstance instance;
  {
    SharedMemory memory;
    NamedEvent event;
    NamedSemaphore semaphore;
    ASSERT_EQ(memory.CreateOrOpen("Global\\StorageMemFile", 4096), 0);
    ASSERT_EQ(event.CreateOrOpen("Global\\TrelunSysLogEvent", ResetMode::kAuto), 0);
    ASSERT_EQ(semaphore.CreateOrOpen("CONFIGHELPER", 1, 1), 0);
  }
  const std::string folder = InstanceObjectFolder();
  std::filesystem::create_directory(folder + "status");
  InstanceLock other;  // another service's lock, held by it
  ASSERT_EQ(other.Acquire("Global\\GreshMemoryService"), 0);
  InstanceLock owner;
  // The lock passed in is the permission to clean up, and this one is not held yet.
  EXPECT_EQ(RemoveInstanceLeftovers(owner), EPERM);
  ASSERT_EQ(owner.Acquire("Global\\TrelunSvc"), 0);

  EXPECT_EQ(RemoveInstanceLeftovers(owner), 0);
  SharedMemory memory;
  NamedEvent event;
  NamedSemaphore semaphore;
  EXPECT_EQ(memory.Open("Global\\StorageMemFile"), ENOENT);
  EXPECT_EQ(event.Open("Global\\TrelunSysLogEvent"), ENOENT);
  EXPECT_EQ(semaphore.Open("CONFIGHELPER"), ENOENT);
  EXPECT_TRUE(std::filesystem::exists(owner.path()));
  EXPECT_TRUE(std::filesystem::exists(other.path()));
  EXPECT_TRUE(std::filesystem::is_directory(folder + "status"));
  InstanceLock intruder;
  // Had the cleanup unlinked the lock file, this attempt would create and lock a new file beside
  // the holder's, and two holders would exist.
  EXPECT_EQ(intruder.Acquire("Global\\GreshMemoryService"), EWOULDBLOCK);
}

}  // namespace
}  // namespace trelun::platform
