#include "platform/folder_tree_removal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/tests/files/temp_folder.h"

namespace trelun::platform {
namespace {

namespace fs = std::filesystem;

class FolderTreeRemovalTest : public TempFolderTest {};

// Links inside the tree go with it, as names: what they point at, outside
// the tree, is left whole, whether a folder, a file or nothing.
TEST_F(FolderTreeRemovalTest, RemovesEverythingAndNeverFollowsALink) {
  const fs::path tree = folder_ / "tree";
  const fs::path outside = folder_ / "outside";
  fs::create_directories(tree / "a" / "b" / "c");
  fs::create_directories(outside / "kept");
  std::ofstream(outside / "kept" / "data") << "keep me";
  std::ofstream(outside / "file") << "keep me too";
  std::ofstream(tree / "top") << "x";
  std::ofstream(tree / "a" / "b" / "c" / "deep") << "y";
  fs::create_directory_symlink(outside, tree / "to-outside");
  fs::create_directory_symlink(outside / "kept", tree / "a" / "to-kept");
  fs::create_symlink(outside / "file", tree / "a" / "b" / "to-file");
  fs::create_symlink(folder_ / "nothing", tree / "dangling");
  fs::create_directory_symlink("..", tree / "a" / "up");

  std::string failed = "stale";
  ASSERT_EQ(RemoveFolderTree(tree.string() + "/", &failed), 0) << failed;
  EXPECT_TRUE(failed.empty());
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(ReadFile((outside / "kept" / "data").string()), "keep me");
  EXPECT_EQ(ReadFile((outside / "file").string()), "keep me too");
}

TEST_F(FolderTreeRemovalTest, RefusesWhatIsNotAFolderAndNamesIt) {
  std::ofstream(folder_ / "plain") << "x";
  fs::create_directory(folder_ / "real");
  fs::create_directory_symlink(folder_ / "real", folder_ / "link");
  const struct Case {
    const char* name;
    int error;
  } cases[] = {
      {"missing", ENOENT},
      {"plain", ENOTDIR},
      // The folder itself given as a link: the caller resolves it first.
      {"link", ENOTDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string failed;
    EXPECT_EQ(RemoveFolderTree(PathOf(c.name), &failed), c.error);
    EXPECT_EQ(failed, PathOf(c.name));
  }
  EXPECT_TRUE(fs::is_directory(folder_ / "real"));
  EXPECT_TRUE(fs::exists(folder_ / "plain"));
}

// A tree deeper than the bound stops at the bound and says where; the rest
// stays in place.
TEST_F(FolderTreeRemovalTest, ATooDeepTreeStopsWhereTheBoundIs) {
  fs::path deepest = folder_ / "tree";
  for (int level = 0; level <= kMaxFolderDepth; ++level) deepest /= "d";
  fs::create_directories(deepest);
  std::string failed;
  EXPECT_EQ(RemoveFolderTree((folder_ / "tree").string(), &failed), ELOOP);
  EXPECT_EQ(failed, deepest.string());
  EXPECT_TRUE(fs::is_directory(deepest));
}

}  // namespace
}  // namespace trelun::platform
