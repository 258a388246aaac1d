#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/path_inside.h"

namespace trelun::platform {
namespace {

TEST(PathInsideFolder, NoSpellingLeavesTheFolder) {
  std::string pattern = (std::filesystem::temp_directory_path() / "trelun-inside-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string folder = pattern;
  std::filesystem::create_directory(folder + "/data");
  std::filesystem::create_directory_symlink("/tmp", folder + "/link");
  struct Case {
    std::string path;
    bool inside;
  };
  const Case cases[] = {
      {folder + "/data/a.dbf", true},
      {folder + "/new/deeper/a.dbf", true},  // parts that do not exist yet
      {folder + "/data/../b.dbf", true},
      {folder + "/./data/./c.dbf", true},
      {folder + "/../x.dbf", false},
      {folder + "/data/../../x.dbf", false},
      {folder, false},  // the folder itself holds no file
      {folder + "/", false},
      {folder + "x/a.dbf", false},  // a sibling sharing the prefix
      {folder + "/link/a.dbf", false},  // a link out of the folder
      {"data/a.dbf", false},
      {"", false},
      {"/etc/passwd", false},
  };
  for (const Case& c : cases) EXPECT_EQ(PathInsideFolder(folder, c.path), c.inside) << c.path;
  EXPECT_TRUE(PathInsideFolder(folder + "/", folder + "/a"));
  EXPECT_FALSE(PathInsideFolder("", folder + "/a"));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace trelun::platform
