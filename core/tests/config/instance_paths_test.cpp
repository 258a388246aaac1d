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

}  // namespace
}  // namespace trelun
