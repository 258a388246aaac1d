// The main of every test program. Named shared memory, events, locks and
// service files live in a per-instance folder keyed by TRELUN_HOME; test
// programs run in parallel, and without a home of their own all programs of
// one build folder would share that instance and meet each other's objects.
// So a program started without TRELUN_HOME gets a fresh instance, removed
// when it ends; fixtures that need their own folder still set it themselves.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/paths.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::string home;
  std::string objects;
  const char* given = getenv("TRELUN_HOME");
  if (given == nullptr || given[0] == '\0') {
    std::string pattern = (std::filesystem::temp_directory_path() / "trelun-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) {
      home = pattern;
      setenv("TRELUN_HOME", home.c_str(), 1);
      objects = trelun::platform::InstanceObjectFolder();
    }
  }
  const int result = RUN_ALL_TESTS();
  std::error_code error;
  if (!objects.empty()) std::filesystem::remove_all(objects, error);
  if (!home.empty()) std::filesystem::remove_all(home, error);
  return result;
}
