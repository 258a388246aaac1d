#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "core/common/internal_codes.h"
#include "formats/byte_layout_field.h"
#include "formats/flush_queue_entry.h"
#include "server/storage/cache/header_snapshot.h"
#include "server/storage/tests/support/cached_file_region.h"

namespace trelun::storage::testing {
namespace {

using formats::CachedFileHeader;
using formats::FileMapBlock;
using formats::FlushKind;
using formats::FlushRecord;

struct Expected {
  FlushKind kind;
  int64_t position;
  int32_t number;
};

class HeaderSnapshot : public ::testing::Test {
 protected:
  CachedFileRegion region;
  FlushSlots slots{region.view()};
  FlushRecord records[formats::kFlushRecordCapacity] = {};
  HeaderCollection state;

  void SetUp() override { slots.Reset(); }

  int32_t Collect() {
    std::memset(records, 0, sizeof records);
    return BackupFileMap(region.view(), file.header, {&slots, records, formats::kFlushRecordCapacity}, &state);
  }
  std::vector<Expected> Listed() const {
    std::vector<Expected> listed;
    for (const FlushRecord& r : records) {
      if (r.Size == 0) break;
      listed.push_back({static_cast<FlushKind>(r.Kind), r.FilePosition, r.Number});
    }
    return listed;
  }
  uint8_t Flag(std::byte* block, size_t offset) const { return static_cast<uint8_t>(block[offset]); }
  std::byte* Map(int index) const { return region.view().CacheBlockAt(file.maps[index]); }
  void ChangeMap(int index, int64_t stamp) {
    BYTE_LAYOUT_STORE(Map(index), FileMapBlock, Stamp, stamp);
    BYTE_LAYOUT_STORE(file.header, CachedFileHeader, NewestChange, stamp);
    BYTE_LAYOUT_STORE(file.header, CachedFileHeader, Changed, uint8_t{1});
  }
  // Slots from `first` on stay busy: only first - cursor slots can be had.
  void KeepBusyFrom(int first) {
    auto* table = reinterpret_cast<formats::StagingRecord*>(region.view().base() + formats::kHeaderStagingOffset);
    for (int i = first; i < formats::kCopySlotCount; ++i) table[i].Busy = 1;
  }
  // What the persistence service does after writing the entries.
  void FreeAllSlots() {
    auto* table = reinterpret_cast<formats::StagingRecord*>(region.view().base() + formats::kHeaderStagingOffset);
    for (int i = 0; i < formats::kCopySlotCount; ++i) table[i].Busy = 0;
  }

  BuiltFile file;
};

void ExpectRecords(const std::vector<Expected>& got, const std::vector<Expected>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].kind, want[i].kind) << i;
    EXPECT_EQ(got[i].position, want[i].position) << i;
    EXPECT_EQ(got[i].number, want[i].number) << i;
  }
}

TEST_F(HeaderSnapshot, UnchangedHeaderGivesNoRecordEvenWithMapsUnchanged) {
  file = region.MakeFile(3, formats::kCachedDataFileKind, 2, 3);
  ASSERT_EQ(Collect(), kOk);
  EXPECT_TRUE(Listed().empty());
  EXPECT_EQ(state.cursor, 0);
  EXPECT_FALSE(slots.CopySlotBusy(0));
}

