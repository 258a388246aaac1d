// Where a group's valid entries end (the scan and stamp rules) and the
// repair at start of the group a crash left open.
#include "storage_service/redo/redo_repair.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "formats/redo_group_scan.h"
#include "formats/redo_log_header.h"
#include "formats/redo_record.h"
#include "storage_service/tests/redo_files/recording_files.h"
#include "storage_service/tests/support/log_capture.h"

namespace trelun::storage_service {
namespace {

using formats::RedoGroupState;
using testing::RecordingFiles;

constexpr int64_t kStamp = 1000000000;

// Group file bytes: a header, then entries as the writer appends them.
struct GroupBytes {
  std::string bytes = std::string(50, '\0');
  void Entry(uint32_t length, int64_t stamp, uint32_t tag = formats::kRedoRecordTag,
             uint32_t end_tag = formats::kRedoEndTag) {
    std::string entry(length < 24 ? 24 : length, 'x');
    formats::RedoRecordHead head{};
    head.length = length;
    head.tag = tag;
    head.kind = length == 24 ? 11 : 3;
    head.stamp = stamp;
    std::memcpy(entry.data(), &head, sizeof head);
    if (entry.size() > 24) std::memcpy(entry.data() + entry.size() - 4, &end_tag, 4);
    bytes += entry;
  }
  formats::RedoScanEnd Scan(bool stamp_rule = true, int64_t start_stamp = kStamp, int64_t bound = -1) const {
    return formats::ScanRedoGroup(
        [&](int64_t offset, void* buffer, size_t size) {
          if (offset + static_cast<int64_t>(size) > static_cast<int64_t>(bytes.size())) return ENODATA;
          std::memcpy(buffer, bytes.data() + offset, size);
          return 0;
        },
        formats::RedoScanRules{bound < 0 ? static_cast<int64_t>(bytes.size()) : bound, stamp_rule, start_stamp});
  }
};

TEST(RedoGroupScan, DamagedEntriesEndTheValidData) {
  struct Case {
    const char* name;
    int64_t end;
    int32_t entries;
    int64_t end_stamp;
  };
  const Case cases[] = {
      {"all valid", 50 + 24 + 100 + 24, 3, kStamp + 2},
      {"wrong tag", 50 + 24, 1, kStamp},
      {"wrong trailer", 50 + 24, 1, kStamp},
      {"length below 24", 50 + 24, 1, kStamp},
      {"entry past the bound", 50 + 24, 1, kStamp},
      {"no entry at all", 50, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GroupBytes group;
    const std::string name = c.name;
    if (name == "no entry at all") {
      group.Entry(24, kStamp, 0x11111111);
    } else {
      group.Entry(24, kStamp);
      if (name == "wrong tag") group.Entry(100, kStamp + 1, 0x10024D14);
      else if (name == "wrong trailer") group.Entry(100, kStamp + 1, formats::kRedoRecordTag, 0x100A1115);
      else if (name == "length below 24") group.Entry(20, kStamp + 1);
      else group.Entry(100, kStamp + 1);
      group.Entry(24, kStamp + 2);
    }
    const int64_t bound = name == "entry past the bound" ? 50 + 24 + 99 : -1;
    const formats::RedoScanEnd scan = group.Scan(true, kStamp, bound);
    EXPECT_EQ(scan.end, c.end);
    EXPECT_EQ(scan.entries, c.entries);
    EXPECT_EQ(scan.end_stamp, c.end_stamp);
    EXPECT_EQ(scan.read_error, 0);
  }
}

TEST(RedoGroupScan, AStaleEntryOfAnEarlierFillEndsTheRepairScanOnly) {
  struct Case {
    int64_t stale_stamp;
    bool counted;
  };
  // Below the previous stamp (the control entry's) and the start stamp:
  // stale from 200000000 below.
  for (const Case& c : {Case{kStamp + 10 - 200000000 + 1, true}, Case{kStamp + 10 - 200000000, false},
                        Case{kStamp - 500000000, false}}) {
    SCOPED_TRACE(c.stale_stamp);
    GroupBytes group;
    group.Entry(100, kStamp + 5);
    group.Entry(24, kStamp + 10);
    group.Entry(100, c.stale_stamp);
    EXPECT_EQ(group.Scan().entries, c.counted ? 3 : 2);
    EXPECT_EQ(group.Scan(false).entries, 3);  // readers without the stamp rule count it
  }
  // Not below the start stamp: an entry of this fill, however old.
  GroupBytes group;
  group.Entry(100, kStamp + 5);
  group.Entry(100, kStamp - 500000000);
  EXPECT_EQ(group.Scan(true, kStamp - 600000000).entries, 2);
}

class RedoRepair : public ::testing::Test {
 protected:
  RedoGroupFiles Groups() { return RedoGroupFiles(files_, RedoGroupSetup{"/redo/", 7, 3, 4096}); }
  testing::LogCapture log_;
  RecordingFiles files_;
};

TEST_F(RedoRepair, TheGroupACrashLeftOpenIsSealedAtItsLastValidEntry) {
  {
    RedoGroupFiles groups = Groups();
    ASSERT_EQ(groups.OpenAll(1, RedoDamageRule::kRecreate), kOk);
  }
  // Group 1 held an earlier fill with stale entries; its new fill (sequence
  // 8) was open when the service died.
  GroupBytes fill;
  fill.Entry(300, kStamp - 900000000);
  fill.Entry(300, kStamp - 800000000);
  files_.file(1).replace(50, fill.bytes.size() - 50, fill.bytes.substr(50));
  RedoGroupFiles before = Groups();
  ASSERT_EQ(before.OpenAll(2, RedoDamageRule::kRecreate), kOk);
  ASSERT_EQ(before.OpenGroup(1, 8, kStamp, 3), 0);
  GroupBytes fresh;
  fresh.Entry(100, kStamp + 1);
  fresh.Entry(24, kStamp + 3);
  ASSERT_EQ(before.Append(std::as_bytes(std::span(fresh.bytes).subspan(50))), 0);

  RedoGroupFiles groups = Groups();
  ASSERT_EQ(groups.OpenAll(4, RedoDamageRule::kRecreate), kOk);
  int32_t current = 1;
  int32_t next_sequence = 8;  // the system file as the crash left it
  ASSERT_EQ(RepairGroups(files_, groups, &current, &next_sequence), 0);
  const formats::RedoLogHeader header = files_.Header(1);
  EXPECT_EQ(+header.state, static_cast<uint8_t>(RedoGroupState::kArchived));
  EXPECT_EQ(+header.size, 50 + 124);
  EXPECT_EQ(+header.end_stamp, kStamp + 3);
  EXPECT_EQ(+header.sequence, 8);
  EXPECT_EQ(groups.slot(1).state, RedoGroupState::kArchived);
  EXPECT_EQ(current, 2);
  EXPECT_EQ(next_sequence, 9);
  EXPECT_EQ(log_.Count(30002002), 1);
  EXPECT_EQ(files_.ops.back(), "sync 1");

  // A second start finds it sealed: nothing is repaired again.
  RedoGroupFiles again = Groups();
  ASSERT_EQ(again.OpenAll(5, RedoDamageRule::kRecreate), kOk);
  current = 1;
  ASSERT_EQ(RepairGroups(files_, again, &current, &next_sequence), 0);
  EXPECT_EQ(current, 2);
  EXPECT_EQ(log_.Count(30002002), 1);
}

TEST_F(RedoRepair, AFailedReadOrWriteStopsTheStart) {
  {
    RedoGroupFiles groups = Groups();
    ASSERT_EQ(groups.OpenAll(1, RedoDamageRule::kRecreate), kOk);
    ASSERT_EQ(groups.OpenGroup(0, 3, kStamp, 3), 0);
    GroupBytes fresh;
    fresh.Entry(24, kStamp);
    ASSERT_EQ(groups.Append(std::as_bytes(std::span(fresh.bytes).subspan(50))), 0);
  }
  RedoGroupFiles groups = Groups();
  ASSERT_EQ(groups.OpenAll(2, RedoDamageRule::kRecreate), kOk);
  int32_t current = 0;
  int32_t next_sequence = 4;
  files_.fail_writes = 1;
  EXPECT_EQ(RepairGroups(files_, groups, &current, &next_sequence), EIO);
  EXPECT_EQ(log_.Count(30002003), 1);
  EXPECT_EQ(groups.slot(0).state, RedoGroupState::kOpen);
  files_.fail_syncs = 1;
  EXPECT_EQ(RepairGroups(files_, groups, &current, &next_sequence), EIO);
  ASSERT_EQ(RepairGroups(files_, groups, &current, &next_sequence), 0);
  EXPECT_EQ(current, 1);
}

TEST_F(RedoRepair, AnOpenGroupWithoutEntriesIsOpenedAgain) {
  RedoGroupFiles before = Groups();
  ASSERT_EQ(before.OpenAll(1, RedoDamageRule::kRecreate), kOk);
  ASSERT_EQ(before.OpenGroup(2, 11, kStamp, 3), 0);
  RedoGroupFiles groups = Groups();
  ASSERT_EQ(groups.OpenAll(2, RedoDamageRule::kRecreate), kOk);
  int32_t current = 0;
  int32_t next_sequence = 5;
  ASSERT_EQ(RepairGroups(files_, groups, &current, &next_sequence), 0);
  EXPECT_EQ(current, 2);
  EXPECT_EQ(next_sequence, 12);
  EXPECT_EQ(log_.Count(30002002), 0);
}

}  // namespace
}  // namespace trelun::storage_service
