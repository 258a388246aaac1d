// The redo writer made again on the log manager's thread, as after a
// reload of the data: the old writer seals its group and stops, the new
// one sets the groups up (afresh for a restored database) and goes on with
// the ring's counts, so a record written after the restart is durable at
// the count the server gave it.
#include "storage_service/redo/redo_log_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "formats/layout_field.h"
#include "formats/log_ring.h"
#include "formats/redo_log_header.h"
#include "formats/redo_record.h"
#include "formats/status_block.h"
#include "formats/system_file.h"
#include "formats/system_file_header_fields.h"
#include "formats/tests/support/test_objects.h"
#include "platform/paths.h"
#include "platform/tests/support/wait_until.h"
#include "storage_service/redo/redo_group_setup.h"
#include "storage_service/tests/support/log_capture.h"

namespace trelun::storage_service {
namespace {

namespace fs = std::filesystem;
using platform::testing::WaitUntil;

class RedoRestart : public ::testing::Test {
 protected:
  RedoRestart()
      : header_memory_(static_cast<size_t>(kSystemFirstBlockOffset)),
        status_memory_(static_cast<size_t>(formats::kStatusHeaderSize) / 8 + 1) {
    folder_ = platform::JoinPath(instance_.home(), "db");
    fs::create_directories(folder_);
    header_ = SystemFileImage(header_memory_.data(), header_memory_.size());
    WriteSystemFileGeometry(header_, kSystemFirstBlockOffset, 1);
    LAYOUT_STORE(header_.header(), SystemFileHeader, database_id, uint16_t{9});
    LAYOUT_STORE(header_.header(), SystemFileHeader, next_archive_log, int32_t{1});
    EXPECT_EQ(WriteDatabasePath(header_, folder_, 1), kOk);
    EXPECT_EQ(WriteSystemParameter(header_, kParamRedoOnlineGroups, 3, 1), kOk);
    EXPECT_EQ(WriteSystemParameter(header_, kParamRedoMaxSize, 16 * 1024, 1), kOk);
    auto block = formats::NewStatusBlockImage(1);
    std::memcpy(status_memory_.data(), block.data(), block.size());
    status_ = formats::StatusBlockView(reinterpret_cast<std::byte*>(status_memory_.data()), block.size());
  }
  ~RedoRestart() override { manager_.StopLogThreads(); }

  RedoLogPlace Place() { return RedoLogPlace{header_, status_, true, nullptr}; }
  void Start() {
    LogThreadSettings settings;
    settings.drain.log_folder = platform::JoinPath(instance_.home(), "Log");
    fs::create_directories(settings.drain.log_folder);
    ASSERT_TRUE(MakeRedoWriterBody(manager_, Place(), false, &settings.redo_writer));
    ASSERT_TRUE(settings.redo_writer);
    ASSERT_TRUE(manager_.StartLogThreads(std::move(settings)));
  }
  // One commit entry into the running ring, as the server writes it, and
  // the flush asked; the ring count at its end.
  uint64_t Commit(int64_t stamp) {
    const formats::LogRingView ring = manager_.rings().redo();
    formats::RedoRecordHead head{};
    head.length = 24;
    head.tag = formats::kRedoRecordTag;
    head.kind = 11;
    head.stamp = stamp;
    const int32_t write = ring.LoadWritePos();
    std::memcpy(ring.Bytes(write, 24).data(), &head, sizeof head);
    ring.StoreWritePos(write + 24);
    put_ += 24;
    if (formats::AskRedoFlush(ring)) manager_.rings().redo_data_event().Set();
    return put_;
  }
  bool Durable(uint64_t end) {
    return WaitUntil([&] { return status_.RedoDurableBytes() >= end; });
  }
  formats::RedoLogHeader Group(int index) {
    formats::RedoLogHeader header{};
    std::FILE* file = std::fopen((folder_ + "/Redo/Redo" + std::to_string(index) + ".log").c_str(), "rb");
    if (file == nullptr) return header;
    if (std::fread(&header, sizeof header, 1, file) != 1) header = formats::RedoLogHeader{};
    std::fclose(file);
    return header;
  }

  formats::testing::TestInstance instance_;
  testing::LogCapture log_;
  std::string folder_;
  std::vector<uint8_t> header_memory_;
  std::vector<uint64_t> status_memory_;
  SystemFileImage header_;
  formats::StatusBlockView status_;
  CLogManager manager_;
  uint64_t put_ = 0;
};

TEST_F(RedoRestart, ANewWriterGoesOnWithTheRingsCountsWithAndWithoutAReset) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(WaitUntil([&] { return status_.RedoDrainRunning(); }));
  ASSERT_TRUE(Durable(Commit(10)));
  ASSERT_TRUE(Durable(Commit(11)));
  EXPECT_EQ(+Group(0).state, static_cast<int>(formats::RedoGroupState::kOpen));

  // Kept groups: the old writer sealed group 0, the new one opens group 1.
  ASSERT_TRUE(RestartRedoLog(manager_, Place(), false));
  EXPECT_EQ(+Group(0).state, static_cast<int>(formats::RedoGroupState::kArchived));
  EXPECT_EQ(+Group(0).size, 50 + 48);
  ASSERT_TRUE(Durable(Commit(12)));
  EXPECT_EQ(status_.RedoDurableBytes(), 72u);
  EXPECT_EQ(+Group(1).state, static_cast<int>(formats::RedoGroupState::kOpen));
  EXPECT_EQ(+Group(1).sequence, +Group(0).sequence + 1);

  // A restored database: every group afresh, the count goes on.
  ASSERT_TRUE(RestartRedoLog(manager_, Place(), true));
  for (int index = 0; index < 3; ++index) {
    EXPECT_EQ(+Group(index).state, static_cast<int>(formats::RedoGroupState::kUnused)) << index;
    EXPECT_EQ(+Group(index).size, 0) << index;
  }
  ASSERT_TRUE(Durable(Commit(13)));
  EXPECT_EQ(status_.RedoDurableBytes(), 96u);
  EXPECT_EQ(status_.RedoTakenBytes(), 96u);
  EXPECT_EQ(+Group(0).state, static_cast<int>(formats::RedoGroupState::kOpen));
  EXPECT_EQ(LAYOUT_LOAD(header_.header(), SystemFileHeader, redo_group), 0);
  manager_.StopRedoLogThreads();
  EXPECT_EQ(log_.Count(30003000), 6);  // three writers started and ended
}

}  // namespace
}  // namespace trelun::storage_service
