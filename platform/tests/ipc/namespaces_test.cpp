// Two instance folders give two namespaces of named objects.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/instance_lock.h"
#include "platform/named_event.h"
#include "platform/paths.h"
#include "platform/shared_memory.h"
#include "platform/tests/ipc/test_instance.h"

namespace trelun::platform {
namespace {

TEST(InstanceNamespaces, ObjectsOfOneInstanceAreInvisibleToAnother) {
  testing::TestInstance first;
  testing::TestInstance second;

  first.Enter();
  const std::string first_folder = InstanceObjectFolder();
  SharedMemory first_memory;
  NamedEvent first_event;
  InstanceLock first_lock;
  ASSERT_EQ(first_memory.CreateOrOpen("Global\\StorageMemFile", 4096), 0);
  static_cast<char*>(first_memory.data())[0] = '1';
  ASSERT_EQ(first_event.CreateOrOpen("Global\\TrelunSysStorageEvent", ResetMode::kAuto, true), 0);
  ASSERT_EQ(first_lock.Acquire("Global\\TrelunSvc"), 0);

  second.Enter();
  EXPECT_NE(InstanceObjectFolder(), first_folder);
  SharedMemory memory;
  NamedEvent event;
  InstanceLock lock;
  EXPECT_EQ(memory.Open("Global\\StorageMemFile"), ENOENT);
  EXPECT_EQ(event.Open("Global\\TrelunSysStorageEvent"), ENOENT);
  EXPECT_EQ(lock.Acquire("Global\\TrelunSvc"), 0);  // its own single-instance lock
  bool created = false;
  ASSERT_EQ(memory.CreateOrOpen("Global\\StorageMemFile", 4096, &created), 0);
  EXPECT_TRUE(created);
  EXPECT_EQ(static_cast<char*>(memory.data())[0], 0);

  // A process started for the first instance meets the first one's objects.
  pid_t child = testing::StartChild([&] {
    first.Enter();
    SharedMemory seen;
    NamedEvent signaled;
    if (seen.Open("Global\\StorageMemFile") != 0 || signaled.Open("Global\\TrelunSysStorageEvent") != 0) return 1;
    return static_cast<char*>(seen.data())[0] == '1' && signaled.Wait(0) ? 0 : 2;
  });
  EXPECT_EQ(testing::WaitChild(child), 0);
}

}  // namespace
}  // namespace trelun::platform
