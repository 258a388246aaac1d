// Column values of the current row: pseudo-columns, cell rows, preloaded
// values, stored records and generated columns.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/dates/time_zone.h"
#include "core/values/cell/fresh_cells.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/table_schema.h"
#include "server/sql/tests/exec/exec_fixture.h"
#include "server/storage/tablekinds/record_builder.h"
#include "server/storage/tests/support/record_test_table.h"

namespace trelun {
namespace {

class ColumnValues : public testing::ExecFixture {
 protected:
  // A bound column reference record in the arena.
  uint32_t Reference(uint8_t table, uint8_t column, uint8_t level = 0) {
    uint8_t* place = nullptr;
    uint32_t offset = 0;
    EXPECT_EQ(AllocRecord(arena_, sizeof(ColumnReference) + 1, place, offset), 0);
    ColumnReference c{};
    c.kind = static_cast<uint8_t>(OperandKind::kColumn);
    c.table_number = table;
    c.column = column;
    c.query_level = level;
    c.length = 1;
    StoreRecord(place, c);
    return offset;
  }

  std::string Read(uint32_t reference) {
    ValueCell out{};
    const int32_t code = evaluator_.GetRecordFieldValue(At(reference), out);
    return code == 0 ? Show(out) : "code " + std::to_string(code);
  }
};

TEST_F(ColumnValues, PseudoColumnsAndCellRows) {
  RowSlot counted = CellRow({IntCell(4), NullCell()});
  evaluator_.current_row = &counted;
  evaluator_.row_number = 12;
  struct Case {
    uint8_t table;
    uint8_t column;
    uint64_t row_id;
    bool folding;
    const char* value;
  };
  const Case cases[] = {
      {1, kRowIdColumn, 0, false, "marker 50"},
      {1, kRowIdColumn, 77, false, "BIGINT 77"},
      {1, kRowIdColumn, 77, true, "NULL"},
      {0, kRowNumberColumn, 0, true, "BIGINT 12"},
      {1, kRowNumberColumn, 0, true, "NULL"},
      {1, kRowNumberColumn, 0, false, "BIGINT 12"},
      {0, kWholeRowColumn, 0, false, "marker 19"},
      {0, 3, 0, false, "code 1509"},
      {1, kRowTimestampColumn, 0, false, "NULL"},
      {1, 1, 0, false, "INT 4"},
      {1, 2, 0, false, "NULL"},
      {1, 3, 0, false, "code 1539"},
  };
  for (const Case& c : cases) {
    evaluator_.current_row_id = c.row_id;
    evaluator_.folding = c.folding;
    EXPECT_EQ(Read(Reference(c.table, c.column)), c.value) << int(c.table) << "." << int(c.column);
  }
}

TEST_F(ColumnValues, GroupedRowsAndCellPointers) {
  const ValueCell cells[2] = {IntCell(5), BigintCell(6)};
  RowSlot grouped;
  grouped.kind = RowKind::kGroupedCells;
  grouped.data = cells;
  evaluator_.current_row = &grouped;
  EXPECT_EQ(Read(Reference(1, 2)), "BIGINT 6");
  const ValueCell* pointers[2] = {&cells[0], nullptr};
  RowSlot pointed;
  pointed.kind = RowKind::kCellPointers;
  pointed.data = pointers;
  evaluator_.current_row = &pointed;
  EXPECT_EQ(Read(Reference(1, 1)), "INT 5");
  EXPECT_EQ(Read(Reference(1, 2)), "NULL");
  RowSlot unknown;
  unknown.kind = static_cast<RowKind>(9);
  unknown.data = cells;
  evaluator_.current_row = &unknown;
  EXPECT_EQ(Read(Reference(1, 1)), "code 1539");
}

TEST_F(ColumnValues, RowTimestampInLocalTime) {
  const int64_t unix_seconds = 1577836800;  // 2020-01-01 00:00:00 UTC
  const int64_t ticks = (unix_seconds + 11644473600LL) * 10000000LL;
  RowSlot row = CellRow({IntCell(1)});
  row.kind = RowKind::kStoredRecord;
  row.timestamp = ticks << 5;
  evaluator_.current_row = &row;
  ValueCell out{};
  ASSERT_EQ(evaluator_.GetRecordFieldValue(At(Reference(1, kRowTimestampColumn)), out), 0);
  ASSERT_EQ(out.type, ValueType::DateTime);
  EXPECT_DOUBLE_EQ(out.Double(), 43831.0 + LocalOffsetSecondsAt(unix_seconds) / 86400.0);
}

TEST_F(ColumnValues, RowSlotsThroughTheTableMap) {
  const RowSlot slots[2] = {CellRow({IntCell(1)}), CellRow({IntCell(2)})};
  const uint64_t ids[2] = {10, 20};
  const uint8_t map[2] = {2, 1};
  evaluator_.row_slots = slots;
  evaluator_.slot_count = 2;
  evaluator_.row_ids = ids;
  evaluator_.table_map = map;
  EXPECT_EQ(Read(Reference(1, 1)), "INT 2");
  EXPECT_EQ(evaluator_.current_row_id, 20u);
  EXPECT_EQ(Read(Reference(2, kRowIdColumn)), "BIGINT 10");
}

// A table of columns (INT, VARCHAR, SMALLINT generated, INT generated)
// over the record test table's slots.
class StoredRows : public ColumnValues {
 protected:
  void SetUp() override {
    ColumnValues::SetUp();
    fields_.assign(table_.columns().fields, table_.columns().fields + 4);
    definitions_.assign(table_.columns().definitions, table_.columns().definitions + 4);
    std::memset(&schema_, 0, sizeof schema_);
    schema_.m_pTableFieldInfo = definitions_.data();
    object_ = NewObjectInfo();
    ASSERT_NE(object_, nullptr);
    object_->m_nObjectID = 120;
    object_->m_nFieldNum = 4;
    object_->m_nFieldArraySize = 4;
    object_->m_pFieldInfo = fields_.data();
    object_->m_pTableSchema = &schema_;
    evaluator_.table = object_;
    columns_ = {{"c1", {1, 1}}, {"c2", {1, 2}}};
  }
  void TearDown() override {
    object_->m_pFieldInfo = nullptr;
    object_->m_pTableSchema = nullptr;
    FreeObjectInfo(object_);
    ColumnValues::TearDown();
  }

