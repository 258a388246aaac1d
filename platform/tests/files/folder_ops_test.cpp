/*
 * Checks the folder and path calls, the random byte source and the reading of lines from standard
 * input. The folder tests work in a temporary folder and compare the returned errno values,
 * building on what the steps before them created or removed. The input test swaps the process's
 * standard input for a pipe through PipedInput, whose destructor puts the old one back.
 */
#include "platform/folder_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/guid.h"
#include "platform/terminal_input.h"
#include "platform/tests/files/temp_folder.h"

namespace trelun::platform {
namespace {

namespace fs = std::filesystem;

using FolderOps = TempFolderTest;

TEST_F(FolderOps, OneLevelAtATimeAndOwnerOnly) {
  const std::string a = PathOf("a");
  // The parent is not created on the way, so a missing one gives ENOENT.
  EXPECT_EQ(MakeFolder(PathOf("a/b")), ENOENT);
  ASSERT_EQ(MakeFolder(a), 0);
  EXPECT_EQ(MakeFolder(a), EEXIST);
  struct stat info;
  ASSERT_EQ(stat(a.c_str(), &info), 0);
  // The mask keeps the set-id and sticky bits too, so the check also fails if one of those is set.
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_EQ(SyncFolder(a), 0);

  std::ofstream(PathOf("a/f")) << "x";
  EXPECT_EQ(RemoveFolder(a), ENOTEMPTY);
  EXPECT_EQ(RemoveFile(a), EISDIR);
  EXPECT_EQ(RemoveFile(PathOf("a/f")), 0);
  EXPECT_EQ(RemoveFile(PathOf("a/f")), ENOENT);
  EXPECT_EQ(RemoveFolder(a), 0);
  EXPECT_FALSE(PathExists(a));
  EXPECT_EQ(SyncFolder(a), ENOENT);
}

TEST_F(FolderOps, RealPathsAndDanglingLinks) {
  ASSERT_EQ(MakeFolder(PathOf("real")), 0);
  fs::create_symlink(folder_ / "real", folder_ / "link");
  std::string real;
  // The path goes through the link to real, back up to the temporary folder and through the link
  // again, so the result names real itself.
  ASSERT_EQ(RealPathOf(PathOf("link/../link/."), &real), 0);
  EXPECT_EQ(real, fs::canonical(folder_ / "real").string());
  EXPECT_EQ(RealPathOf(PathOf("missing"), &real), ENOENT);

  fs::create_symlink(folder_ / "nowhere", folder_ / "dangling");
  // The link counts as existing by its own name, although its target is missing.
  EXPECT_TRUE(PathExists(PathOf("dangling")));
  EXPECT_FALSE(PathExists(PathOf("nowhere")));
}

TEST(RandomBytes, FillsAnyLength) {
  uint8_t a[300] = {};
  uint8_t b[300] = {};
  ASSERT_TRUE(FillRandomBytes(a, sizeof a));
  ASSERT_TRUE(FillRandomBytes(b, sizeof b));
  // Two independent fills of 300 bytes are equal with a chance too small to matter, so equality
  // means the buffers were not filled at random.
  EXPECT_NE(std::string(reinterpret_cast<char*>(a), sizeof a), std::string(reinterpret_cast<char*>(b), sizeof b));
  EXPECT_TRUE(FillRandomBytes(nullptr, 0));
}

// Standard input replaced by a pipe holding `text` for one test.
class PipedInput {
 public:
  explicit PipedInput(const std::string& text) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // Nothing reads the pipe yet, so the text must fit in the pipe's buffer or this write would
    // block for good.
    EXPECT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // With the last write end closed, a reader gets the end of input after the text instead of
    // waiting for more.
    close(fds[1]);
    // The old standard input has to be duplicated before dup2 replaces it, or the destructor would
    // have nothing to restore.
    saved_ = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
  }
  ~PipedInput() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

TEST(TerminalInput, LinesWithoutTheirEndsAndTheEndOfInput) {
  // The text holds a line ended by CR LF, one ended by LF, an empty line and a last line with no
  // end.
  PipedInput input("first\r\nsecond\n\nlast");
  std::string line;
  // Not a terminal: hiding is skipped, the line is read all the same.
  ASSERT_EQ(ReadTerminalLine(true, &line), 0);
  EXPECT_EQ(line, "first");
  ASSERT_EQ(ReadTerminalLine(false, &line), 0);
  EXPECT_EQ(line, "second");
  ASSERT_EQ(ReadTerminalLine(false, &line), 0);
  EXPECT_EQ(line, "");
  ASSERT_EQ(ReadTerminalLine(false, &line), 0);
  EXPECT_EQ(line, "last");
  // The unended last line was still delivered as a line; ENODATA comes only when no text is left.
  EXPECT_EQ(ReadTerminalLine(false, &line), ENODATA);
  EXPECT_FALSE(CanAskOnTerminal());
}

}  // namespace
}  // namespace trelun::platform
