// The command slot as the server posts to it, and the file-table lock a
// running file command holds against the automatic extension.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "core/common/result_codes.h"
#include "formats/data_file_types.h"
#include "formats/layout_field.h"
#include "formats/system_file_flags.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_file_records.h"
#include "formats/system_file_walk.h"
#include "formats/tests/support/test_objects.h"
#include "formats/tests/system_file/system_image_fixture.h"
#include "platform/clock.h"
#include "server/system/data_file_registry_commands.h"
#include "server/system/send_storage_command.h"

namespace trelun::testing {
namespace {

using formats::testing::TestInstance;
using formats::testing::TestStatusBlock;

// Answers the next job in the slot as the persistence service would.
std::thread AnswerNextJob(const formats::StatusBlockView& block, uint8_t result, bool checkpoint) {
  return std::thread([block, result, checkpoint] {
    for (int i = 0; i < 5000 && formats::PendingSlotJob(block) == 0; ++i) platform::SleepMs(1);
    if (checkpoint) {
      formats::MarkSlotCheckpoint(block);
      platform::SleepMs(5);
    }
    formats::CompleteSlotJob(block, result);
  });
}

class SendStorageCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { block_.Create(); }
  TestInstance instance_;
  TestStatusBlock block_;
  LockPair lock_;
};

TEST_F(SendStorageCommandTest, ResultsMapToCodes) {
  struct Case {
    uint8_t result;
    int32_t expected;
  } cases[] = {{0, kOk}, {10, kTooManyBackupThreads}, {11, kBackupThreadStartFailed}, {7, kFailed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    std::thread peer = AnswerNextJob(block_.view, c.result, false);
    StorageCommandRequest request;
    request.command = 18;
    request.limit_ms = 5000;
    EXPECT_EQ(SendStorageCommand(block_.view, lock_, request), c.expected);
    peer.join();
    EXPECT_EQ(block_.view.SlotCommand(), 0);
  }
}

TEST_F(SendStorageCommandTest, TransactionsAreReleasedOnceWithOrWithoutACheckpoint) {
  for (bool checkpoint : {true, false}) {
    SCOPED_TRACE(checkpoint);
    std::thread peer = AnswerNextJob(block_.view, 0, checkpoint);
    int releases = 0;
    StorageCommandRequest request;
    request.command = 10;
    request.limit_ms = 5000;
    request.release_transactions = [&] { ++releases; };
    EXPECT_EQ(SendStorageCommand(block_.view, lock_, request), kOk);
    peer.join();
    EXPECT_EQ(releases, 1);
  }
}

TEST_F(SendStorageCommandTest, AGoneOrSilentServiceEndsTheWait) {
  StorageCommandRequest request;
  request.command = 18;
  request.limit_ms = 50;
  int releases = 0;
  request.release_transactions = [&] { ++releases; };
  EXPECT_EQ(SendStorageCommand(block_.view, lock_, request), kServiceWaitTimedOut);
  EXPECT_EQ(releases, 1);
  formats::ResetSlotAtAttach(block_.view);
  request.storage_running = [] { return false; };
  request.limit_ms = 60000;
  EXPECT_EQ(SendStorageCommand(block_.view, lock_, request), kServiceNotRunning);
  EXPECT_EQ(releases, 2);
}

// A port whose persistence service answers every file command, after a
// hook has run while the command is posted.
class AnsweringPort : public StorageCommandPort {
 public:
  explicit AnsweringPort(const SystemFileImage& image) : image_(image) {}
  void Signal() override {
    if (while_posted) while_posted();
    KindBlockWalk walk(image_, system_kind::kFiles);
    SystemBlockRef block;
    while (walk.Next(&block) == kOk && block.data != nullptr) {
      BlockRecords records(block.data);
      for (int32_t i = 0; i < records.count(); ++i) PostFileCommand(records.At(i), 0);
    }
    PublishHeaderFlag(image_.header(), HeaderFlag::kStorageCommand, storage_command::kDone);
  }
  uint64_t NowMs() override { return platform::MonotonicMs(); }
  void Sleep(uint32_t ms) override { platform::SleepMs(ms); }
  std::function<void()> while_posted;

 private:
  const SystemFileImage& image_;
};

TEST(FileTableLock, TheAutomaticExtensionGivesUpAtOnceWhileACommandRuns) {
  TestInstance instance;
  SystemImage file(4);
  ASSERT_EQ(WriteDatabasePath(file.image(), instance.home() + "/db/", 1), kOk);
  LockPair lock;
  SystemBlocks blocks(lock);
  ASSERT_EQ(blocks.Reset(&file.image()), kOk);
  DataFileRegistry files;
  AnsweringPort port(file.image());
  LockPair file_table;
  DataFileCommands commands(blocks, files, file_table, port, {instance.home(), nullptr});

  std::atomic<int32_t> tried{1};
  port.while_posted = [&] {
    std::thread other([&] { tried = commands.TryAlterQuoltFileSize(1, 2, 8 << 20); });
    other.join();
  };
  ASSERT_EQ(commands.AddQuoltFile(1, "a.dbf", "A", 2, 4 << 20, 0), kOk);
  EXPECT_EQ(tried.load(), kFileTableBusy);
  // Once the command is over the extension runs.
  port.while_posted = nullptr;
  EXPECT_EQ(commands.TryAlterQuoltFileSize(1, 2, 8 << 20), kOk);
  EXPECT_EQ(files.entry(2)->file_size, 8 << 20);
}

TEST(FileCommandTypes, CachedTableAndIndexFilesAreAdded) {
  TestInstance instance;
  SystemImage file(4);
  ASSERT_EQ(WriteDatabasePath(file.image(), instance.home() + "/db/", 1), kOk);
  LockPair lock;
  SystemBlocks blocks(lock);
  ASSERT_EQ(blocks.Reset(&file.image()), kOk);
  DataFileRegistry files;
  AnsweringPort port(file.image());
  LockPair file_table;
  DataFileCommands commands(blocks, files, file_table, port, {instance.home(), nullptr});
  const auto table_file = static_cast<uint8_t>(formats::DataFileType::kCachedTableDataFile);
  const auto index_file = static_cast<uint8_t>(formats::DataFileType::kCachedIndexFile);
  ASSERT_EQ(commands.AddQuoltFile(1, "t.dbf", "T", table_file, 4 << 20, 0), kOk);
  ASSERT_NE(files.entry(2), nullptr);
  EXPECT_EQ(files.entry(2)->file_type, table_file);
  ASSERT_EQ(commands.AddQuoltFile(1, "i.dbf", "I", index_file, 4 << 20, 0), kOk);
  ASSERT_NE(files.entry(3), nullptr);
  EXPECT_EQ(files.entry(3)->file_type, index_file);
}

}  // namespace
}  // namespace trelun::testing
