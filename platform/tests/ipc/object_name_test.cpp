#include "platform/object_name.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/paths.h"
#include "platform/tests/ipc/test_instance.h"

namespace trelun::platform {
namespace {

TEST(ObjectName, GlobalPrefixIsDroppedAndKindsGetTheirOwnFiles) {
  testing::TestInstance instance;
  const std::string folder = InstanceObjectFolder();
  std::string path;
  ASSERT_EQ(ObjectPath("Global\\StorageMemFile", ObjectKind::kMemory, &path), 0);
  EXPECT_EQ(path, folder + "StorageMemFile");
  ASSERT_EQ(ObjectPath("StorageMemFile", ObjectKind::kMemory, &path), 0);
  EXPECT_EQ(path, folder + "StorageMemFile");
  // A shared memory and a semaphore may share a name.
  ASSERT_EQ(ObjectPath("CONFIGHELPER", ObjectKind::kSemaphore, &path), 0);
  EXPECT_EQ(path, folder + "CONFIGHELPER.sem");
  ASSERT_EQ(ObjectPath("Global\\TrelunSysLogEvent", ObjectKind::kEvent, &path), 0);
  EXPECT_EQ(path, folder + "TrelunSysLogEvent.event");
}

TEST(ObjectName, RefusesNamesThatAreNotOneFileName) {
  testing::TestInstance instance;
  const char* refused[] = {"",       "Global\\",      "a/b",   "Global\\a\\b", "..",         "a..b",
                           ".",      "../escape",     "x.sem", "y.event",      "z.lock",     "Global\\/etc"};
  for (const char* name : refused) {
    std::string path = "untouched";
    EXPECT_EQ(ObjectPath(name, ObjectKind::kMemory, &path), EINVAL) << name;
    EXPECT_EQ(path, "untouched") << name;
  }
  std::string path;
  EXPECT_EQ(ObjectPath(std::string("a\0b", 3), ObjectKind::kMemory, &path), EINVAL);
  EXPECT_EQ(ObjectPath(std::string(300, 'n'), ObjectKind::kMemory, &path), EINVAL);
  EXPECT_EQ(ObjectPath("TrelunDataFile.dbf", ObjectKind::kMemory, &path), 0);
}

TEST(ObjectName, RefusesAnInstanceFolderOthersCanEnter) {
  testing::TestInstance instance;
  std::string folder = InstanceObjectFolder();
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  std::string path;
  EXPECT_EQ(ObjectPath("Name", ObjectKind::kMemory, &path), EACCES);
  ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
  EXPECT_EQ(ObjectPath("Name", ObjectKind::kMemory, &path), 0);
}

}  // namespace
}  // namespace trelun::platform
