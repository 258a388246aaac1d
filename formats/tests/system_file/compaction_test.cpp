// Compaction of fixed and variable kinds, the gain threshold, merging of
// chained pieces, and the trimming of deleted database records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/system_file_compaction.h"
#include "formats/system_file_flags.h"
#include "formats/system_file_pieces.h"
#include "formats/system_file_record_write.h"
#include "formats/system_file_results.h"
#include "formats/tests/system_file/system_image_fixture.h"

namespace trelun::testing {
namespace {

// Each test gets its own instance, since gtest builds the fixture anew. file_ has room for eight
// blocks because the database test needs the block numbered 7. The tests that loop over cases
// build a small local image instead, so one case can't pass its blocks on to the next.
class Compaction : public ::testing::Test {
 protected:
  SystemImage file_{8};
  std::vector<uint8_t> work_ = std::vector<uint8_t>(kCompactionWorkSize);
};

// Records keep their numbers while their positions close up. With positions 2 and 3 deleted,
// records 0, 1, 4 and 5 remain, fixed_end becomes 60 + 72 * 4 = 348, and record 4 now starts at 60
// + 72 * 2 = 204, where its byte 10 still reads 0x14.
TEST_F(Compaction, FixedKindLosesEveryDeletedRecord) {
  struct Case {
    std::vector<int32_t> deleted;
    std::vector<int32_t> kept;
  } cases[] = {
      {{2, 3}, {0, 1, 4, 5}},
      {{0, 5}, {1, 2, 3, 4}},
      {{0, 1, 2, 3, 4, 5}, {}},
      {{}, {0, 1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SystemImage file(2);
    uint8_t* block = NewBlock(file.image(), system_kind::kIndexes);
    for (int i = 0; i < 6; ++i) AddRecord(file.image(), block, RecordBytes(system_kind::kIndexes, uint8_t(0x10 + i)));
    for (int32_t position : c.deleted) ASSERT_EQ(DeleteSystemRecord(file.image(), block, position, 2), kOk);
    // Fixed kinds need neither force nor a work buffer. The first case frees just 144 bytes, far
    // below the 2048 that variable kinds must gain, and is compacted all the same.
    ASSERT_EQ(CompactSystemBlock(file.image(), block, system_kind::kIndexes, 3, false, {}), kOk);
    EXPECT_EQ(RecordNumbers(block), c.kept);
    int32_t end = 60 + 72 * static_cast<int32_t>(c.kept.size());
    EXPECT_EQ(BLOCK_FIELD(block, fixed_end), end);
    for (size_t i = 0; i < c.kept.size(); ++i) EXPECT_EQ(block[60 + 72 * i + 10], 0x10 + c.kept[i]);
    // When nothing was deleted, end equals 60 + 72 * 6 = 492, the range is empty and the check
    // holds trivially.
    EXPECT_TRUE(std::all_of(block + end, block + 60 + 72 * 6, [](uint8_t b) { return b == 0; }))
        << "freed tail is zeroed";
    EXPECT_EQ(BLOCK_FIELD(block, last_change), 3) << "stamped even when nothing was removed";
  }
}

// One record of data L deleted from a block of slots wins 24 + its piece;
// a gain of 2048 bytes or less leaves the block untouched and unstamped.
TEST_F(Compaction, VariableKindSkipsASmallGainUnlessForced) {
  struct Case {
    int32_t deleted_length;
    bool force;
    bool compacted;
  } cases[] = {
      {1964, false, false},  // 24 + 2016 = 2040
      {1996, false, true},   // 24 + 2048 = 2072
      {1964, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deleted_length);
    SystemImage file(2);
    uint8_t* block = NewBlock(file.image(), system_kind::kObjects);
    AddRecord(file.image(), block, RecordBytes(system_kind::kObjects), DataBytes(100));
    AddRecord(file.image(), block, RecordBytes(system_kind::kObjects), DataBytes(c.deleted_length));
    AddRecord(file.image(), block, RecordBytes(system_kind::kObjects), DataBytes(300, 7));
    ASSERT_EQ(DeleteSystemRecord(file.image(), block, 1, 2), kOk);
    // Adding and deleting marked the block dirty. Taking the mark here means that IsBlockDirty
    // below tells only what the compaction did.
    ASSERT_TRUE(TakeBlockDirty(block));
    std::vector<uint8_t> before(block, block + kSystemBlockSize);
    ASSERT_EQ(CompactSystemBlock(file.image(), block, system_kind::kObjects, 3, c.force, work_), kOk);
    if (!c.compacted) {
      EXPECT_EQ(std::memcmp(block, before.data(), before.size()), 0);
      EXPECT_FALSE(IsBlockDirty(block));
      continue;
    }
    EXPECT_TRUE(IsBlockDirty(block));
    EXPECT_EQ(BLOCK_FIELD(block, last_change), 3);
    EXPECT_EQ(RecordNumbers(block), (std::vector<int32_t>{0, 2}));
    // The live pieces are packed against the block's end: 262144 - 128 - 352 = 261664, so no room
    // of the deleted piece stays behind.
    EXPECT_EQ(BLOCK_FIELD(block, variable_start), kSystemBlockSize - PieceAllocation(100) - PieceAllocation(300));
    std::vector<uint8_t> data(300);
    int32_t length = 0;
    // Record 2 has moved into the second slot, so its piece offset is read at 60 + 24 + 8 = 92.
    // Comparing the data proves that the slot was pointed at the moved piece.
    ASSERT_EQ(CopyRecordData(block, LoadUnaligned<int32_t>(block, 60 + 24 + 8), data, &length), kOk);
    EXPECT_EQ(data, DataBytes(300, 7));
  }
}

// Writes a piece of `data` at `offset` and returns it.
void WritePieceAt(uint8_t* block, int32_t offset, int32_t number, const std::vector<uint8_t>& data, int32_t next) {
  // The 20-byte head comes directly before the data. The caller must pick an offset with
  // PieceAllocation(data.size()) bytes free and lower variable_start itself; nothing here updates
  // the block head or a slot.
  RecordPieceHead head{};
  std::memcpy(head.magic, "QKBV", 4);
  head.record_number = number;
  head.allocated = PieceAllocation(static_cast<int32_t>(data.size()));
  head.data_length = static_cast<int32_t>(data.size());
  head.next_piece = next;
  std::memcpy(block + offset, &head, sizeof head);
  std::memcpy(block + offset + sizeof head, data.data(), data.size());
}

// A record of three pieces, the later ones lying above the first, becomes
// one piece of (L + 52) & ~31 bytes whose data follow the chain's order.
TEST_F(Compaction, ChainedRecordBecomesOnePiece) {
  for (OBJECTID kind : {system_kind::kTables, system_kind::kProcedures, system_kind::kViews}) {
    SCOPED_TRACE(kind);
    SystemImage file(2);
    uint8_t* block = NewBlock(file.image(), kind);
    const RecordKind& info = RecordKindOf(kind);
    std::vector<uint8_t> first = DataBytes(40, 0), second = DataBytes(70, 100), third = DataBytes(5, 200);
    // Pieces two and three are placed first, at the top of the block.
    int32_t third_at = kSystemBlockSize - PieceAllocation(5);
    // The third piece takes 32 bytes at 262112 and the second 96 bytes at 262016, each ending
    // where the next begins.
    int32_t second_at = third_at - PieceAllocation(70);
    WritePieceAt(block, third_at, 0, third, 0);
    WritePieceAt(block, second_at, 0, second, third_at);
    // This must come before AddRecord, which takes the first piece from the room below
    // variable_start. Without it the new piece would overwrite the two placed by hand.
    LAYOUT_STORE(block, SystemBlockHead, variable_start, second_at);
    AddRecord(file.image(), block, RecordBytes(kind, 0x33), first);
    uint8_t* record = block + 60;
    int32_t first_at = LoadUnaligned<int32_t>(record, info.piece_offset_at);
    StoreUnaligned<int32_t>(block + first_at, offsetof(RecordPieceHead, next_piece), second_at);

    // Force is needed because merging wins little: pieces of 64, 96 and 32 bytes become one of
    // (115 + 52) & ~31 = 160. The merged piece starts at 261984 and so covers the places of the
    // old second and third pieces, which is why their data must be gathered before it is written.
    ASSERT_EQ(CompactSystemBlock(file.image(), block, kind, 3, true, work_), kOk);
    const int32_t total = 40 + 70 + 5;
    int32_t merged_at = LoadUnaligned<int32_t>(record, info.piece_offset_at);
    EXPECT_EQ(merged_at, kSystemBlockSize - ((total + 52) & ~31));
    EXPECT_EQ(BLOCK_FIELD(block, variable_start), merged_at);
    const uint8_t* piece = block + merged_at;
    EXPECT_EQ(LAYOUT_LOAD(piece, RecordPieceHead, allocated), (total + 52) & ~31);
    EXPECT_EQ(LAYOUT_LOAD(piece, RecordPieceHead, data_length), total);
    EXPECT_EQ(LAYOUT_LOAD(piece, RecordPieceHead, next_piece), 0);
    std::vector<uint8_t> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    expected.insert(expected.end(), third.begin(), third.end());
    EXPECT_EQ(std::vector<uint8_t>(piece + 20, piece + 20 + total), expected);
    if (info.slot) {
      EXPECT_EQ(LAYOUT_LOAD(record, VariableRecordSlot, data_length), total);
    }
    // The byte checked is one that compaction has no cause to rewrite. A slot is 24 bytes long
    // with its piece offset at 8, so byte 5 serves there; byte 30 exists only in the longer
    // records of the other kinds.
    EXPECT_EQ(record[info.slot ? 5 : 30], 0x33) << "the fixed record itself is kept";
  }
}

TEST_F(Compaction, SlotWithImpossibleFirstPieceIsDropped) {
  SystemImage file(2);
  uint8_t* block = NewBlock(file.image(), system_kind::kStatistics);
  AddRecord(file.image(), block, RecordBytes(system_kind::kStatistics), DataBytes(50));
  AddRecord(file.image(), block, RecordBytes(system_kind::kStatistics), DataBytes(60));
  int32_t piece = LoadUnaligned<int32_t>(block, 60 + 24 + 8);
  // An allocation of 0x50000 exceeds the whole block of 0x40000. Compaction doesn't report this as
  // damage: it returns kOk and removes the record as if it had been deleted, keeping its
  // neighbour.
  StoreUnaligned<int32_t>(block, piece + offsetof(RecordPieceHead, allocated), 0x50000);
  ASSERT_EQ(CompactSystemBlock(file.image(), block, system_kind::kStatistics, 3, true, work_), kOk);
  EXPECT_EQ(RecordNumbers(block), (std::vector<int32_t>{0}));
}

// In the last two cases the block's kind differs from the one asked for. Either way the call
// succeeds and changes no byte, even with force and a work buffer.
TEST_F(Compaction, LeavesKindsItNeverCompactsAndForeignBlocks) {
  struct Case {
    OBJECTID block_kind;
    OBJECTID asked_kind;
  } cases[] = {{1, 1}, {8, 8}, {9, 9}, {11, 11}, {13, 13}, {3, 4}, {2, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block_kind);
    SystemImage file(2);
    uint8_t* block = NewBlock(file.image(), c.block_kind);
    bool slot = RecordKindOf(c.block_kind).piece_offset_at >= 0 && RecordKindOf(c.block_kind).slot;
    AddRecord(file.image(), block, RecordBytes(c.block_kind), slot ? DataBytes(10) : std::vector<uint8_t>{});
    AddRecord(file.image(), block, RecordBytes(c.block_kind), slot ? DataBytes(10) : std::vector<uint8_t>{});
    // Outside the databases kind, the deleted record gives a compactor that ignored the kind
    // something to remove, which the comparison below would show. A stamp in last_change would
    // show there too.
    if (c.block_kind != system_kind::kDatabases) {
      ASSERT_EQ(DeleteSystemRecord(file.image(), block, 0, 2), kOk);
    }
    std::vector<uint8_t> before(block, block + kSystemBlockSize);
    ASSERT_EQ(CompactSystemBlock(file.image(), block, c.asked_kind, 3, true, work_), kOk);
    EXPECT_EQ(std::memcmp(block, before.data(), before.size()), 0);
  }
}

// The block holds no record at all, so the missing buffer is refused before there is anything to
// move.
TEST_F(Compaction, VariableKindWithoutWorkBufferGives3) {
  uint8_t* block = NewBlock(file_.image(), system_kind::kObjects);
  EXPECT_EQ(CompactSystemBlock(file_.image(), block, system_kind::kObjects, 3, true, {}), kOutOfMemory);
}

// Trimming runs back from the end and stops at the first live record. Deleting 2 and 3 leaves the
// count at 5 because 4 is still live; deleting 4 then drops 4, 3 and 2 at once, giving fixed_end
// 60 + 2 * 84 = 228. In the same way, deleting 0 and then 1 empties the block.
TEST_F(Compaction, DeletingTheLastDatabaseTrimsTheDeletedBeforeIt) {
  AllocateNewFileKinds(file_.image());
  uint8_t* block = FindBlockByNumber(file_.image(), 7);
  for (int i = 0; i < 5; ++i) AddRecord(file_.image(), block, RecordBytes(system_kind::kDatabases));
  ASSERT_EQ(DeleteSystemRecord(file_.image(), block, 2, 2), kOk);
  ASSERT_EQ(DeleteSystemRecord(file_.image(), block, 3, 2), kOk);
  EXPECT_EQ(BLOCK_FIELD(block, record_count), 5) << "a deleted record inside keeps its slot";
  ASSERT_EQ(DeleteSystemRecord(file_.image(), block, 4, 2), kOk);
  EXPECT_EQ(BLOCK_FIELD(block, record_count), 2);
  EXPECT_EQ(BLOCK_FIELD(block, fixed_end), 60 + 2 * 84);
  ASSERT_EQ(DeleteSystemRecord(file_.image(), block, 0, 2), kOk);
  ASSERT_EQ(DeleteSystemRecord(file_.image(), block, 1, 2), kOk);
  EXPECT_EQ(BLOCK_FIELD(block, record_count), 0);
  EXPECT_EQ(BLOCK_FIELD(block, fixed_end), 60);
}

}  // namespace
}  // namespace trelun::testing
