// The redo group files: their header layout, creation and checking at
// start, and the order in which an open group's bytes, syncs and final
// header reach the files, with failures at every step.
#include "storage_service/redo/redo_group_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/common/result_codes.h"
#include "formats/layout_field.h"
#include "formats/redo_group_scan.h"
#include "formats/redo_log_header.h"
#include "formats/redo_record.h"
#include "formats/system_file.h"
#include "formats/system_file_header_fields.h"
#include "storage_service/redo/redo_group_setup.h"
#include "storage_service/tests/redo_files/recording_files.h"
#include "storage_service/tests/support/log_capture.h"

namespace trelun::storage_service {
namespace {

namespace fs = std::filesystem;
using formats::RedoGroupState;
using formats::RedoLogHeader;
using testing::RecordingFiles;

RedoGroupSetup GroupSetup(const std::string& folder = "/redo/", int32_t size = 4096) {
  return RedoGroupSetup{folder, 0x1234, 3, size};
}

TEST(RedoLogHeader, FieldsSitWhereEveryReaderLooks) {
  const RedoLogHeader header = formats::FreshRedoLogHeader(0xBEEF, 0x0102030405060708ull);
  uint8_t bytes[50];
  std::memcpy(bytes, &header, sizeof bytes);
  EXPECT_EQ(std::memcmp(bytes, "TrelunLog\0", 10), 0);
  EXPECT_EQ(bytes[14], 0xEF);
  EXPECT_EQ(bytes[15], 0xBE);
  const uint8_t version[] = {0, 0, 0, 5};
  EXPECT_EQ(std::memcmp(bytes + 20, version, 4), 0);
  EXPECT_EQ(bytes[24], 0);  // unused
  EXPECT_EQ(bytes[26], 0x08);
  EXPECT_EQ(bytes[33], 0x01);
  for (int at : {10, 16, 34, 42}) EXPECT_EQ(bytes[at], 0) << at;
  EXPECT_TRUE(formats::RedoLogHeaderUsable(header, 0xBEEF));
  EXPECT_FALSE(formats::RedoLogHeaderUsable(header, 0xBEEE));
  RedoLogHeader other_version = header;
  other_version.version = 0x04000000;
  EXPECT_FALSE(formats::RedoLogHeaderUsable(other_version, 0xBEEF));
  struct Case {
    int32_t asked, kept;
  };
  for (const Case& c : {Case{-5, 3}, Case{0, 3}, Case{2, 3}, Case{3, 3}, Case{17, 17}, Case{64, 64}, Case{100, 64}}) {
    EXPECT_EQ(formats::ClampRedoGroupCount(c.asked), c.kept) << c.asked;
  }
}

TEST(RedoGroupFiles, StartCreatesMissingFilesAndResetsForeignOnes) {
  char pattern[] = "/tmp/redo_files_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = std::string(pattern) + "/";
  testing::LogCapture log;
  {
    PlatformRedoFiles files;
    RedoGroupFiles groups(files, GroupSetup(folder, 100000));
    ASSERT_EQ(groups.OpenAll(77, RedoDamageRule::kRecreate), kOk);
    ASSERT_EQ(groups.OpenGroup(1, 9, 500, 78), 0);
    const std::byte entry[24] = {};
    ASSERT_EQ(groups.Append(entry), 0);
    ASSERT_EQ(groups.Seal(600), 0);
  }
  for (int32_t i = 0; i < 3; ++i) {
    const std::string path = RedoGroupPath(folder, i);
    EXPECT_EQ(fs::file_size(path), 100000u) << path;
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  EXPECT_EQ(log.Count(30001010), 0);

  // A restart keeps the sealed fill of group 1.
  auto reopen = [&](RedoGroupSlot* slot1, RedoGroupSlot* slot2) {
    PlatformRedoFiles files;
    RedoGroupFiles groups(files, GroupSetup(folder, 100000));
    ASSERT_EQ(groups.OpenAll(79, RedoDamageRule::kRecreate), kOk);
    *slot1 = groups.slot(1);
    *slot2 = groups.slot(2);
  };
  RedoGroupSlot slot1, slot2;
  ASSERT_NO_FATAL_FAILURE(reopen(&slot1, &slot2));
  EXPECT_EQ(slot1.state, RedoGroupState::kSealed);
  EXPECT_EQ(slot1.sequence, 9);
  EXPECT_EQ(slot1.sealed_size, 74);
  EXPECT_EQ(log.Count(30001010), 0);

  // Group 1 of another version and group 2 of another database: refused
  // by name and left as they are, or made again when the operator asks.
  for (auto [index, at, value] : {std::tuple{1, 20, char{4}}, std::tuple{2, 14, char{0x77}}}) {
    std::fstream file(RedoGroupPath(folder, index), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(at);
    file.put(value);
  }
  {
    PlatformRedoFiles files;
    RedoGroupFiles groups(files, GroupSetup(folder, 100000));
    EXPECT_EQ(groups.OpenAll(80, RedoDamageRule::kRefuse), kRedoRecoveryFailed);
    EXPECT_EQ(log.Count(30001014), 2);
    EXPECT_EQ(log.Count(30001010), 0);
    std::ifstream file(RedoGroupPath(folder, 2), std::ios::binary);
    file.seekg(14);
    EXPECT_EQ(file.get(), 0x77);  // untouched
  }
  ASSERT_NO_FATAL_FAILURE(reopen(&slot1, &slot2));
  EXPECT_EQ(log.Count(30001010), 2);
  EXPECT_EQ(slot1.state, RedoGroupState::kUnused);
  EXPECT_EQ(slot1.sequence, 0);
  ASSERT_NO_FATAL_FAILURE(reopen(&slot1, &slot2));
  EXPECT_EQ(log.Count(30001010), 2);  // the reset files are this database's now
  fs::remove_all(pattern);
}

TEST(RedoGroupFiles, BytesThenSyncThenTheFinalHeaderThenSync) {
  RecordingFiles files;
  RedoGroupFiles groups(files, GroupSetup());
  ASSERT_EQ(groups.OpenAll(1, RedoDamageRule::kRecreate), kOk);
  // A new file: fresh header, zeros up to G, synced.
  ASSERT_GE(files.ops.size(), 3u);
  EXPECT_EQ(files.ops[0], "write 0 @0 +50");
  EXPECT_EQ(files.ops[1], "write 0 @50 +4046");
  EXPECT_EQ(files.ops[2], "sync 0");
  files.ops.clear();

  ASSERT_EQ(groups.OpenGroup(2, 41, 1000, 5), 0);
  EXPECT_EQ(+files.Header(2).state, static_cast<uint8_t>(RedoGroupState::kOpen));
  EXPECT_EQ(+files.Header(2).sequence, 41);
  EXPECT_EQ(+files.Header(2).size, 0);
  const std::byte batch[100] = {};
  ASSERT_EQ(groups.Append(batch), 0);
  ASSERT_EQ(groups.Sync(), 0);
  EXPECT_EQ(groups.slot(2).durable_size, 150);
  groups.LowerStartStamp(900);
  ASSERT_EQ(groups.Seal(2000), 0);
  // The header and the bytes are each followed by an empty head: a
  // reused group's earlier fill is never read past them. The batch goes
  // out as its whole page (the header before it as the file holds it),
  // and its first length word last, over the empty head.
  const std::vector<std::string> expected = {"write 2 @0 +50", "write 2 @50 +24", "write 2 @0 +4096",
                                             "write 2 @50 +4", "sync 2",          "write 2 @0 +50",
                                             "sync 2"};
  EXPECT_EQ(files.ops, expected);
  const RedoLogHeader sealed = files.Header(2);
  EXPECT_EQ(+sealed.state, static_cast<uint8_t>(RedoGroupState::kSealed));
  EXPECT_EQ(+sealed.size, 150);
  EXPECT_EQ(+sealed.start_stamp, 900);
  EXPECT_EQ(+sealed.end_stamp, 2000);
  EXPECT_EQ(groups.slot(2).sealed_size, 150);
  EXPECT_FALSE(groups.group_open());
}

// A statement entry of `length` bytes: its head, `fill` bytes, its end tag.
std::vector<std::byte> StatementEntry(uint32_t length, int64_t stamp, uint8_t fill) {
  formats::RedoRecordHead head{};
  head.length = length;
  head.tag = formats::kRedoRecordTag;
  head.kind = 1;
  head.stamp = stamp;
  std::vector<std::byte> bytes(length, std::byte{fill});
  std::memcpy(bytes.data(), &head, sizeof head);
  const uint32_t end_tag = formats::kRedoEndTag;
  std::memcpy(bytes.data() + length - sizeof end_tag, &end_tag, sizeof end_tag);
  return bytes;
}

// The entries a start's repair finds in open group `index`, and whether
// any of them holds a byte of the earlier fill (written as 0xEE).
struct FoundEntries {
  int32_t entries = 0;
  int64_t end = 0;
  bool earlier_bytes = false;
};
FoundEntries ScanOpenGroup(RecordingFiles& files, int32_t index, int32_t group_size, int64_t start_stamp) {
  formats::RedoScanRules rules;
  rules.bound = group_size;
  rules.stamp_rule = true;
  rules.start_stamp = start_stamp;
  const std::string& bytes = files.file(index);
  const formats::RedoScanEnd scan = formats::ScanRedoGroup(
      [&bytes](int64_t offset, void* buffer, size_t size) {
        if (static_cast<size_t>(offset) + size > bytes.size()) return ENODATA;
        std::memcpy(buffer, bytes.data() + offset, size);
        return 0;
      },
      rules);
  FoundEntries found{scan.entries, scan.end, false};
  for (int64_t at = formats::kRedoLogHeaderSize; at < scan.end; ++at) {
    if (static_cast<uint8_t>(bytes[static_cast<size_t>(at)]) == 0xEE) found.earlier_bytes = true;
  }
  return found;
}

// A group filled again after the ring came round still holds its earlier
// fill past the new data. Control records are the head alone, so one of
// the earlier fill lying right after the new data would pass every check
// of a scan (tag, length, no end tag to test) and bring the earlier
// fill's entries back as new ones.
TEST(RedoGroupFiles, AReusedGroupEndsWhereItsNewDataEnds) {
  RecordingFiles files;
  RedoGroupFiles groups(files, GroupSetup());
  ASSERT_EQ(groups.OpenAll(1, RedoDamageRule::kRecreate), kOk);
  const auto control = [](int64_t stamp) {
    formats::RedoRecordHead head{};
    head.length = formats::kRedoControlRecordSize;
    head.tag = formats::kRedoRecordTag;
    head.kind = 11;
    head.stamp = stamp;
    std::vector<std::byte> bytes(sizeof head);
    std::memcpy(bytes.data(), &head, sizeof head);
    return bytes;
  };
  struct Case {
    const char* name;
    int earlier;  // control records of the earlier fill
    int now;      // and of the new one
  };
  for (const Case& c : {Case{"one after many", 5, 1}, Case{"some after more", 9, 4}, Case{"none after some", 3, 0},
                        Case{"as many", 3, 3}}) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(groups.OpenGroup(0, 1, 1000, 5), 0);
    for (int i = 0; i < c.earlier; ++i) ASSERT_EQ(groups.Append(control(1000 + i)), 0);
    ASSERT_EQ(groups.Seal(2000), 0);
    ASSERT_EQ(groups.OpenGroup(0, 4, 900000, 6), 0);  // the ring came round
    for (int i = 0; i < c.now; ++i) ASSERT_EQ(groups.Append(control(900000 + i)), 0);
    ASSERT_EQ(groups.Sync(), 0);
    const FoundEntries scan = ScanOpenGroup(files, 0, GroupSetup().group_size, 900000);
    EXPECT_EQ(scan.entries, c.now);
    EXPECT_EQ(scan.end, formats::kRedoLogHeaderSize + c.now * int64_t{formats::kRedoControlRecordSize});
    ASSERT_EQ(groups.Seal(3000), 0);
  }
}

// The ring came round: a group is filled again with entries of the very
// sizes its earlier fill held (a statement run again writes the same
// entries), so every end tag of the earlier fill lies where a new entry
// ends. A kill that lets only part of a batch reach the file must leave a
// log whose scan ends before the cut, never one that takes the earlier
// fill's bytes behind a new head for the rest of a new entry.
TEST(RedoGroupFiles, AnEntryCutShortByAKillIsNeverCompletedByAnEarlierFill) {
  struct Case {
    const char* name;
    std::vector<uint32_t> lengths;  // the entries of one batch
    int64_t cut;                    // bytes of the batch's writes that reach the file
    size_t wrap;                    // where the ring's end splits the batch (0: it does not)
  };
  const std::vector<Case> cases = {
      {"cut inside the second entry", {200, 300}, 300, 0},
      {"cut inside the first entry", {200, 300}, 100, 0},
      {"cut just before the last end tag", {200, 300}, 495, 0},
      {"all but the held length word", {200, 300}, 520, 0},
      {"a wrapped batch cut in its second piece", {200, 300}, 400, 250},
      {"a large batch cut between its pieces", {40000, 30000}, 45000, 45000},
      {"a large batch cut inside its first piece", {40000, 30000}, 42000, 0},
  };
  constexpr int32_t kGroupSize = 1 << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingFiles files;
    RedoGroupFiles groups(files, GroupSetup("/redo/", kGroupSize));
    ASSERT_EQ(groups.OpenAll(1, RedoDamageRule::kRecreate), kOk);
    std::vector<std::byte> earlier;
    std::vector<std::byte> batch;
    for (const uint32_t length : c.lengths) {
      const std::vector<std::byte> old_entry = StatementEntry(length, 1000, 0xEE);
      earlier.insert(earlier.end(), old_entry.begin(), old_entry.end());
      const std::vector<std::byte> new_entry = StatementEntry(length, 900000, 0x11);
      batch.insert(batch.end(), new_entry.begin(), new_entry.end());
    }
    ASSERT_EQ(groups.OpenGroup(0, 1, 1000, 5), 0);
    ASSERT_EQ(groups.Append(earlier), 0);
    ASSERT_EQ(groups.Seal(2000), 0);
    ASSERT_EQ(groups.OpenGroup(0, 4, 900000, 6), 0);
    // A small batch is written from the start of its page: the header
    // before it and its held length word (still the empty head) come
    // first, as the file already holds them.
    const bool from_page_start = batch.size() + sizeof(formats::RedoRecordHead) <= (size_t{64} << 10);
    files.bytes_until_kill = c.cut + (from_page_start ? formats::kRedoLogHeaderSize + 4 : 0);
    const std::span<const std::byte> whole(batch);
    EXPECT_NE(c.wrap > 0 ? groups.Append(whole.first(c.wrap), whole.subspan(c.wrap)) : groups.Append(whole), 0);
    const FoundEntries found = ScanOpenGroup(files, 0, kGroupSize, 900000);
    EXPECT_FALSE(found.earlier_bytes);
    EXPECT_EQ(found.entries, 0);
  }
}

// Group 0 sealed after an earlier fill of one entry of `earlier_length`
// bytes (0xEE), then opened for the next fill.
void OpenOverAnEarlierFill(RedoGroupFiles& groups, uint32_t earlier_length) {
  ASSERT_EQ(groups.OpenAll(1, RedoDamageRule::kRecreate), kOk);
  ASSERT_EQ(groups.OpenGroup(0, 1, 1000, 5), 0);
  ASSERT_EQ(groups.Append(StatementEntry(earlier_length, 1000, 0xEE)), 0);
  ASSERT_EQ(groups.Seal(2000), 0);
  ASSERT_EQ(groups.OpenGroup(0, 4, 900000, 6), 0);
}

// An entry taken before all of it is in the ring goes out in parts; until
// its last part is written the scan does not take it, even where the
// earlier fill's end tag lies in its end tag's place.
TEST(RedoGroupFiles, AnEntryWrittenInPartsCountsOnlyOnceWhole) {
  constexpr int32_t kGroupSize = 1 << 20;
  RecordingFiles files;
  RedoGroupFiles groups(files, GroupSetup("/redo/", kGroupSize));
  ASSERT_NO_FATAL_FAILURE(OpenOverAnEarlierFill(groups, 90000));
  const std::vector<std::byte> entry = StatementEntry(90000, 900000, 0x11);
  const std::span<const std::byte> whole(entry);
  ASSERT_EQ(groups.Append(whole.first(30000), {}, RedoAppendShape{true, 60000}), 0);
  FoundEntries found = ScanOpenGroup(files, 0, kGroupSize, 900000);
  EXPECT_EQ(found.entries, 0);
  EXPECT_FALSE(found.earlier_bytes);
  ASSERT_EQ(groups.Append(whole.subspan(30000, 59998), {}, RedoAppendShape{false, 2}), 0);
  found = ScanOpenGroup(files, 0, kGroupSize, 900000);
  EXPECT_EQ(found.entries, 0);
  EXPECT_FALSE(found.earlier_bytes);
  ASSERT_EQ(groups.Append(whole.subspan(89998), {}, RedoAppendShape{false, 0}), 0);
  found = ScanOpenGroup(files, 0, kGroupSize, 900000);
  EXPECT_EQ(found.entries, 1);
  EXPECT_FALSE(found.earlier_bytes);
}

// Small batches are written as whole pages, so a page the kernel dropped
// from its cache is never read back before a commit's bytes go into it:
// the bytes before the batch come from the writer's copy of the page, and
// zeros follow the end mark to the page's end, where a reused group held
// its earlier fill. Only the held length word is written alone.
TEST(RedoGroupFiles, SmallBatchesGoOutAsWholePagesOverTheEarlierFill) {
  constexpr int32_t kGroupSize = 1 << 20;
  RecordingFiles files;
  RedoGroupFiles groups(files, GroupSetup("/redo/", kGroupSize));
  ASSERT_NO_FATAL_FAILURE(OpenOverAnEarlierFill(groups, 60000));
  files.ops.clear();
  // Lengths that end inside a page, exactly on a page's end, and pass
  // over several pages; one batch wraps round the ring's end.
  const std::vector<uint32_t> lengths = {200, 3846, 4096, 9000, 28, 5000, 100};
  for (size_t n = 0; n < lengths.size(); ++n) {
    const std::vector<std::byte> entry = StatementEntry(lengths[n], 900000 + static_cast<int64_t>(n), 0x11);
    const std::span<const std::byte> whole(entry);
    ASSERT_EQ(n == 3 ? groups.Append(whole.first(700), whole.subspan(700)) : groups.Append(whole), 0);
    const FoundEntries found = ScanOpenGroup(files, 0, kGroupSize, 900000);
    EXPECT_EQ(found.entries, static_cast<int32_t>(n + 1));
    EXPECT_EQ(found.end, groups.written());
    EXPECT_FALSE(found.earlier_bytes);
    // Nothing of the earlier fill between the end and the page's end.
    const std::string& bytes = files.file(0);
    for (int64_t at = groups.written(); at % 4096 != 0; ++at) {
      ASSERT_EQ(bytes[static_cast<size_t>(at)], '\0') << "at " << at;
    }
  }
  ASSERT_EQ(files.ops.size(), 2 * lengths.size());
  for (size_t n = 0; n < files.ops.size(); n += 2) {
    uint64_t offset = 0;
    uint64_t size = 0;
    ASSERT_EQ(std::sscanf(files.ops[n].c_str(), "write 0 @%lu +%lu", &offset, &size), 2) << files.ops[n];
    EXPECT_EQ(offset % 4096, 0u) << files.ops[n];
    EXPECT_EQ(size % 4096, 0u) << files.ops[n];
    ASSERT_EQ(std::sscanf(files.ops[n + 1].c_str(), "write 0 @%lu +%lu", &offset, &size), 2);
    EXPECT_EQ(size, 4u) << files.ops[n + 1];  // the held length word
  }
}

TEST(RedoGroupFiles, AFailedStepCountsNothingAndIsRetriedInPlace) {
  RecordingFiles files;
  RedoGroupFiles groups(files, GroupSetup());
  ASSERT_EQ(groups.OpenAll(1, RedoDamageRule::kRecreate), kOk);
  ASSERT_EQ(groups.OpenGroup(0, 1, 10, 2), 0);
  files.ops.clear();
  const std::byte batch[30] = {};
  files.fail_writes = 1;
  EXPECT_EQ(groups.Append(batch), EIO);
  EXPECT_EQ(groups.written(), 50);
  ASSERT_EQ(groups.Append(batch), 0);
  EXPECT_EQ(files.ops[0], "write 0 @0 +4096");
  EXPECT_EQ(files.ops[1], "write 0 @0 +4096");  // the same place again
  EXPECT_EQ(files.ops[2], "write 0 @50 +4");
  files.fail_syncs = 1;
  EXPECT_EQ(groups.Sync(), EIO);
  EXPECT_EQ(groups.slot(0).durable_size, 0);
  ASSERT_EQ(groups.Sync(), 0);
  EXPECT_EQ(groups.slot(0).durable_size, 80);
  // A seal whose sync fails leaves the group open; the retry seals it.
  files.fail_syncs = 1;
  EXPECT_EQ(groups.Seal(20), EIO);
  EXPECT_TRUE(groups.group_open());
  EXPECT_EQ(groups.slot(0).state, RedoGroupState::kOpen);
  ASSERT_EQ(groups.Seal(20), 0);
  EXPECT_EQ(groups.slot(0).state, RedoGroupState::kSealed);
  // An open that cannot write its header opens nothing.
  files.fail_writes = 1;
  EXPECT_EQ(groups.OpenGroup(1, 2, 30, 3), EIO);
  EXPECT_FALSE(groups.group_open());
  EXPECT_EQ(groups.slot(1).state, RedoGroupState::kUnused);
}

TEST(RedoGroupFiles, AFileThatCannotBeCreatedStopsTheStart) {
  testing::LogCapture log;
  PlatformRedoFiles files;
  RedoGroupFiles groups(files, GroupSetup("/nonexistent-folder/redo/", 4096));
  EXPECT_EQ(groups.OpenAll(1, RedoDamageRule::kRecreate), ENOENT);
  EXPECT_EQ(log.Count(30001011), 1);
}

TEST(RedoGroupSetup, TheGroupCountIsKeptWithinItsRangeAndWrittenBack) {
  std::vector<uint8_t> bytes(static_cast<size_t>(kSystemFirstBlockOffset));
  const SystemFileImage image(bytes.data(), bytes.size());
  WriteSystemFileGeometry(image, kSystemFirstBlockOffset, 1);
  LAYOUT_STORE(image.header(), SystemFileHeader, database_id, uint16_t{0x4321});
  RedoGroupSetup setup;
  EXPECT_EQ(ReadRedoGroupSetup(image, 2, &setup), kBadArgument);  // no database path yet
  ASSERT_EQ(WriteDatabasePath(image, "/data/db", 1), kOk);
  ASSERT_EQ(WriteSystemParameter(image, kParamRedoMaxSize, 1 << 20, 1), kOk);
  struct Case {
    int32_t stored, used;
  };
  for (const Case& c : {Case{2, 3}, Case{100, 64}, Case{5, 5}}) {
    ASSERT_EQ(WriteSystemParameter(image, kParamRedoOnlineGroups, c.stored, 1), kOk);
    ASSERT_EQ(ReadRedoGroupSetup(image, 2, &setup), kOk);
    EXPECT_EQ(setup.group_count, c.used);
    int32_t now = 0;
    ASSERT_EQ(ReadSystemParameter(image, kParamRedoOnlineGroups, &now), kOk);
    EXPECT_EQ(now, c.used) << c.stored;
    EXPECT_EQ(setup.group_size, 1 << 20);
    EXPECT_EQ(setup.database_id, 0x4321);
    EXPECT_EQ(setup.folder, "/data/db/Redo/");
  }
  ASSERT_EQ(WriteSystemParameter(image, kParamRedoMaxSize, 100, 1), kOk);
  EXPECT_EQ(ReadRedoGroupSetup(image, 2, &setup), kBadArgument);
  EXPECT_EQ(ReadRedoGroupSetup(SystemFileImage(), 2, &setup), kNullArgument);
}

}  // namespace
}  // namespace trelun::storage_service
