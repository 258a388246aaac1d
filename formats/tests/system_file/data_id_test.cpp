// Resolving DataIDs: the file check before any lookup, the block lookup,
// the search over record numbers that compaction moved, and database slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "formats/system_data_id.h"
#include "formats/system_file_compaction.h"
#include "formats/system_file_record_write.h"
#include "formats/tests/system_file/system_image_fixture.h"

namespace trelun::testing {
namespace {

// Resolves DataIDs against system images built in memory and compares the answer with what was put
// into them. FinderOf turns an image into the block lookup that ResolveDataID takes as a callback,
// counting calls when given a counter, so a test can tell a refusal made before the lookup from
// one made after it. The returned lambda holds the image by reference and the counter by pointer,
// so both must outlive it. One test calls FindRecordPosition directly on renumbered records; the
// others go through ResolveDataID.
auto FinderOf(const SystemFileImage& image, int* calls = nullptr) {
  return [&image, calls](int32_t number) {
    if (calls != nullptr) ++*calls;
    return FindBlockByNumber(image, number);
  };
}

TEST(DataID, FileAndBlockAreCheckedFirst) {
  SystemImage file;
  AllocateNewFileKinds(file.image());
  uint8_t* files = FindBlockByNumber(file.image(), 1);
  AddRecord(file.image(), files, RecordBytes(system_kind::kFiles));
  struct Case {
    DataID id;
    int32_t expected;
    int lookups;
  } cases[] = {
      {MakeDataID(1, 0), kOk, 1},
      {MakeDataID(1, 0, 2), kDataIdWrongFile, 0},
      {MakeDataID(1, 0, 0), kDataIdWrongFile, 0},
      {MakeDataID(99, 0), kDataIdBlockNotFound, 1},
      {MakeDataID(1, 1), kDataIdRecordNotFound, 1},
  };
  // The lookup count shows the order of the checks: file numbers 2 and 0 are refused with no
  // lookup, while block 99 and record 1 each cost exactly one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    int calls = 0;
    RecordLocation location;
    EXPECT_EQ(ResolveDataID(c.id, FinderOf(file.image(), &calls), &location), c.expected);
    EXPECT_EQ(calls, c.lookups);
    // The location starts out empty and must stay without a block on each failure, so a caller
    // can't mistake it for a result.
    EXPECT_EQ(location.block != nullptr, c.expected == kOk);
  }
}

// The search against a plain scan, over blocks whose numbers have gaps at
// the start, in the middle and at the end, for every number around them.
TEST(DataID, SearchFindsEveryNumberAnyGapsLeave) {
  // In each list the index is the record's position and the value its number: in {0, 1, 2, 9, 10,
  // 11, 40}, number 9 sits at position 3 and number 8 must be reported missing.
  const std::vector<std::vector<int32_t>> layouts = {
      {},
      {0},
      {5},
      {0, 1, 2, 3, 4, 5, 6, 7},
      {3, 4, 5, 6, 7, 8, 9},
      {0, 1, 2, 9, 10, 11, 40},
      {1, 3, 5, 7, 9, 11, 13, 15, 17},
      {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 100, 1000, 0xFFFFF},
      {7, 8},
  };
  for (const auto& numbers : layouts) {
    SystemImage file(2);
    uint8_t* block = NewBlock(file.image(), system_kind::kGrants);
    for (int32_t number : numbers) {
      std::vector<uint8_t> record = RecordBytes(system_kind::kGrants);
      int32_t position = AddRecord(file.image(), block, record);
      // Overwrites the number in the record's first four bytes to create the gaps without deleting
      // anything. Records of this kind are 20 bytes long, so position 3 starts 60 bytes after
      // kBlockRecordsOffset.
      StoreUnaligned<int32_t>(block + kBlockRecordsOffset + position * 20, 0, number);
    }
    // Goes three past the last number to cover misses beyond the end: {7, 8} is searched from 0 to
    // 11. An empty block is asked for 0 to 4, and the cap of 1100 keeps the sparse list from
    // running to a million rounds.
    int32_t top = numbers.empty() ? 4 : std::min(numbers.back() + 3, 1100);
    for (int32_t r = 0; r <= top; ++r) {
      auto at = std::find(numbers.begin(), numbers.end(), r);
      int32_t position = -1;
      int32_t rc = FindRecordPosition(block, static_cast<uint32_t>(r), &position);
      if (at == numbers.end()) {
        EXPECT_EQ(rc, kDataIdRecordNotFound) << "record " << r;
      } else {
        EXPECT_EQ(rc, kOk) << "record " << r;
        EXPECT_EQ(position, at - numbers.begin()) << "record " << r;
      }
    }
  }
}

// Records of a fixed kind and of a slot kind, some deleted, the block
// compacted: numbers no longer match positions, and every live record is
// still found while the deleted ones give 9.
TEST(DataID, LiveRecordsResolveAfterDeletionAndCompaction) {
  std::vector<uint8_t> work(kCompactionWorkSize);
  // Gaps at the start, as a run, alone and at the very end. Seven of 40 go, so 33 must remain.
  const std::set<int32_t> deleted = {0, 3, 4, 5, 17, 38, 39};
  for (OBJECTID kind : {system_kind::kGrants, system_kind::kObjects}) {
    SCOPED_TRACE(kind);
    SystemImage file(2);
    uint8_t* block = NewBlock(file.image(), kind);
    int32_t number = LAYOUT_LOAD(block, SystemBlockHead, block_number);
    for (int32_t i = 0; i < 40; ++i) {
      std::vector<uint8_t> data = DataBytes(100, uint8_t(i));
      AddRecord(file.image(), block, RecordBytes(kind), kind == system_kind::kObjects ? data : std::vector<uint8_t>{});
    }
    // The set serves as positions here and as record numbers in the loop below. That works
    // because, until the block is compacted, number i stands at position i.
    for (int32_t position : deleted) ASSERT_EQ(DeleteSystemRecord(file.image(), block, position, 2), kOk);
    ASSERT_EQ(CompactSystemBlock(file.image(), block, kind, 3, true, work), kOk);
    ASSERT_EQ(BLOCK_FIELD(block, record_count), 40 - static_cast<int32_t>(deleted.size()));
    // Runs to 41, two past the highest number handed out, so numbers that never existed are tried
    // as well as deleted ones.
    for (uint32_t r = 0; r < 42; ++r) {
      RecordLocation location;
      int32_t rc = ResolveDataID(MakeDataID(number, r), FinderOf(file.image()), &location);
      if (r >= 40 || deleted.count(r) != 0) {
        EXPECT_EQ(rc, kDataIdRecordNotFound) << r;
        continue;
      }
      ASSERT_EQ(rc, kOk) << r;
      // Reads the number back from the record itself, which proves that the offset leads to the
      // right record and not just to some live one.
      EXPECT_EQ(LoadUnaligned<uint32_t>(location.block, location.offset), r);
      EXPECT_EQ(location.offset, kBlockRecordsOffset + location.position * RecordKindOf(kind).record_size);
    }
  }
}

TEST(DataID, DatabaseRecordsResolveBySlot) {
  SystemImage file;
  AllocateNewFileKinds(file.image());
  uint8_t* databases = FindBlockByNumber(file.image(), 7);
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> record = RecordBytes(system_kind::kDatabases);
    record[64] = static_cast<uint8_t>(10 + i);  // the database number is no record number
    AddRecord(file.image(), databases, record);
  }
  // Three additions leave the counter at 0, so records of this kind take no number from it and the
  // DataID's record part has to be read as a slot.
  EXPECT_EQ(BLOCK_FIELD(databases, next_record_number), 0);
  for (uint32_t slot = 0; slot < 4; ++slot) {
    RecordLocation location;
    int32_t rc = ResolveDataID(MakeDataID(7, slot), FinderOf(file.image()), &location);
    if (slot == 3) {
      EXPECT_EQ(rc, kDataIdRecordNotFound);
    } else {
      ASSERT_EQ(rc, kOk);
      EXPECT_EQ(location.position, static_cast<int32_t>(slot));
      // Byte 64 tells the records apart: slot 2 must lead to the one holding 12.
      EXPECT_EQ(location.block[location.offset + 64], 10 + slot);
    }
  }
}

}  // namespace
}  // namespace trelun::testing