TEST_F(HeaderSnapshot, ChangedHeaderWithOnlyTheSecondMapChanged) {
  file = region.MakeFile(3, formats::kCachedDataFileKind, 2, 3);
  ChangeMap(1, 40);
  BYTE_LAYOUT_STORE(Map(1), FileMapBlock, Changed, uint8_t{1});
  ASSERT_EQ(Collect(), kOk);
  ExpectRecords(Listed(), {{FlushKind::kFileHeader, 0, 0},
                           {FlushKind::kExtensionHeader, 16384, 1},
                           {FlushKind::kExtensionHeader, 32768, 2},
                           {FlushKind::kMapBlock, 4 * 16384, 2}});
  EXPECT_EQ(state.cursor, 0);
  EXPECT_EQ(state.stamp, 40);
  EXPECT_EQ(Flag(file.header, offsetof(CachedFileHeader, Changed)), 0);
  EXPECT_EQ(Flag(Map(1), offsetof(FileMapBlock, Changed)), 0);
  // The copies are what the writer puts on disk: the header's copy carries
  // the stamp it stands for, no copy carries a changed flag.
  const std::byte* header_copy = slots.CopyArea() + records[0].CopyOffset;
  EXPECT_EQ(BYTE_LAYOUT_LOAD(header_copy, CachedFileHeader, HandedOverStamp), 40);
  EXPECT_EQ(std::memcmp(header_copy, formats::kCachedDataFileTag, 4), 0);
  const std::byte* map_copy = slots.CopyArea() + records[3].CopyOffset;
  EXPECT_EQ(BYTE_LAYOUT_LOAD(map_copy, FileMapBlock, MapBlockNumber), 2);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(map_copy, FileMapBlock, Changed), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(int32_t{records[i].Size}, 16384);
}

TEST_F(HeaderSnapshot, NoFreeCopySlotKeepsEverythingChanged) {
  file = region.MakeFile(3, formats::kCachedDataFileKind, 2, 3);
  ChangeMap(0, 40);
  KeepBusyFrom(0);
  ASSERT_EQ(Collect(), kOk);
  EXPECT_TRUE(Listed().empty());
  EXPECT_NE(state.cursor, 0);
  EXPECT_EQ(Flag(file.header, offsetof(CachedFileHeader, Changed)), 1);
}

TEST_F(HeaderSnapshot, ResumedCollectionSkipsMapsAlreadyHandedOver) {
  file = region.MakeFile(3, formats::kCachedDataFileKind, 2, 3);
  ChangeMap(0, 50);
  ChangeMap(2, 50);
  KeepBusyFrom(4);  // header, two extension headers and Map 1 fit
  ASSERT_EQ(Collect(), kOk);
  ExpectRecords(Listed(), {{FlushKind::kFileHeader, 0, 0},
                           {FlushKind::kExtensionHeader, 16384, 1},
                           {FlushKind::kExtensionHeader, 32768, 2},
                           {FlushKind::kMapBlock, 3 * 16384, 1}});
  EXPECT_EQ(state.cursor, file.maps[2]);
  FreeAllSlots();
  ASSERT_EQ(Collect(), kOk);
  // The header did not change again; extension headers have no flag and
  // are copied on every pass; Map 1 went with the first call.
  ExpectRecords(Listed(), {{FlushKind::kExtensionHeader, 16384, 1},
                           {FlushKind::kExtensionHeader, 32768, 2},
                           {FlushKind::kMapBlock, 5 * 16384, 3}});
  EXPECT_EQ(state.cursor, 0);
  EXPECT_EQ(state.stamp, 50);
}

TEST_F(HeaderSnapshot, IndexFileWithoutExtensionsAndALastExtensionPointingAtZero) {
  file = region.MakeFile(4, formats::kCachedIndexFileKind, 1, 1);
  // One service writes 0 as the last extension header's next position:
  // the Map block still goes to the header's first Map position.
  BYTE_LAYOUT_STORE(region.view().CacheBlockAt(file.extensions[0]), formats::FileExtensionHeader, NextPosition,
                    int64_t{0});
  ChangeMap(0, 20);
  ASSERT_EQ(Collect(), kOk);
  ExpectRecords(Listed(), {{FlushKind::kFileHeader, 0, 0},
                           {FlushKind::kExtensionHeader, 16384, 1},
                           {FlushKind::kMapBlock, 32768, 1}});
}

