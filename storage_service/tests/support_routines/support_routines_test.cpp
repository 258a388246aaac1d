#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/locks/lock_pair.h"
#include "platform/file.h"
#include "platform/tests/ipc/test_instance.h"
#include "storage_service/storage_file_io.h"
#include "storage_service/storage_thread_context.h"

namespace trelun::storage_service {
namespace {

using platform::testing::TestInstance;
namespace fs = std::filesystem;

TEST(StorageThreadContext, RecordsEveryHeldLockAndReleasesThemAtOnce) {
  StorageThreadContext context;
  std::vector<LockPair> locks(21);
  {
    std::vector<std::unique_ptr<CTrelunCriticalSectionPtr>> guards;
    for (LockPair& lock : locks) guards.push_back(std::make_unique<CTrelunCriticalSectionPtr>(lock, &context));
    // The 21st lock is recorded too, beyond the fixed slots.
    EXPECT_EQ(context.held.locks.heldLockCount, 21);
    ReleaseHeldLocks(&context);
    EXPECT_EQ(context.held.locks.heldLockCount, 0);
    // Every lock is free again: another thread can take each one.
    for (LockPair& lock : locks) {
      bool taken = false;
      std::thread([&] {
        CSessionCriticalPtr probe(lock, nullptr);
        taken = probe.Holds();
      }).join();
      EXPECT_TRUE(taken);
    }
    // The guards' ends leave nothing a second time.
  }
  EXPECT_EQ(context.held.locks.heldLockCount, 0);
  CTrelunCriticalSectionPtr unrecorded(locks[0], nullptr);
  EXPECT_TRUE(unrecorded.Holds());
}

TEST(StorageFileIo, ResultsAtTheEdges) {
  TestInstance instance;
  const std::string path = instance.home() + "/f";
  platform::File file;
  char buffer[8] = {};
  EXPECT_EQ(ReadFileBytes(file, 0, buffer, 4), -1);  // not open
  EXPECT_EQ(WriteFileBytes(file, 0, "x", 1), -1);
  EXPECT_EQ(FlushFileHandle(file), -1);
  EXPECT_EQ(GetFileHandleSize(file), 0u);

  ASSERT_EQ(file.Open(path, platform::FileAccess::kReadWrite, platform::FileCreation::kCreateNew), 0);
  EXPECT_EQ(WriteFileBytes(file, 0, "abcdef", 6), 6);
  EXPECT_EQ(FlushFileHandle(file), 0);
  EXPECT_EQ(GetFileHandleSize(file), 6u);
  EXPECT_EQ(ReadFileBytes(file, 0, buffer, 4), 4);
  EXPECT_EQ(ReadFileBytes(file, 4, buffer, 8), 2);  // short at the end
  EXPECT_EQ(std::string(buffer, 2), "ef");
  EXPECT_EQ(ReadFileBytes(file, 6, buffer, 8), 0);  // at the end
  EXPECT_EQ(ReadFileBytes(file, 60, buffer, 8), 0);
}

TEST(StorageFileIo, EnsureDirectoryPathMakesTheFoldersOfAFilePath) {
  TestInstance instance;
  const std::string home = instance.home() + "/";
  EXPECT_EQ(EnsureDirectoryPath(""), 0);
  EXPECT_EQ(EnsureDirectoryPath(home + "a/b/c/file.dbf"), 1);
  EXPECT_TRUE(fs::is_directory(home + "a/b/c"));
  EXPECT_FALSE(fs::exists(home + "a/b/c/file.dbf"));
  EXPECT_EQ(EnsureDirectoryPath(home + "a/b/c/"), 1);  // exists already
  EXPECT_EQ(EnsureDirectoryPath("relative-name"), 1);  // no folder to make
}

}  // namespace
}  // namespace trelun::storage_service
