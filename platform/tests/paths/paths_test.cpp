#include "platform/paths.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>

namespace trelun::platform {
namespace {

TEST(Paths, JoinPathPutsOneSeparatorBetweenParts) {
  struct Case { const char* base; const char* part; const char* joined; };
  const Case cases[] = {
      {"/a", "b", "/a/b"},   {"/a/", "b", "/a/b"},     {"/a/", "/b", "/a/b"},
      {"/a", "//b/c", "/a/b/c"}, {"", "b", "b"},       {"/a", "", "/a/"},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinPath(c.base, c.part), c.joined) << c.base << " + " << c.part;
}

TEST(Paths, ProgramFolderFollowsTrelunHome) {
  auto dir = std::filesystem::temp_directory_path() / "trelun-paths-test";
  std::filesystem::create_directories(dir);
  setenv("TRELUN_HOME", dir.c_str(), 1);
  EXPECT_EQ(ProgramFolder(), dir.string() + "/");
  unsetenv("TRELUN_HOME");
  std::string exe_folder = ProgramFolder();
  EXPECT_EQ(exe_folder.back(), '/');
  EXPECT_TRUE(std::filesystem::exists(exe_folder));
  // Without TRELUN_HOME it is the folder of the running executable.
  const std::string exe = CurrentProgramPath();
  EXPECT_EQ(exe.rfind(exe_folder, 0), 0u) << exe;
  EXPECT_TRUE(std::filesystem::is_regular_file(exe)) << exe;
  std::filesystem::remove_all(dir);
}

TEST(Paths, InstanceKeysDifferPerFolderAndIgnoreSpelling) {
  auto a = std::filesystem::temp_directory_path() / "trelun-key-a";
  auto b = std::filesystem::temp_directory_path() / "trelun-key-b";
  std::filesystem::create_directories(a);
  std::filesystem::create_directories(b);
  EXPECT_NE(InstanceKeyOf(a), InstanceKeyOf(b));
  EXPECT_EQ(InstanceKeyOf(a), InstanceKeyOf(a.string() + "/"));
  EXPECT_EQ(InstanceKeyOf(a), InstanceKeyOf(a.string() + "/../trelun-key-a"));
  EXPECT_EQ(InstanceKeyOf(a).size(), 12u);
  std::filesystem::remove_all(a);
  std::filesystem::remove_all(b);
}

TEST(Paths, MakeFoldersCreatesParentsOwnerOnly) {
  auto root = std::filesystem::temp_directory_path() / "trelun-mkdir-test";
  std::filesystem::remove_all(root);
  std::string deep = (root / "x" / "y").string();
  ASSERT_TRUE(MakeFolders(deep));
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  auto perms = std::filesystem::status(deep).permissions();
  EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);
  EXPECT_TRUE(MakeFolders(deep));  // existing folders are fine
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace trelun::platform
