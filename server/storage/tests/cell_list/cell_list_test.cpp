#include <gtest/gtest.h>

#include <vector>

#include "core/common/result_codes.h"
#include "core/memory/unaligned.h"
#include "core/session/service_bson.h"
#include "server/storage/transaction/block_lock_cell.h"
#include "server/storage/transaction/bson_cell_list.h"

namespace trelun {
namespace {

// A statement's buffer: the session arena bound to a work buffer, as a
// statement's cells find it.
struct StatementBuffer {
  std::vector<uint8_t> work = std::vector<uint8_t>(0x100000);
  CServiceBson arena;
  StatementBuffer() { EXPECT_EQ(arena.AttachWorkBuffer(0, work.data(), static_cast<uint32_t>(work.size()), 0), 0); }
};

// A list of cells keyed 10, 20, 30, ... in a session buffer.
void BuildList(CBsonCellList& list, int cells) {
  for (int i = 1; i <= cells; ++i) {
    uint8_t* cell = nullptr;
    ASSERT_EQ(list.Append(&cell), kOk);
    StoreUnaligned<uint32_t>(cell, kCellKeyOffset, static_cast<uint32_t>(10 * i));
  }
}

TEST(CellList, AppendedCellsAreFoundInListOrderAfterAttach) {
  StatementBuffer statement;
  CServiceBson& buffer = statement.arena;
  CBsonCellList list(&buffer);
  BuildList(list, 5);
  uint8_t* extra = nullptr;
  ASSERT_EQ(list.Append(&extra), kOk);
  StoreUnaligned<uint32_t>(extra, kCellKeyOffset, 20u);  // a second cell with key 20

  CBsonCellList again;
  ASSERT_EQ(again.Attach(&buffer, list.count(), list.head()), kOk);
  EXPECT_EQ(again.tail(), extra);
  uint8_t* found = nullptr;
  ASSERT_EQ(again.FindKey(20, &found), kOk);
  ASSERT_NE(found, nullptr);
  EXPECT_NE(found, extra);  // the first of two equal keys
  ASSERT_EQ(again.FindKey(50, &found), kOk);
  EXPECT_NE(found, nullptr);
  ASSERT_EQ(again.FindKey(99, &found), kOk);
  EXPECT_EQ(found, nullptr);
}

TEST(CellList, ACountOfZeroIsAnEmptyListWhateverTheHead) {
  StatementBuffer statement;
  CServiceBson& buffer = statement.arena;
  CBsonCellList list(&buffer);
  BuildList(list, 2);
  CBsonCellList empty;
  ASSERT_EQ(empty.Attach(&buffer, 0, list.head()), kOk);
  EXPECT_EQ(empty.cursor(), nullptr);
  uint8_t* found = nullptr;
  ASSERT_EQ(empty.FindKey(10, &found), kOk);
  EXPECT_EQ(found, nullptr);
}

TEST(CellList, TheFirstCellIsFoundWithoutResolvingAnyHandle) {
  StatementBuffer statement;
  CServiceBson& buffer = statement.arena;
  CBsonCellList list(&buffer);
  BuildList(list, 2);
  CBsonCellList again;
  ASSERT_EQ(again.Attach(&buffer, 2, list.head()), kOk);
  again.MoveFirst();
  StoreUnaligned<uint32_t>(again.cursor(), kCellNextOffset, 0xFFFF0000u);  // an unresolvable next handle
  uint8_t* found = nullptr;
  EXPECT_EQ(again.FindKey(10, &found), kOk);
  EXPECT_NE(found, nullptr);
  EXPECT_EQ(again.FindKey(20, &found), kBadArgument);
}

TEST(CellList, WalksStopAtTheCountOnALoop) {
  StatementBuffer statement;
  CServiceBson& buffer = statement.arena;
  CBsonCellList list(&buffer);
  BuildList(list, 3);
  StoreUnaligned<uint32_t>(list.tail(), kCellNextOffset, list.head());  // the last cell points back
  CBsonCellList again;
  ASSERT_EQ(again.Attach(&buffer, 3, list.head()), kOk);
  uint8_t* found = nullptr;
  EXPECT_EQ(again.FindKey(99, &found), kBadArgument);
  CBsonCellList longer;
  EXPECT_EQ(longer.Attach(&buffer, 5, list.head()), kOk);  // a loop is as long as any count
  CBsonCellList shorter;
  StoreUnaligned<uint32_t>(list.tail(), kCellNextOffset, 0u);
  EXPECT_EQ(shorter.Attach(&buffer, 4, list.head()), kBadArgument);  // ends before its count
}

}  // namespace
}  // namespace trelun
