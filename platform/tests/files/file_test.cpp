#include "platform/file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "platform/exact_transfer.h"
#include "platform/tests/files/temp_folder.h"

namespace trelun::platform {
namespace {

namespace fs = std::filesystem;

class FileTest : public TempFolderTest {};

TEST_F(FileTest, OpensByCreationRuleOwnerOnly) {
  File file;
  EXPECT_EQ(file.Open(PathOf("data.dbf"), FileAccess::kReadWrite), ENOENT);
  // Asking to create through read-only access is refused before anything is made: the kCreateNew
  // open that follows would otherwise fail with EEXIST.
  EXPECT_EQ(file.Open(PathOf("data.dbf"), FileAccess::kReadOnly, FileCreation::kCreateIfMissing), EINVAL);
  ASSERT_EQ(file.Open(PathOf("data.dbf"), FileAccess::kReadWrite, FileCreation::kCreateNew), 0);
  EXPECT_TRUE(file.is_open());
  EXPECT_EQ(file.path(), PathOf("data.dbf"));
  EXPECT_EQ(fs::status(PathOf("data.dbf")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(file.WriteAt(0, "abc", 3), 0);

  File second;
  EXPECT_EQ(second.Open(PathOf("data.dbf"), FileAccess::kReadWrite, FileCreation::kCreateNew), EEXIST);
  ASSERT_EQ(second.Open(PathOf("data.dbf"), FileAccess::kReadWrite, FileCreation::kCreateIfMissing), 0);
  uint64_t size = 0;
  ASSERT_EQ(second.ReadSize(&size), 0);
  EXPECT_EQ(size, 3u);  // an existing file keeps its content

  file.Close();
  EXPECT_FALSE(file.is_open());
  char byte;
  // After Close the object stays usable as a value, and these calls answer EBADF.
  EXPECT_EQ(file.ReadAt(0, &byte, 1), EBADF);
  EXPECT_EQ(file.WriteAt(0, "x", 1), EBADF);
  EXPECT_EQ(file.SyncData(), EBADF);
  EXPECT_EQ(file.SetSize(1), EBADF);
}

TEST_F(FileTest, ReadsAndWritesExactBytesAtPositions) {
  File file;
  ASSERT_EQ(file.Open(PathOf("blocks"), FileAccess::kReadWrite, FileCreation::kCreateNew), 0);
  const std::string block(16384, 'q');
  // Writing far past the end of an empty file leaves a hole before the block. The size becomes
  // 1048576 + 16384 = 1064960 bytes, and the later write at 10 does not change it.
  ASSERT_EQ(file.WriteAt(1 << 20, block.data(), block.size()), 0);
  ASSERT_EQ(file.WriteAt(10, "head", 4), 0);
  ASSERT_EQ(file.SyncData(), 0);
  uint64_t size = 0;
  ASSERT_EQ(file.ReadSize(&size), 0);
  EXPECT_EQ(size, (1u << 20) + block.size());

  std::string back(block.size(), '\0');
  ASSERT_EQ(file.ReadAt(1 << 20, back.data(), back.size()), 0);
  EXPECT_EQ(back, block);
  char hole[16];
  ASSERT_EQ(file.ReadAt(0, hole, sizeof hole), 0);
  // Bytes 0 to 9 and 14 to 15 were never written and read as zeros around the four bytes at 10.
  EXPECT_EQ(std::string(hole, 16), std::string(10, '\0') + "head" + std::string(2, '\0'));

  // The end of the file before the last byte asked for is an error, not a short read.
  EXPECT_EQ(file.ReadAt(size - 1, back.data(), 2), ENODATA);
  // A request for no bytes succeeds even at the end of the file, as no byte is missing.
  EXPECT_EQ(file.ReadAt(size, back.data(), 0), 0);
  // The end position would be 2^64 - 2 + 2, which wraps to 0 in 64 bits, so the range has to be
  // refused before any transfer.
  EXPECT_EQ(file.WriteAt(std::numeric_limits<uint64_t>::max() - 1, "ab", 2), EOVERFLOW);

  ASSERT_EQ(file.SetSize(20), 0);
  ASSERT_EQ(file.ReadSize(&size), 0);
  EXPECT_EQ(size, 20u);
  // Growing the file again fills the new part with zeros; bytes 96 to 99 lie in it.
  ASSERT_EQ(file.SetSize(100), 0);
  ASSERT_EQ(file.ReadAt(96, hole, 4), 0);
  EXPECT_EQ(std::string(hole, 4), std::string(4, '\0'));
}

TEST_F(FileTest, ReportsTheErrorOfACallThatKeepsFailing) {
  File file;
  ASSERT_EQ(file.Open(PathOf("ro"), FileAccess::kReadWrite, FileCreation::kCreateNew), 0);
  // Opening an object that is already open replaces its descriptor: the write below fails because
  // the new one is read-only.
  ASSERT_EQ(file.Open(PathOf("ro"), FileAccess::kReadOnly), 0);
  EXPECT_EQ(file.WriteAt(0, "x", 1), EBADF);

  File folder;
  // A folder can be opened for reading; the error comes only with the read itself.
  ASSERT_EQ(folder.Open(folder_.string(), FileAccess::kReadOnly), 0);
  char byte;
  EXPECT_EQ(folder.ReadAt(0, &byte, 1), EISDIR);
}

// A write that crosses the process's file size limit stores the part that
// fits and then reports EFBIG: the caller learns that the write did not
// happen whole.
TEST_F(FileTest, AWriteCutShortByTheFileSizeLimitFailsWithItsError) {
  const std::string path = PathOf("limited");
  pid_t child = fork();
  if (child == 0) {
    // The default action of SIGXFSZ ends the process. With the signal ignored, the write call
    // returns EFBIG instead.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
    File file;
    if (file.Open(path, FileAccess::kReadWrite, FileCreation::kCreateNew) != 0) _exit(11);
    std::vector<char> data(10000, 'w');
    // The exit code names the step that failed: 10 for the limit, 11 for the open, 12 for a wrong
    // write result. _exit keeps the child from running the exit handlers and flushing the output
    // buffers it copied from the test process.
    _exit(file.WriteAt(0, data.data(), data.size()) == EFBIG ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Of the 10000 bytes asked for, the 4096 below the limit are in the file.
  EXPECT_EQ(fs::file_size(path), 4096u);
}

// A scripted positional call: each step moves some bytes or fails with an
// errno value.
struct Step {
  ssize_t moved;  // >= 0 bytes moved (capped by the request), -1 failure
  int error;
};
// Scripted reads and advances this state, so a test sets the script, puts next_step back to 0 and
// clears offsets_seen before it calls TransferExact.
std::vector<Step> script;
size_t next_step = 0;
std::vector<size_t> offsets_seen;

// Stands in for the positional read or write and records the offset of each call. When the script
// has run out, a call moves all that is asked for, so a case may list only its failures: four
// EINTR steps are followed by a fifth call that moves the 100 bytes.
ssize_t Scripted(int, void*, size_t size, off_t offset) {
  offsets_seen.push_back(static_cast<size_t>(offset));
  Step step = next_step < script.size() ? script[next_step++] : Step{static_cast<ssize_t>(size), 0};
  if (step.moved < 0) {
    errno = step.error;
    return -1;
  }
  return std::min(step.moved, static_cast<ssize_t>(size));
}

TEST(ExactTransfer, ResumesShortAndInterruptedCallsAndGivesUpAfterThreeFailures) {
  struct Case {
    const char* what;
    TransferDirection direction;
    std::vector<Step> steps;
    int result;
    size_t calls;
  };
  // The failure limit counts failures in a row. In the row where progress resets the count, two
  // failures, 10 bytes, two more failures and 90 bytes make six calls and succeed, though four
  // calls failed. A call that moves nothing counts as a failure for a write but means the end of
  // the file for a read.
  const Case cases[] = {
      {"one call", TransferDirection::kWrite, {{100, 0}}, 0, 1},
      {"short transfers go on", TransferDirection::kWrite, {{30, 0}, {30, 0}, {40, 0}}, 0, 3},
      {"EINTR is no attempt", TransferDirection::kRead, {{-1, EINTR}, {-1, EINTR}, {-1, EINTR}, {-1, EINTR}}, 0, 5},
      {"two failures, then done", TransferDirection::kWrite, {{-1, EIO}, {-1, EAGAIN}, {100, 0}}, 0, 3},
      {"three failures", TransferDirection::kWrite, {{-1, EIO}, {-1, EIO}, {-1, ENOSPC}}, ENOSPC, 3},
      {"progress resets the count", TransferDirection::kWrite,
       {{-1, EIO}, {-1, EIO}, {10, 0}, {-1, EIO}, {-1, EIO}, {90, 0}}, 0, 6},
      {"a write that moves nothing", TransferDirection::kWrite, {{0, 0}, {0, 0}, {0, 0}}, EIO, 3},
      {"a read at the end of the file", TransferDirection::kRead, {{60, 0}, {0, 0}}, ENODATA, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script = c.steps;
    next_step = 0;
    offsets_seen.clear();
    char buffer[100] = {};
    // The descriptor can be -1 because Scripted ignores it; 1000 is the file position of the first
    // byte.
    EXPECT_EQ(TransferExact(-1, buffer, sizeof buffer, 1000, c.direction, Scripted), c.result);
    EXPECT_EQ(offsets_seen.size(), c.calls);
  }
  // Each call continues at the position where the bytes before it ended.
  script = {{30, 0}, {-1, EINTR}, {30, 0}, {40, 0}};
  next_step = 0;
  offsets_seen.clear();
  char buffer[100];
  ASSERT_EQ(TransferExact(-1, buffer, sizeof buffer, 1000, TransferDirection::kRead, Scripted), 0);
  // The first 30 bytes move the position to 1030, the interrupted call is repeated there, and 30
  // more bytes lead to 1060 for the last 40.
  EXPECT_EQ(offsets_seen, (std::vector<size_t>{1000, 1030, 1030, 1060}));
}

}  // namespace
}  // namespace trelun::platform
