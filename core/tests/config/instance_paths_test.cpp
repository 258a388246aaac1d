#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/config/config_access.h"
#include "platform/tests/ipc/test_instance.h"

namespace trelun {
namespace {

namespace fs = std::filesystem;
using platform::testing::TestInstance;

// The configuration file and the default MySQL socket belong to the
// instance: two instances of one machine never share them, and the socket
// never takes the place of a real MySQL server's.
TEST(InstancePaths, ConfigFileAndDefaultSocketLiveInTheInstanceFolder) {
  TestInstance first;
  TestInstance second;
  for (const TestInstance* instance : {&first, &second}) {
    instance->Enter();
    const fs::path home = fs::path(instance->home());
    EXPECT_EQ(fs::path(ConfigFilePath()), home / "TrelunConfig.ini");
    const fs::path socket(DefaultMySqlSocketPath());
    EXPECT_EQ(socket.parent_path(), home) << socket;
    EXPECT_EQ(socket.filename(), "mysql.sock");
  }
}

// The system file the settings name, as the persistence service opens it
// and as a tool checks for it.
TEST(InstancePaths, SystemFilePathFollowsTheSettings) {
  TestInstance instance;
  instance.Enter();
  const std::string home = fs::path(instance.home()).string();
  const std::string data = home + (home.ends_with('/') ? "" : "/");
  const struct Case {
    const char* file;
    const char* database_path;
    std::string expected;
  } cases[] = {
      {"", "", data + "Data/Trelun/System.dbf"},
      {"Other.dbf", "", data + "Data/Trelun/Other.dbf"},
      {"", "/srv/db", "/srv/db/System.dbf"},
      {"Other.dbf", "db/", data + "db/Other.dbf"},
      {"/abs/Sys.dbf", "/srv/db/", "/abs/Sys.dbf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " in " + c.database_path);
    EXPECT_EQ(SystemFilePathOf(c.file, c.database_path), c.expected);
  }
}

}  // namespace
}  // namespace trelun