  // Makes column c generated by `text` (its column names c1..c4).
  void Generate(uint8_t c, const std::string& text) {
    const uint32_t root = ParseBound(text);
    ASSERT_NE(root, 0u);
    uint8_t* base = At(root) - root;
    generated_[c - 1] = GeneratedColumnExpr{0, static_cast<int32_t>(arena_.GetUsedSize() + 64),
                                            static_cast<int32_t>(root), 0, base, nullptr};
    fields_[c - 1].m_bExpression = 1;
    definitions_[c - 1].m_bExpression = 1;
    definitions_[c - 1].m_pGenerated = &generated_[c - 1];
  }

  std::vector<uint8_t> Build(std::vector<ValueCell> cells) {
    RecordBuildContext context;
    context.columns = table_.columns();
    context.buffers = &buffers_;
    context.pool = &pool_;
    CInsertRecordBuilder builder(context);
    uint32_t length = 0;
    EXPECT_EQ(builder.RecordSizeOf(cells.data(), kHeadKindNone, &length), 0);
    RecordDescriptor out;
    out.head_kind = kHeadKindNone;
    EXPECT_EQ(builder.BuildFromValues(cells.data(), length, out), 0);
    return std::vector<uint8_t>(out.record, out.record + out.length);
  }

  RowSlot Stored(const std::vector<uint8_t>& record) {
    RowSlot row;
    row.kind = RowKind::kStoredRecord;
    row.data = record.data();
    row.length = static_cast<int32_t>(record.size());
    return row;
  }

  testing::RecordTestTable table_{{{ValueType::Int}, {ValueType::Varchar, 20}, {ValueType::SmallInt}, {ValueType::Int}}};
  std::vector<FieldInfo> fields_;
  std::vector<TableFieldInfo> definitions_;
  TableSchema schema_;
  GeneratedColumnExpr generated_[4] = {};
  ObjectInfo* object_ = nullptr;
  testing::HeapRecordBuffers buffers_;
  CTrelunBufferPool pool_;
};

TEST_F(StoredRows, ColumnsThroughTheRecordReader) {
  const std::vector<uint8_t> record =
      Build({IntCell(41), BytesCell(ValueType::Varchar, "kiwi", 5), IntCell(3), IntCell(4)});
  const std::vector<uint8_t> copy = record;
  const RowSlot row = Stored(record);
  evaluator_.current_row = &row;
  EXPECT_EQ(Read(Reference(1, 1)), "INT 41");
  EXPECT_EQ(Read(Reference(1, 2)), "'kiwi'");
  EXPECT_EQ(Eval("c2 LIKE 'K%' AND c1 + 1 = 42"), "INT 1");
  EXPECT_EQ(record, copy);
}

TEST_F(StoredRows, GeneratedColumnsConvertedOnlyWhereNeeded) {
  Generate(3, "c1 * 0 + 5");    // BIGINT for a SMALLINT column: converted
  Generate(4, "'12'");          // text for an INT column: converted
  const std::vector<uint8_t> record = Build({IntCell(41), BytesCell(ValueType::Varchar, "kiwi", 5), NullCell(), NullCell()});
  const RowSlot row = Stored(record);
  evaluator_.current_row = &row;
  ValueCell out{};
  ASSERT_EQ(evaluator_.GetRecordFieldValue(At(Reference(1, 4)), out), 0);
  EXPECT_EQ(Show(out), "INT 12");
  ASSERT_EQ(evaluator_.GetRecordFieldValue(At(Reference(1, 3)), out), 0);
  EXPECT_EQ(Show(out), "INT 5");
  Generate(3, "c1");            // INT for a SMALLINT column: kept as it is
  ASSERT_EQ(evaluator_.GetRecordFieldValue(At(Reference(1, 3)), out), 0);
  EXPECT_EQ(Show(out), "INT 41");
}

}  // namespace
}  // namespace trelun
