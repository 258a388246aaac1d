/*
 * Checks how the cache's table and index timestamps, each with a list of pending stamps, get into
 * the system file and its header in memory. A writer is built over a set of targets (the file, the
 * header, a status block, a redo gate), and the tests swap single targets to pause it or watch it.
 * After a call they compare three places that can differ: the bytes on disk, the header in memory
 * and the recovery point of the gate. Low disk space warnings, which go through the same writer,
 * are checked at the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "formats/system_file.h"
#include "formats/system_file_header_fields.h"
#include "storage_service/cache_stamps.h"
#include "storage_service/tests/support/cache_fixture.h"
#include "storage_service/tests/support/log_capture.h"
#include "storage_service/tests/support/system_file_on_disk.h"

namespace trelun::storage_service {
namespace {

// The two 8-byte stamps adjoin (150 + 8 = 158), and so do the two pieces (6822 + 4100 = 10922). A
// write that runs over its end on the table side would land in the index side's bytes.
constexpr int64_t kTableStamp = 150;
constexpr int64_t kIndexStamp = 158;
constexpr int64_t kTablePiece = 6822;
constexpr int64_t kIndexPiece = 10922;
// A piece is a 4-byte count followed by a 4096-byte list, room for 512 stamps of 8 bytes.
constexpr int64_t kPiece = 4100;

class CacheStamps : public ::testing::Test {
 protected:
  // Tests with several cases call this again to give each case a fresh file and header. The writer
  // takes its targets from the file object, so it has to be replaced after the file and together
  // with it.
  void SetUp() override {
    system_file = std::make_unique<testing::SystemFileOnDisk>(instance.home());
    writer = std::make_unique<CacheStampWriter>(system_file->Targets());
  }
  // Builds a full list area holding first, first + 1 and so on, with zeros behind them: List(700,
  // 3) holds 700, 701 and 702 in its first 24 bytes. The count must not exceed 512, or the copy
  // runs past the vector.
  std::vector<std::byte> List(int64_t first, int count) {
    std::vector<std::byte> list(4096);
    for (int i = 0; i < count; ++i) {
      const int64_t stamp = first + i;
      std::memcpy(list.data() + 8 * i, &stamp, 8);
    }
    return list;
  }
  // The whole file but the given ranges must still be zero.
  bool ZeroOutside(std::initializer_list<std::pair<int64_t, int64_t>> ranges) {
    // Reads up to the first block only. Ranges are offset and size with the end left out, so {150,
    // 8} excuses bytes 150 to 157. Bytes inside a range may have any value.
    const auto bytes = system_file->OnDisk(0, kSystemFirstBlockOffset);
    for (size_t i = 0; i < bytes.size(); ++i) {
      bool inside = false;
      for (const auto& [offset, size] : ranges)
        inside |= static_cast<int64_t>(i) >= offset && static_cast<int64_t>(i) < offset + size;
      if (!inside && bytes[i] != std::byte{0}) return false;
    }
    return true;
  }

  // The order of these members matters: the file lives in the instance's home and the writer works
  // on the file, so they are destroyed in the reverse order.
  testing::CacheTestInstance instance;
  std::unique_ptr<testing::SystemFileOnDisk> system_file;
  std::unique_ptr<CacheStampWriter> writer;
  StorageThreadContext context;
};

TEST_F(CacheStamps, EachSideWritesItsStampAndItsPieceOnly) {
  struct Case {
    bool table;
    int64_t stamp_offset;
    int64_t piece_offset;
  } cases[] = {{true, kTableStamp, kTablePiece}, {false, kIndexStamp, kIndexPiece}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table ? "table" : "index");
    SetUp();
    const auto list = List(700, 3);
    const int32_t rc = c.table ? writer->WriteCacheTableTimestamp(&context, 9000, list.data(), 3)
                               : writer->WriteCacheIndexTimestamp(&context, 9000, list.data(), 3);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(system_file->StampOnDisk(c.stamp_offset), 9000);
    EXPECT_EQ(system_file->CountOnDisk(c.piece_offset), 3);
    // The whole list area is compared, not just the three stamps, so the rest of it must be zero
    // on disk.
    EXPECT_EQ(system_file->OnDisk(c.piece_offset + 4, 4096), list);
    EXPECT_TRUE(ZeroOutside({{c.stamp_offset, 8}, {c.piece_offset, kPiece}}));
  }
}

TEST_F(CacheStamps, AnOlderStampWithoutAListChangesNothing) {
  ASSERT_EQ(writer->WriteCacheTableTimestamp(&context, 9000, nullptr, 0), 0);
  const auto before = system_file->OnDisk(0, kSystemFirstBlockOffset);
  // An equal stamp counts as not newer, the same as a lower one. Ignoring it is no error: the
  // calls still return 0.
  for (int64_t stamp : {int64_t{9000}, int64_t{8000}}) {
    ASSERT_EQ(writer->WriteCacheTableTimestamp(&context, stamp, nullptr, 0), 0);
    ASSERT_EQ(writer->WriteCacheIndexTimestamp(&context, -1, nullptr, 0), 0);
  }
  EXPECT_EQ(system_file->OnDisk(0, kSystemFirstBlockOffset), before);
  EXPECT_EQ(system_file->InMemory<int64_t>(offsetof(SystemFileHeader, cache_table_timestamp)), 9000);
}

TEST_F(CacheStamps, Count255WithoutAListClearsAStoredTableCount) {
  const auto list = List(1, 4);
  // The stamps rise from 100 to 200 to 300 because a call without a list does nothing unless its
  // stamp is newer. With a stamp that did not rise, the count checks below would say nothing about
  // the count rule.
  ASSERT_EQ(writer->WriteCacheTableTimestamp(&context, 100, list.data(), 4), 0);
  ASSERT_EQ(system_file->CountOnDisk(kTablePiece), 4);
  // Without a list, another count leaves the stored one; 255 clears it.
  ASSERT_EQ(writer->WriteCacheTableTimestamp(&context, 200, nullptr, 7), 0);
  EXPECT_EQ(system_file->CountOnDisk(kTablePiece), 4);
  ASSERT_EQ(writer->WriteCacheTableTimestamp(&context, 300, nullptr, kClearTableList), 0);
  EXPECT_EQ(system_file->CountOnDisk(kTablePiece), 0);
  EXPECT_EQ(system_file->StampOnDisk(kTableStamp), 300);
  // The index side has no such rule: the count it is given is stored.
  ASSERT_EQ(writer->WriteCacheIndexTimestamp(&context, 300, nullptr, kClearTableList), 0);
  EXPECT_EQ(system_file->CountOnDisk(kIndexPiece), 255);
}

TEST_F(CacheStamps, WhilePausedTheStampStaysInMemory) {
  struct Case {
    const char* name;
    bool pause_byte;
    bool hold_byte;
  } cases[] = {{"pause byte", true, false}, {"hold byte", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // The view is laid over these bytes, so the vector must outlive the writer that gets the view.
    std::vector<std::byte> status(formats::kStatusBlockSize);
    formats::StatusBlockView view(status.data(), status.size());
    // Each case sets one of the two bytes and clears the other, which shows that either one alone
    // keeps the stamp off the disk.
    view.SetSlotBusy(c.pause_byte);
    system_file->header()->forbid_save = c.hold_byte ? 1 : 0;
    CacheStampTargets targets = system_file->Targets();
    targets.status_block = view;
    CacheStampWriter paused(targets);
    ASSERT_EQ(paused.WriteCacheTableTimestamp(&context, 5000, nullptr, 0), 0);
    EXPECT_EQ(system_file->InMemory<int64_t>(offsetof(SystemFileHeader, cache_table_timestamp)), 5000);
    EXPECT_EQ(system_file->StampOnDisk(kTableStamp), 0);
  }
}

TEST_F(CacheStamps, AFailedWriteLeavesTheHeaderAsTheDiskHasIt) {
  const auto list = List(1, 2);
  ASSERT_EQ(writer->WriteCacheTableTimestamp(&context, 100, list.data(), 2), 0);
  // Closing the file makes the next write fail while the header in memory stays usable.
  system_file->file.Close();
  testing::LogCapture log;
  // The second list differs from the first in count and values, so a field that was not put back
  // shows: the count would be 5 instead of 2, and the second entry 51 instead of 2.
  const auto other = List(50, 5);
  EXPECT_EQ(writer->WriteCacheTableTimestamp(&context, 200, other.data(), 5), kStampWriteFailed);
  EXPECT_EQ(log.Count(10017002), 1);
  EXPECT_EQ(system_file->InMemory<int64_t>(offsetof(SystemFileHeader, cache_table_timestamp)), 100);
  EXPECT_EQ(system_file->InMemory<uint16_t>(offsetof(SystemFileHeader, pending_table_count)), 2);
  EXPECT_EQ(system_file->InMemory<int64_t>(offsetof(SystemFileHeader, pending_table_stamps) + 8), 2);
}

// The redo writer reuses a log group only below the stamps the gate holds,
// so the gate hears of a stamp only once the disk has it: not of one kept
// in memory while paused, nor of one whose write failed.
TEST_F(CacheStamps, TheRedoGateHearsOnlyOfStampsThatReachedTheDisk) {
  struct Case {
    const char* name;
    bool table;
    bool paused;
    bool fails;
  } cases[] = {
      {"table stamp written", true, false, false},
      {"index stamp written", false, false, false},
      {"paused", true, true, false},
      {"failed write", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    RedoSaveGate gate;
    gate.PointSaved(1000);
    std::vector<std::byte> status(formats::kStatusBlockSize);
    formats::StatusBlockView view(status.data(), status.size());
    view.SetSlotBusy(c.paused);
    CacheStampTargets targets = system_file->Targets();
    targets.status_block = view;
    targets.redo_gate = &gate;
    CacheStampWriter stamps(targets);
    testing::LogCapture log;
    // The file is closed only after the targets are taken, and with the log capture already in
    // place for what the failure logs.
    if (c.fails) system_file->file.Close();
    const auto list = List(600, 2);
    const int32_t rc = c.table ? stamps.WriteCacheTableTimestamp(&context, 700, list.data(), 2)
                               : stamps.WriteCacheIndexTimestamp(&context, 700, list.data(), 2);
    EXPECT_EQ(rc, c.fails ? kStampWriteFailed : 0);
    // A table write reports the index side here, and the other way round. With the saved point and
    // the other side both at 1000, a stamp of 700 that reached the disk sets the recovery point to
    // 700. If this write was never reported, the point stays 0.
    gate.CachedStampSaved(c.table ? RedoSaveGate::CachedStamp::kIndexes : RedoSaveGate::CachedStamp::kTables, 1000);
    // The other side is past it: the point is what this write left.
    EXPECT_EQ(gate.recovery_point(), c.fails || c.paused ? 0 : 700);
  }
}

// Parameter 0 gives a limit of 512 MB, any other value here is the limit itself, and the warning
// needs free space strictly below it: 511 warns and 512 does not, 999 warns under 1000 and 1000
// does not.
TEST_F(CacheStamps, LowDiskSpaceWarnsForCachedFilesOnly) {
  struct Case {
    formats::DataFileType type;
    int64_t free_megabytes;
    int32_t parameter;
    uint8_t table_byte;
    uint8_t index_byte;
    int32_t code;
  } cases[] = {
      {formats::DataFileType::kCachedTableDataFile, 511, 0, 1, 0, 10031001},
      {formats::DataFileType::kCachedIndexFile, 511, 0, 0, 1, 10031002},
      {formats::DataFileType::kCachedTableDataFile, 512, 0, 0, 0, 0},
      {formats::DataFileType::kMemoryDataFile, 1, 0, 0, 0, 0},
      {formats::DataFileType::kCachedIndexFile, 999, 1000, 0, 1, 10031002},
      {formats::DataFileType::kCachedIndexFile, 1000, 1000, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.free_megabytes);
    SetUp();
    ASSERT_EQ(WriteSystemParameter(system_file->Targets().header, kParamDiskFileWarningSize, c.parameter, 1), 0);
    // The capture starts after the parameter is written, so the check for an empty log covers the
    // space change alone.
    testing::LogCapture log;
    writer->OnFileSpaceChange(c.type, c.free_megabytes);
    // Both bytes are checked in each case, so a warning set on the wrong side fails too.
    EXPECT_EQ(system_file->InMemory<uint8_t>(offsetof(SystemFileHeader, table_disk_warning)), c.table_byte);
    EXPECT_EQ(system_file->InMemory<uint8_t>(offsetof(SystemFileHeader, index_disk_warning)), c.index_byte);
    if (c.code != 0) {
      EXPECT_EQ(log.Count(c.code), 1);
    } else {
      EXPECT_TRUE(log.Texts().empty());
    }
  }
}

}  // namespace
}  // namespace trelun::storage_service
