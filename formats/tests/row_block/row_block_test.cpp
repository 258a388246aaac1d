#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/layout_field.h"
#include "formats/memory_file_results.h"
#include "formats/row_block.h"
#include "formats/row_block_access.h"
#include "formats/tests/support/test_rows.h"

namespace trelun::formats {
namespace {

constexpr int32_t kBlockSize = 16384;
constexpr uint32_t kBlockNumber = 5;
constexpr uint8_t kFileNumber = 3;

// A fresh row block with `slots` slots appended in round `round`.
std::vector<uint8_t> FreshBlock(int slots = 0, uint16_t round = 0) {
  std::vector<uint8_t> block(kBlockSize);
  InitBlockHeader(block.data(), kBlockNumber, kBlockSize, kFileNumber, 42);
  InitRowBlock(block.data(), 77);
  LAYOUT_STORE(block.data(), BlockHeader, BlockRound, round);
  for (int n = 1; n <= slots; ++n) {
    uint8_t* slot = block.data() + RecordSlotOffset(n);
    LAYOUT_STORE(slot, RecordSlot, SlotId, static_cast<uint32_t>(n) | uint32_t{round} << 16);
  }
  LAYOUT_STORE(block.data(), BlockHeader, SlotEnd, static_cast<int32_t>(RecordSlotOffset(slots + 1)));
  LAYOUT_STORE(block.data(), BlockHeader, NextSlotNumber, static_cast<uint16_t>(slots + 1));
  return block;
}

TEST(RowBlock, NewBlocksCarryTheCommonAndRowFields) {
  auto block = FreshBlock();
  const uint8_t* b = block.data();
  EXPECT_EQ(std::memcmp(b, "QKDB", 4), 0);
  EXPECT_EQ(LAYOUT_LOAD(b, BlockHeader, BlockNumber), kBlockNumber);
  EXPECT_EQ(LAYOUT_LOAD(b, BlockHeader, ChangeStamp), 42);
  EXPECT_EQ(LAYOUT_LOAD(b, BlockHeader, FileNumber), kFileNumber);
  EXPECT_EQ(LAYOUT_LOAD(b, BlockHeader, Dirty), 1);
  EXPECT_EQ(LAYOUT_LOAD(b, BlockHeader, HeaderSize), 76);
  EXPECT_EQ(LAYOUT_LOAD(b, BlockHeader, ObjectId), 77u);
  EXPECT_EQ(LAYOUT_LOAD(b, BlockHeader, SlotSize), 32);
  EXPECT_EQ(LoadUnaligned<uint32_t>(b, kRoundWordOffset), 1u);
  EXPECT_EQ(LAYOUT_LOAD(b, BlockHeader, SlotEnd), 76);
  EXPECT_EQ(LAYOUT_LOAD(b, BlockHeader, FreeEnd), kBlockSize);
  EXPECT_EQ(LAYOUT_LOAD(b, BlockHeader, ReserveEnd), kBlockSize);
  EXPECT_EQ(LAYOUT_LOAD(b, BlockHeader, BlockClass), 1);
}

TEST(RowBlock, FreeSizeFollowsTheTableEndAndTheReservation) {
  struct Case {
    const char* name;
    int32_t free_end;
    int32_t reserve_end;
    int32_t expected;
  };
  const Case cases[] = {
      {"fresh block", kBlockSize, kBlockSize, 16292},
      {"reservation below the data", kBlockSize, 16000, 16000 - 76 - 16},
      {"reservation of 0 is ignored", 15000, 0, 15000 - 76 - 16},
      {"reservation above the data", 15000, 16000, 15000 - 76 - 16},
      {"no room at all", 80, 80, 80 - 76 - 16},
  };
  for (const Case& c : cases) {
    auto block = FreshBlock();
    LAYOUT_STORE(block.data(), BlockHeader, FreeEnd, c.free_end);
    LAYOUT_STORE(block.data(), BlockHeader, ReserveEnd, c.reserve_end);
    EXPECT_EQ(GetFreeSize(block.data()), c.expected) << c.name;
  }
  auto block = FreshBlock();
  EXPECT_DOUBLE_EQ(GetFreeRatio(block.data()), 16292.0 / (kBlockSize - 76));
  LAYOUT_STORE(block.data(), BlockHeader, RecyclableBytes, 1000);
  EXPECT_DOUBLE_EQ(GetRecycleRatio(block.data()), 1000.0 / (kBlockSize - 76));
}

// A damaged header's ends may be anything: the free size is their true
// difference, held to 32 bits, never a wrapped one that offers room in a
// block that has none.
TEST(RowBlock, DamagedEndsGiveTheFreeSizeWithoutWrapping) {
  struct Case {
    const char* name;
    int32_t slot_end;
    int32_t free_end;
    int32_t expected;
  };
  const Case cases[] = {
      {"data end far below the table", 32844, -2147482624, INT32_MIN},
      {"table end at the top of the range", INT32_MAX, -100, INT32_MIN},
      {"data end at the top of the range", 76, INT32_MAX, INT32_MAX - 76 - 16},
  };
  for (const Case& c : cases) {
    auto block = FreshBlock();
    LAYOUT_STORE(block.data(), BlockHeader, SlotEnd, c.slot_end);
    LAYOUT_STORE(block.data(), BlockHeader, FreeEnd, c.free_end);
    LAYOUT_STORE(block.data(), BlockHeader, ReserveEnd, 0);
    EXPECT_EQ(GetFreeSize(block.data()), c.expected) << c.name;
  }
  auto block = FreshBlock();
  LAYOUT_STORE(block.data(), BlockHeader, BlockSize, INT32_MAX);
  LAYOUT_STORE(block.data(), BlockHeader, HeaderSize, -100);
  LAYOUT_STORE(block.data(), BlockHeader, RecyclableBytes, 1000);
  EXPECT_GT(GetRecycleRatio(block.data()), 0.0) << "a span past 32 bits is still a span";
}

TEST(RowBlock, ADataIDFindsOnlyItsOwnSlot) {
  auto block = FreshBlock(3, 2);
  const uint32_t round2 = 2u << 16;
  struct Case {
    const char* name;
    uint32_t slot_id;
    int32_t expected;
  };
  const Case cases[] = {
      {"slot 1", 1 | round2, 76},
      {"slot 3", 3 | round2, 76 + 64},
      {"another round", 1 | 1u << 16, 0},
      {"past SlotEnd", 4 | round2, 0},
      {"low 20 bits 0", 0, 0},
      {"slot number 0 with a round", round2, 0},
      {"bits 20-23 are outside the rule", 1 | round2 | 1u << 20, 76},
  };
  for (const Case& c : cases) {
    const DataID id = RowDataID(kBlockNumber, kFileNumber, c.slot_id) | (c.slot_id & 0xF00000);
    EXPECT_EQ(FindRecordSlot(block.data(), block.size(), id), c.expected) << c.name;
  }
  EXPECT_EQ(DataIDBlock(RowDataID(kBlockNumber, kFileNumber, 1)), static_cast<int32_t>(kBlockNumber));
  EXPECT_EQ(DataIDFile(RowDataID(kBlockNumber, kFileNumber, 1)), kFileNumber);
}

TEST(RowBlock, ASlotTableBeyondTheBlockFindsNothing) {
  auto block = FreshBlock(3);
  LAYOUT_STORE(block.data(), BlockHeader, SlotEnd, kBlockSize + 64);
  EXPECT_EQ(FindRecordSlot(block.data(), block.size(), RowDataID(kBlockNumber, kFileNumber, 1)), 0);
  auto small = FreshBlock(3);
  EXPECT_EQ(FindRecordSlot(small.data(), 1000, RowDataID(kBlockNumber, kFileNumber, 1)), 0);  // block > available
}

// Stores a row of `length` bytes 0, 1, 2 ... as pieces of at most `piece_room` bytes.
void StoreRow(std::vector<uint8_t>& block, int slot, int32_t length, int32_t piece_room) {
  std::vector<uint8_t> row(static_cast<size_t>(length));
  for (int32_t i = 0; i < length; ++i) row[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  testing::StoreRowPieces(block.data(), RecordSlotOffset(slot), row, piece_room);
}

TEST(RowBlock, RowsAreReadAcrossTheirPieces) {
  auto block = FreshBlock(2);
  StoreRow(block, 1, 100, 40);
  std::vector<uint8_t> out(200);
  int32_t length = 0;
  ASSERT_EQ(ReadRowData(block.data(), block.size(), 76, out, &length), kOk);
  ASSERT_EQ(length, 100);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(out[i], i);
  EXPECT_EQ(ReadRowData(block.data(), block.size(), 76, std::span<uint8_t>(out.data(), 99), &length), kBadArgument);
}

TEST(RowBlock, APieceLoopEndsAtTheRowLength) {
  auto block = FreshBlock(1);
  StoreRow(block, 1, 100, 40);
  const int32_t first = LAYOUT_LOAD(block.data() + 76, RecordSlot, DataOffset);
  LAYOUT_STORE(block.data() + first, RowVersionHeader, Next, first);
  std::vector<uint8_t> out(200);
  int32_t length = 0;
  EXPECT_EQ(ReadRowData(block.data(), block.size(), 76, out, &length), kOk);
  EXPECT_EQ(length, 100);
}

TEST(RowBlock, DamagedPiecesAreRefused) {
  struct Case {
    const char* name;
    void (*damage)(uint8_t* block, int32_t piece);
  };
  const Case cases[] = {
      {"piece past the end", [](uint8_t* b, int32_t p) { LAYOUT_STORE(b + p, RowVersionHeader, Next, kBlockSize - 8); }},
      {"piece inside the slots", [](uint8_t* b, int32_t p) { LAYOUT_STORE(b + p, RowVersionHeader, Next, 80); }},
      {"length above capacity", [](uint8_t* b, int32_t p) { LAYOUT_STORE(b + p, RowVersionHeader, Length, 1000); }},
      {"negative length", [](uint8_t* b, int32_t p) { LAYOUT_STORE(b + p, RowVersionHeader, Length, -1); }},
  };
  for (const Case& c : cases) {
    auto block = FreshBlock(1);
    StoreRow(block, 1, 100, 40);
    const int32_t first = LAYOUT_LOAD(block.data() + 76, RecordSlot, DataOffset);
    c.damage(block.data(), first);
    std::vector<uint8_t> out(200);
    int32_t length = 0;
    EXPECT_EQ(ReadRowData(block.data(), block.size(), 76, out, &length), kMemoryFileDamaged) << c.name;
  }
}

}  // namespace
}  // namespace trelun::formats
