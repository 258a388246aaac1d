// The build side of a hash join keeps only the columns the query uses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/sql/exec/single_record_container.h"
#include "server/sql/tests/exec/result_set_fixture.h"

namespace trelun {
namespace {

class SingleRecords : public testing::ResultSetFixture {
 protected:
  // The columns of table 1 (of 6) that the block marks, as "2,5".
  std::string Used(std::vector<std::string> items, const std::string& where) {
    for (int c = 1; c <= 6; ++c) columns_["c" + std::to_string(c)] = {1, static_cast<uint8_t>(c)};
    CSingleRecordContainer side;
    Bind(side);
    BlockSpec spec;
    spec.items = std::move(items);
    QueryBlock block = Block(spec);
    if (!where.empty()) {
      BlockClauses clauses{};
      clauses.where = ParseCondition(where);
      uint8_t* place = nullptr;
      EXPECT_EQ(AllocRecord(arena_, sizeof clauses, place, block.clauses), 0);
      StoreRecord(place, clauses);
    }
    EXPECT_EQ(side.PrepareColumns(block, 1, 0, 6), 0);
    std::string shown;
    for (uint32_t c = 0; c < 6; ++c) {
      if (side.UsedColumns()[c] != 0) shown += (shown.empty() ? "" : ",") + std::to_string(c + 1);
    }
    return shown;
  }
};

TEST_F(SingleRecords, MarksTheColumnsTheQueryUses) {
  EXPECT_EQ(Used({"c2", "c5"}, ""), "2,5");
  EXPECT_EQ(Used({"c2 + ABS(c3)", "x"}, ""), "2,3");
  // A column used only in WHERE counts.
  EXPECT_EQ(Used({"c2"}, "c6 > 1 AND (c1 IN (c4, 2) OR c2 = 1)"), "1,2,4,6");
}

TEST_F(SingleRecords, StoresOnlyTheUsedCells) {
  for (int c = 1; c <= 6; ++c) columns_["c" + std::to_string(c)] = {1, static_cast<uint8_t>(c)};
  CSingleRecordContainer side;
  Bind(side);
  BlockSpec spec;
  spec.items = {"c2", "c5"};
  ASSERT_EQ(side.PrepareColumns(Block(spec), 1, 0, 6), 0);
  std::string text = "build side";
  for (uint64_t id = 1; id <= 700; ++id) {
    RowSlot slot = CellRow({IntCell(1), IntCell(static_cast<int32_t>(id)), IntCell(3), IntCell(4),
                            BytesCell(ValueType::Varchar, text.data(), static_cast<uint32_t>(text.size())),
                            IntCell(6)});
    ASSERT_EQ(side.AddRow(&slot, &id), 0);
  }
  text.assign(text.size(), 'X');
  ASSERT_EQ(side.GetRecordCount(), 700u);
  const RowSlot* row = side.StoredRow(699);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->kind, RowKind::kCellPointers);
  EXPECT_EQ(row->data_id, 700u);
  const auto* cells = static_cast<ValueCell* const*>(row->data);
  for (uint32_t c : {0u, 2u, 3u, 5u}) EXPECT_EQ(cells[c], nullptr) << c;
  ASSERT_NE(cells[1], nullptr);
  ASSERT_NE(cells[4], nullptr);
  EXPECT_EQ(cells[1]->Int(), 700);
  EXPECT_EQ(std::string(cells[4]->Text(), cells[4]->length), "build side");
}

}  // namespace
}  // namespace trelun
