#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <iterator>
#include <string>

#include "platform/tests/files/temp_folder.h"

namespace trelun::platform {
namespace {

namespace fs = std::filesystem;

class AtomicFile : public TempFolderTest {
 protected:
  size_t EntryCount() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
  }
  static fs::perms PermissionsOf(const std::string& path) {
    return fs::status(path).permissions() & fs::perms::all;
  }
};

TEST_F(AtomicFile, ANewFileIsOwnerOnlyAndAReplacedOneKeepsItsMode) {
  const std::string path = PathOf("TrelunConfig.ini");
  const std::string first("[System]\r\nLanguage=1\r\n\0tail", 27);
  ASSERT_EQ(ReplaceFileContents(path, first), 0);
  EXPECT_EQ(ReadFile(path), first);
  EXPECT_EQ(PermissionsOf(path), fs::perms::owner_read | fs::perms::owner_write);

  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
  ASSERT_EQ(ReplaceFileContents(path, "short"), 0);
  EXPECT_EQ(ReadFile(path), "short");
  EXPECT_EQ(PermissionsOf(path), fs::perms::owner_read | fs::perms::owner_write |
                                     fs::perms::group_read | fs::perms::others_read);

  ASSERT_EQ(ReplaceFileContents(PathOf("status"), "", 0640), 0);
  EXPECT_EQ(PermissionsOf(PathOf("status")), fs::perms::owner_read | fs::perms::owner_write |
                                                 fs::perms::group_read);
  EXPECT_EQ(EntryCount(), 2u) << "no temporary file is left";
}

TEST_F(AtomicFile, AFailedReplacementLeavesNothingBehind) {
  EXPECT_EQ(ReplaceFileContents(PathOf("missing/file"), "x"), ENOENT);
  // A folder cannot be replaced by a file: the rename fails after the write.
  fs::create_directory(folder_ / "taken");
  EXPECT_EQ(ReplaceFileContents(PathOf("taken"), "x"), EISDIR);
  EXPECT_TRUE(fs::is_directory(folder_ / "taken"));
  EXPECT_EQ(EntryCount(), 1u) << "no temporary file is left";
}

TEST_F(AtomicFile, ReadsWholeFilesUpToALimit) {
  const std::string path = PathOf("data");
  std::string content(20000, 'x');  // longer than one read
  content[5] = '\0';
  ASSERT_EQ(ReplaceFileContents(path, content), 0);

  std::string read = "stale";
  EXPECT_EQ(ReadWholeFile(path, &read), 0);
  EXPECT_EQ(read, content);
  EXPECT_EQ(ReadWholeFile(path, &read, content.size()), 0);
  EXPECT_EQ(read, content);
  EXPECT_EQ(ReadWholeFile(path, &read, content.size() - 1), EFBIG);
  EXPECT_EQ(ReadWholeFile(PathOf("missing"), &read), ENOENT);

  ASSERT_EQ(ReplaceFileContents(path, ""), 0);
  EXPECT_EQ(ReadWholeFile(path, &read), 0);
  EXPECT_EQ(read, "");
}

}  // namespace
}  // namespace trelun::platform
