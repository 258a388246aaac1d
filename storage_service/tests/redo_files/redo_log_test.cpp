// The redo log's start on real files: the layout from the system file, the
// files in the database's Redo folder, the repair after a crash in the
// middle of a group, and the refusal of archiving that nothing would do.
#include "storage_service/redo/redo_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "formats/layout_field.h"
#include "formats/redo_group_scan.h"
#include "formats/status_block.h"
#include "formats/system_file.h"
#include "formats/system_file_header_fields.h"
#include "storage_service/redo/redo_group_setup.h"
#include "storage_service/tests/redo_files/redo_ring_fixture.h"
#include "storage_service/tests/support/log_capture.h"

namespace trelun::storage_service {
namespace {

namespace fs = std::filesystem;
using testing::KiB;
using testing::Ring;

// Each test starts from a new folder under /tmp and a system file image, a status block and a ring
// held in memory. These outlive any RedoLog a test creates, so a second start in the same test
// sees what the first one left behind.
class RedoLogStart : public ::testing::Test {
 protected:
  RedoLogStart()
      : header_memory_(static_cast<size_t>(kSystemFirstBlockOffset)),
        status_memory_(static_cast<size_t>(formats::kStatusHeaderSize) / 8 + 1) {
    // mkdtemp replaces the Xs in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/redo_log_XXXXXX";
    folder_ = mkdtemp(pattern);
    header_ = SystemFileImage(header_memory_.data(), header_memory_.size());
    WriteSystemFileGeometry(header_, kSystemFirstBlockOffset, 1);
    LAYOUT_STORE(header_.header(), SystemFileHeader, database_id, uint16_t{9});
    EXPECT_EQ(WriteDatabasePath(header_, folder_, 1), kOk);
    // Two groups is fewer than the start accepts: it raises the parameter to 3, which the first
    // test reads back.
    EXPECT_EQ(WriteSystemParameter(header_, kParamRedoOnlineGroups, 2, 1), kOk);
    EXPECT_EQ(WriteSystemParameter(header_, kParamRedoMaxSize, 16 * KiB, 1), kOk);
    auto block = formats::NewStatusBlockImage(1);
    // The view made next does not own its bytes, and block ends with the constructor, so the image
    // is copied into a member.
    std::memcpy(status_memory_.data(), block.data(), block.size());
    status_ = formats::StatusBlockView(reinterpret_cast<std::byte*>(status_memory_.data()), block.size());
  }
  ~RedoLogStart() override { fs::remove_all(folder_); }
  RedoLogInit Init() {
    return RedoLogInit{header_, ring_.view(), &event_, &event_, status_, true, false};
  }
  // Call this after the records are put: it makes the next pass sync what it wrote, so that one
  // pass is enough for the durable count to move.
  void AskFlush() {
    std::atomic_ref<uint8_t>(*reinterpret_cast<uint8_t*>(ring_.view().base() +
                                                         offsetof(formats::LogRingHeader, redoRequest)))
        .store(1);
  }
  std::string Redo(int index) { return folder_ + "/Redo/Redo" + std::to_string(index) + ".log"; }

  testing::LogCapture log_;
  std::string folder_;
  // header_ and status_ point into these two vectors, which therefore must not be resized once the
  // constructor has run.
  std::vector<uint8_t> header_memory_;
  std::vector<uint64_t> status_memory_;
  SystemFileImage header_;
  formats::StatusBlockView status_;
  Ring ring_{64 * KiB};
  platform::NamedEvent event_;
};

TEST_F(RedoLogStart, TheGroupACrashLeftOpenIsSealedAndTheNextDataOpensTheFollowingGroup) {
  {
    RedoLog redo;
    ASSERT_EQ(redo.LogInit(Init()), kOk);
    // Parameter 20 of 2 became 3 before any file was named.
    int32_t count = 0;
    ASSERT_EQ(ReadSystemParameter(header_, kParamRedoOnlineGroups, &count), kOk);
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(fs::exists(Redo(2)));
    EXPECT_FALSE(fs::exists(Redo(3)));
    // The mask drops the file type bits: the folder is open to its owner only.
    struct stat info {};
    ASSERT_EQ(stat((folder_ + "/Redo").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The lengths are 24, 500 and 24 bytes, 548 together, which is the durable count expected
    // below; the 50-byte group header is not part of it.
    for (int64_t stamp : {100, 101, 102}) ring_.PutAtWritePosition(stamp == 101 ? 500 : 24, stamp);
    AskFlush();
    ASSERT_TRUE(redo.writer()->Pass());
    EXPECT_EQ(status_.RedoDurableBytes(), 548u);
    // The process dies here: the group stays open.
  }
  RedoLog redo;
  ASSERT_EQ(redo.LogInit(Init()), kOk);
  // Counted over both starts: the first one, with new files, does not add to it.
  EXPECT_EQ(log_.Count(30002002), 1);
  // The repair alone moves the header on to group 1, before any new record arrives.
  EXPECT_EQ(LAYOUT_LOAD(header_.header(), SystemFileHeader, redo_group), 1);
  formats::RedoLogHeader sealed{};
  {
    std::FILE* file = std::fopen(Redo(0).c_str(), "rb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fread(&sealed, sizeof sealed, 1, file), 1u);
    std::fclose(file);
  }
  // The size includes the group header: 50 + 548 = 598. The unary plus hands the macro a value
  // instead of a reference to the field.
  EXPECT_EQ(+sealed.size, 50 + 548);
  EXPECT_EQ(+sealed.end_stamp, 102);
  EXPECT_EQ(+sealed.state, static_cast<int>(formats::RedoGroupState::kArchived));
  ring_.PutAtWritePosition(24, 103);
  AskFlush();
  ASSERT_TRUE(redo.writer()->Pass());
  // Opening group 1 leaves this number as the repair set it; it advances on a seal.
  EXPECT_EQ(LAYOUT_LOAD(header_.header(), SystemFileHeader, redo_group), 1);
  // A new system file numbers fills from 1: the repaired fill was 1, this is 2.
  EXPECT_EQ(LAYOUT_LOAD(header_.header(), SystemFileHeader, next_archive_log), 3);
}

TEST_F(RedoLogStart, ArchivingThatNothingDoesAndAnUnusableLayoutStopTheStart) {
  ASSERT_EQ(WriteSystemParameter(header_, kParamArchiveType, 1, 1), kOk);
  auto* fields = reinterpret_cast<SystemFileHeader*>(header_.header());
  ASSERT_EQ(WriteTextField(fields->archive_path, sizeof fields->archive_path, "/archive/"), kOk);
  RedoLog redo;
  EXPECT_EQ(redo.LogInit(Init()), kBadArgument);
  EXPECT_EQ(log_.Count(30001013), 1);
  // The refusal comes before anything is created on disk.
  EXPECT_FALSE(fs::exists(folder_ + "/Redo"));
  ASSERT_EQ(WriteTextField(fields->archive_path, sizeof fields->archive_path, ""), kOk);
  // 100 bytes replaces the 16 KiB from the fixture. Both refusals return kBadArgument, so only the
  // message numbers tell them apart.
  ASSERT_EQ(WriteSystemParameter(header_, kParamRedoMaxSize, 100, 1), kOk);
  EXPECT_EQ(redo.LogInit(Init()), kBadArgument);
  EXPECT_EQ(log_.Count(30001012), 1);
}

}  // namespace
}  // namespace trelun::storage_service
