// The allocation rule: sizes, the free-space threshold per kind, the full
// and the reusable chains, and the limits of the file and the map block.
#include <gtest/gtest.h>

#include "formats/system_file_allocation.h"
#include "formats/system_file_results.h"
#include "formats/system_file_walk.h"
#include "formats/tests/system_file/system_image_fixture.h"

namespace trelun::testing {
namespace {

// Leaves `free` bytes in a block by moving its variable area down.
void LeaveFree(uint8_t* block, int32_t free) {
  LAYOUT_STORE(block, SystemBlockHead, variable_start, BLOCK_FIELD(block, fixed_end) + free);
}

TEST(Allocation, SizeMustBeOneToTheLargestWrite) {
  struct Case {
    int32_t bytes;
    int32_t expected;
  } cases[] = {{0x38000, kOk}, {1, kOk}, {0x38001, kAllocationSizeInvalid}, {0, kAllocationSizeInvalid},
               {-1, kAllocationSizeInvalid}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    SystemImage file;
    SystemBlockRef block;
    EXPECT_EQ(AllocateSystemBlock(file.image(), system_kind::kIndexes, c.bytes, 5, &block), c.expected);
    EXPECT_EQ(block.data != nullptr, c.expected == kOk);
  }
}

TEST(Allocation, KindsOutsideOneToNinetyNineGetNoBlockAndChangeNothing) {
  SystemImage file;
  std::vector<uint8_t> before(file.header(), file.header() + kSystemHeaderSize);
  for (OBJECTID kind : {0, 100, -3}) {
    SystemBlockRef block;
    EXPECT_EQ(AllocateSystemBlock(file.image(), kind, 10, 5, &block), kOk);
    EXPECT_EQ(block.data, nullptr);
  }
  EXPECT_TRUE(std::equal(before.begin(), before.end(), file.header()));
}

TEST(Allocation, EntryOfAnotherKindGives20) {
  SystemImage file;
  LAYOUT_STORE(KindEntry(file.header(), 7), ObjectMapEntry, object_id, 6);
  SystemBlockRef block;
  EXPECT_EQ(AllocateSystemBlock(file.image(), 7, 10, 5, &block), kObjectIdMismatch);
}

// A block whose free space equals the need is not returned; one byte more
// is. What happens to the block that cannot take the write depends on its
// room and its kind: it stays on the free-space chain only with 2048 bytes
// free, 32768 for kinds of large or variable records, and never when closed.
TEST(Allocation, FreeSpaceDecidesWhichChainABlockIsOn) {
  struct Case {
    OBJECTID kind;
    int32_t free;
    int32_t need;
    uint8_t full_flag;
    bool returned;
    bool stays_on_free_chain;
  } cases[] = {
      {system_kind::kIndexes, 5000, 5000, 0, false, true},
      {system_kind::kIndexes, 5001, 5000, 0, true, true},
      {system_kind::kIndexes, 2048, 4000, 0, false, true},
      {system_kind::kObjects, 2048, 4000, 0, false, false},
      {system_kind::kIndexes, 2047, 4000, 0, false, false},
      {system_kind::kIndexes, 9000, 9000, 1, false, false},
      {system_kind::kObjects, 32768, 40000, 0, false, true},
      {system_kind::kObjects, 32767, 40000, 0, false, false},
      {system_kind::kTables, 2048, 4000, 0, false, true},
      {system_kind::kForeignKeys, 2048, 4000, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " free " << c.free << " need " << c.need);
    SystemImage file;
    uint8_t* first = NewBlock(file.image(), c.kind);
    LeaveFree(first, c.free);
    LAYOUT_STORE(first, SystemBlockHead, full, c.full_flag);
    SystemBlockRef block;
    ASSERT_EQ(AllocateSystemBlock(file.image(), c.kind, c.need, 9, &block), kOk);
    EXPECT_EQ(block.data == first, c.returned);
    uint8_t* header = file.header();
    int64_t first_entry = MapEntryOffset(0);
    if (c.returned) continue;
    EXPECT_EQ(BLOCK_FIELD(block.data, block_number), 2);
    if (c.stays_on_free_chain) {
      EXPECT_EQ(KIND_FIELD(header, c.kind, full_chain), 0);
      EXPECT_EQ(LAYOUT_LOAD(file.base() + block.entry_offset, SystemMapEntry, next_entry), first_entry);
    } else {
      EXPECT_EQ(KIND_FIELD(header, c.kind, full_chain), first_entry);
      EXPECT_EQ(LAYOUT_LOAD(file.base() + first_entry, SystemMapEntry, next_entry), 0);
      EXPECT_EQ(LAYOUT_LOAD(file.image().map_block(), SystemMapBlockHead, last_change), 9);
    }
    EXPECT_EQ(KIND_FIELD(header, c.kind, free_chain), block.entry_offset);
  }
}

// Two neighbours retired in one walk both reach the full chain, and the
// block behind them that has room is returned.
TEST(Allocation, RetiresSeveralBlocksInOneWalk) {
  SystemImage file;
  uint8_t* a = NewBlock(file.image(), system_kind::kIndexes);
  uint8_t* b = NewBlock(file.image(), system_kind::kIndexes);
  uint8_t* c = NewBlock(file.image(), system_kind::kIndexes);  // chain: c -> b -> a
  LeaveFree(c, 100);
  LeaveFree(b, 100);
  LeaveFree(a, 10000);
  SystemBlockRef block;
  ASSERT_EQ(AllocateSystemBlock(file.image(), system_kind::kIndexes, 5000, 9, &block), kOk);
  EXPECT_EQ(block.data, a);
  std::vector<int32_t> walked;
  KindBlockWalk walk(file.image(), system_kind::kIndexes);
  SystemBlockRef next;
  while (walk.Next(&next) == kOk && next.data != nullptr) walked.push_back(next.number);
  EXPECT_EQ(walked, (std::vector<int32_t>{2, 3, 1}));  // full chain b, c (head pushes), then a
}

TEST(Allocation, FileWithoutRoomGives11) {
  SystemImage file(2);
  NewBlock(file.image(), system_kind::kIndexes);
  NewBlock(file.image(), system_kind::kIndexes);
  uint8_t* header = file.header();
  int32_t count = HEADER_FIELD(header, block_count);
  SystemBlockRef block;
  LAYOUT_STORE(KindEntry(header, system_kind::kIndexes), ObjectMapEntry, free_chain, int64_t{0});
  EXPECT_EQ(AllocateSystemBlock(file.image(), system_kind::kIndexes, 10, 9, &block), kSystemFileNoSpace);
  EXPECT_EQ(HEADER_FIELD(header, block_count), count);
  // A header that claims a larger file than the mapping does not help.
  LAYOUT_STORE(header, SystemFileHeader, file_size, int64_t{1} << 40);
  EXPECT_EQ(AllocateSystemBlock(file.image(), system_kind::kIndexes, 10, 9, &block), kSystemFileNoSpace);
}

// With 13105 map entries the map block is full, however large the file.
TEST(Allocation, FullMapBlockGives11EvenInALargeFile) {
  struct Case {
    int32_t entries;
    int32_t expected;
  } cases[] = {{13104, kOk}, {13105, kSystemFileNoSpace}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    SystemImage file(3);
    NewBlock(file.image(), system_kind::kIndexes);
    LAYOUT_STORE(file.image().map_block(), SystemMapBlockHead, entry_count, c.entries);
    LAYOUT_STORE(KindEntry(file.header(), system_kind::kIndexes), ObjectMapEntry, free_chain, int64_t{0});
    SystemBlockRef block;
    EXPECT_EQ(AllocateSystemBlock(file.image(), system_kind::kIndexes, 10, 9, &block), c.expected);
  }
}

// A block on the reusable chain is taken before the file grows; one whose
// block size is not 0x40000 gives 21.
TEST(Allocation, ReusableChainIsTakenFirst) {
  struct Case {
    int32_t stored_block_size;
    int32_t expected;
  } cases[] = {{kSystemBlockSize, kOk}, {0x20000, kReusedBlockWrongSize}};
  for (const Case& c : cases) {
    SystemImage file;
    uint8_t* old_block = NewBlock(file.image(), system_kind::kSequences);
    NewBlock(file.image(), system_kind::kIndexes);
    AddRecord(file.image(), old_block, RecordBytes(system_kind::kSequences, 0xEE));
    // Put block 1 on the reusable chain, off its kind's chains.
    uint8_t* header = file.header();
    LAYOUT_STORE(KindEntry(header, system_kind::kSequences), ObjectMapEntry, free_chain, int64_t{0});
    LAYOUT_STORE(header, SystemFileHeader, reusable_chain, MapEntryOffset(0));
    LAYOUT_STORE(old_block, SystemBlockHead, block_size, c.stored_block_size);
    int64_t position_before = HEADER_FIELD(header, next_block_position);
    SystemBlockRef block;
    ASSERT_EQ(AllocateSystemBlock(file.image(), system_kind::kViews, 100, 9, &block), c.expected);
    EXPECT_EQ(HEADER_FIELD(header, next_block_position), position_before);
    if (c.expected != kOk) continue;
    EXPECT_EQ(block.data, old_block);
    EXPECT_EQ(block.number, 1);
    EXPECT_EQ(HEADER_FIELD(header, reusable_chain), 0);
    EXPECT_EQ(KIND_FIELD(header, system_kind::kViews, free_chain), MapEntryOffset(0));
    EXPECT_EQ(BLOCK_FIELD(old_block, object_id), system_kind::kViews);
    EXPECT_EQ(BLOCK_FIELD(old_block, record_size), 188);
    EXPECT_EQ(BLOCK_FIELD(old_block, record_count), 0);
    EXPECT_EQ(old_block[kBlockRecordsOffset + 10], 0);  // the old record is gone
  }
}

TEST(Allocation, UnknownKindGetsRecordSize24) {
  SystemImage file;
  SystemBlockRef block;
  ASSERT_EQ(AllocateSystemBlock(file.image(), 42, 10, 5, &block), kOk);
  EXPECT_EQ(BLOCK_FIELD(block.data, record_size), 24);
  EXPECT_FALSE(RecordKindOf(42).known);
}

}  // namespace
}  // namespace trelun::testing
