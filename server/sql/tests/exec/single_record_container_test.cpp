// The build side of a hash join keeps only the columns the query uses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/values/cell/fresh_cells.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/evaluator/execution_services.h"
#include "server/sql/exec/single_record_container.h"
#include "server/sql/front/table_slots.h"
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

// A derived table hands its rows over as pointers into buffers it uses
// again for the next row: the build side keeps copies of the cells.
TEST_F(SingleRecords, KeepsCountedCellPointersWhole) {
  CSingleRecordContainer side;
  Bind(side);
  char text[] = "abc";
  ValueCell number = IntCell(7);
  ValueCell word = BytesCell(ValueType::Varchar, text, 3);
  const ValueCell* pointers[3] = {&number, nullptr, &word};
  RowSlot slot{};
  slot.kind = RowKind::kCellPointers;
  slot.length = 3;
  slot.data = pointers;
  const uint64_t id = 5;
  ASSERT_EQ(side.AddRow(&slot, &id), 0);
  number = IntCell(8);
  text[0] = 'x';
  pointers[0] = pointers[2] = nullptr;
  const RowSlot* kept = side.StoredRow(0);
  ASSERT_NE(kept, nullptr);
  ASSERT_EQ(kept->length, 3);
  const auto* cells = static_cast<const ValueCell* const*>(kept->data);
  ASSERT_NE(cells[0], nullptr);
  EXPECT_EQ(cells[0]->Int(), 7);
  EXPECT_EQ(cells[1], nullptr);
  ASSERT_NE(cells[2], nullptr);
  EXPECT_EQ(std::string(cells[2]->Text(), cells[2]->length), "abc");
  EXPECT_EQ(kept->data_id, 5u);
}

// The column count comes from the table itself: a catalogue table's
// dictionary descriptor, or a derived table's select list.
class SingleRecordColumns : public SingleRecords {
 protected:
  void SetUp() override {
    SingleRecords::SetUp();
    object_ = NewObjectInfo();
    ASSERT_NE(object_, nullptr);
    object_->m_nObjectID = 120;
    object_->m_nFieldNum = 6;
    for (int c = 1; c <= 6; ++c) columns_["c" + std::to_string(c)] = {1, static_cast<uint8_t>(c)};
  }
  void TearDown() override {
    FreeObjectInfo(object_);
    SingleRecords::TearDown();
  }
  static const ObjectInfo* Find(int32_t id, uint8_t /*kind*/, void* context) {
    auto* object = static_cast<ObjectInfo*>(context);
    return id == object->m_nObjectID ? object : nullptr;
  }

  // FROM (derived table 1 of `derived_columns` items): a TableRef list.
  uint32_t DerivedFrom(uint32_t derived_columns) {
    QueryBlock inner{};
    inner.select_count = derived_columns;
    uint8_t* place = nullptr;
    uint32_t query = 0;
    EXPECT_EQ(AllocRecord(arena_, sizeof inner, place, query), 0);
    StoreRecord(place, inner);
    TableRef ref{};
    ref.kind = kTableRefDerived;
    ref.table_number = 1;
    ref.name = query;
    uint32_t handle = 0;
    EXPECT_EQ(AllocRecord(arena_, sizeof ref, place, handle), 0);
    StoreRecord(place, ref);
    return handle;
  }

  // The columns of table 1 kept for the items c2, c5 and WHERE c6 > 1, as
  // "2,5", or the failure code.
  std::string Kept(const StatementTableSlot& table, uint32_t first_table_ref = 0) {
    ContextServices services{&session_, nullptr, &Find, object_};
    CSingleRecordContainer side;
    Bind(side);
    side.Evaluator().services = &services;
    BlockSpec spec;
    spec.items = {"c2", "c5"};
    QueryBlock block = Block(spec);
    block.first_table_ref = first_table_ref;
    BlockClauses clauses{};
    clauses.where = ParseCondition("c6 > 1");
    uint8_t* place = nullptr;
    EXPECT_EQ(AllocRecord(arena_, sizeof clauses, place, block.clauses), 0);
    StoreRecord(place, clauses);
    const int32_t code = side.PrepareColumnsOf(block, table, 0);
    if (code != 0) return "code " + std::to_string(code);
    EXPECT_EQ(side.Evaluator().table, table.object_id == 120 ? object_ : nullptr);
    std::string shown;
    for (uint32_t c = 0; c < side.ColumnCount(); ++c) {
      if (side.UsedColumns()[c] != 0) shown += (shown.empty() ? "" : ",") + std::to_string(c + 1);
    }
    return shown;
  }

  ObjectInfo* object_ = nullptr;
};

TEST_F(SingleRecordColumns, CountFromTheDictionaryOrTheDerivedQuery) {
  StatementTableSlot table{};
  table.table_number = 1;
  table.object_id = 120;
  EXPECT_EQ(Kept(table), "2,5,6");
  // An id the dictionary does not know.
  table.object_id = 121;
  EXPECT_EQ(Kept(table), "code 4");
  // A system object keeps no column.
  table.object_id = 50;
  EXPECT_EQ(Kept(table), "");
  // A derived table of three columns: c5 and c6 lie beyond it.
  table.object_id = 0;
  EXPECT_EQ(Kept(table, DerivedFrom(3)), "2");
  // No catalogue object and no derived table of the block.
  EXPECT_EQ(Kept(table), "code 1545");
  table.table_number = 2;
  EXPECT_EQ(Kept(table, DerivedFrom(3)), "code 1545");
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

  // Reset leaves an unprepared, empty side: the next rows are copied whole.
  side.Reset();
  EXPECT_EQ(side.GetRecordCount(), 0u);
  EXPECT_EQ(side.StoredRow(0), nullptr);
  EXPECT_EQ(side.UsedColumns(), nullptr);
  const uint64_t id = 9;
  RowSlot slot = CellRow({IntCell(1), IntCell(2)});
  ASSERT_EQ(side.AddRow(&slot, &id), 0);
  ASSERT_EQ(side.GetRecordCount(), 1u);
  row = side.StoredRow(0);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->kind, RowKind::kCountedCells);
  EXPECT_EQ(row->data_id, 9u);
}

}  // namespace
}  // namespace trelun