TEST_F(HeaderSnapshot, DamagedChainKeepsWhatWasCopiedAndReportsIt) {
  file = region.MakeFile(3, formats::kCachedDataFileKind, 2, 1);
  BYTE_LAYOUT_STORE(region.view().CacheBlockAt(file.extensions[1]), formats::FileExtensionHeader, Sequence,
                    uint8_t{7});
  ChangeMap(0, 20);
  EXPECT_EQ(Collect(), kHeaderChainDamaged);
  ExpectRecords(Listed(), {{FlushKind::kFileHeader, 0, 0}, {FlushKind::kExtensionHeader, 16384, 1}});
  EXPECT_NE(state.cursor, 0);
}

// A collection needing more copy slots than there are: the header's
// snapshot is held until the last Map block has gone out, while the other
// slots come back from the service after each round. Each round finds its
// slots past the held one. (Only the slot under the cursor was ever taken:
// once the cursor came round to the held header the collection stopped
// for good, and so did the writer, the collectors and every session
// queueing a block: a CREATE INDEX over a million rows that never ended.)
TEST_F(HeaderSnapshot, ACollectionLongerThanTheCopySlotsEndsWhileItsHeaderIsHeld) {
  constexpr int kMaps = 3 * formats::kCopySlotCount;
  file = region.MakeFile(3, formats::kCachedDataFileKind, 1, kMaps);
  for (int i = 0; i < kMaps; ++i) ChangeMap(i, 60);
  std::vector<int32_t> maps;
  int headers = 0;
  for (int round = 0; round < 4 * kMaps && (round == 0 || state.cursor != 0); ++round) {
    ASSERT_EQ(Collect(), kOk);
    for (const FlushRecord& r : records) {
      if (r.Size == 0) break;
      const auto kind = static_cast<FlushKind>(r.Kind);
      if (kind == FlushKind::kFileHeader) {
        ++headers;  // kept by the writer until the end
        continue;
      }
      if (kind == FlushKind::kMapBlock) maps.push_back(static_cast<int32_t>(r.Number));
      slots.ReleaseCopySlot(static_cast<uint8_t>(r.CopyOffset / formats::kCopySlotSize));  // written
    }
  }
  EXPECT_EQ(state.cursor, 0) << "the collection did not end";
  EXPECT_EQ(headers, 1);
  std::vector<int32_t> every(kMaps);
  for (int i = 0; i < kMaps; ++i) every[i] = i + 1;
  EXPECT_EQ(maps, every);
}

TEST(FlushSlotsRing, ABusySlotIsPassedOverAndAFullRingRefuses) {
  CachedFileRegion region;
  FlushSlots slots(region.view());
  slots.Reset();
  uint8_t slot = 0;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(slots.AllocCopySlot(&slot), kOk);
  EXPECT_EQ(slot, 3);
  auto* table = reinterpret_cast<formats::StagingRecord*>(region.view().base() + formats::kHeaderStagingOffset);
  table[4].Busy = 1;
  ASSERT_EQ(slots.AllocCopySlot(&slot), kOk);
  EXPECT_EQ(slot, 5);
  // Round the ring past the held slot 4 again, slots coming back as the
  // service frees them.
  for (int i = 0; i < 2 * formats::kCopySlotCount; ++i) {
    slots.ReleaseCopySlot(slot);
    ASSERT_EQ(slots.AllocCopySlot(&slot), kOk) << i;
    EXPECT_NE(slot, 4);
  }
  EXPECT_TRUE(slots.CopySlotBusy(4));
  for (int i = 0; i < formats::kCopySlotCount; ++i) table[i].Busy = 1;
  EXPECT_EQ(slots.AllocCopySlot(&slot), 1);
  // Index-ring list slots are 16..31 and wrap within their half.
  for (int i = 0; i < 16; ++i) ASSERT_EQ(slots.AllocListSlot(FlushRingClass::kIndex, &slot), kOk);
  EXPECT_EQ(slot, 31);
  EXPECT_EQ(slots.AllocListSlot(FlushRingClass::kIndex, &slot), 1);
  ASSERT_EQ(slots.AllocListSlot(FlushRingClass::kTable, &slot), kOk);
  EXPECT_EQ(slot, 0);
}

}  // namespace
}  // namespace trelun::storage::testing
