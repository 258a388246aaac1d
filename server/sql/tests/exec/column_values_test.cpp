// Column values of the current row: pseudo-columns, cell rows, preloaded
// values, stored records and generated columns.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/dates/time_zone.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/tests/exec/stored_rows_fixture.h"

namespace trelun {
namespace {

using testing::ColumnValues;
using testing::StoredRows;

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

// VALUES(column) of ON DUPLICATE KEY UPDATE reads the new row; the other
// column reads stay on the row met, also after it. Without a new row it is
// NULL, as anywhere outside the update.
TEST_F(StoredRows, ValuesReadsTheNewRowAndNullWithoutOne) {
  const std::vector<uint8_t> met =
      Build({IntCell(41), BytesCell(ValueType::Varchar, "kiwi", 5), IntCell(3), IntCell(4)});
  const std::vector<uint8_t> fresh =
      Build({IntCell(7), BytesCell(ValueType::Varchar, "fig", 4), IntCell(3), IntCell(4)});
  const RowSlot met_row = Stored(met);
  const RowSlot fresh_row = Stored(fresh);
  evaluator_.current_row = &met_row;
  EXPECT_EQ(Eval("VALUES(c1)"), "NULL");
  evaluator_.inserted_row = &fresh_row;
  struct Case {
    const char* text;
    const char* value;
  };
  const Case cases[] = {
      {"VALUES(c1)", "INT 7"},
      {"VALUES(c1) + c1 = 48", "INT 1"},
      {"c1 - VALUES(c1) = 34", "INT 1"},
      {"VALUES(c2) = 'fig' AND c2 = 'kiwi'", "INT 1"},
      {"IFNULL(VALUES(c1), 0) * 2 = 14", "INT 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.text), c.value) << c.text;
  EXPECT_EQ(Read(Reference(1, 1)), "INT 41");
  evaluator_.inserted_row = nullptr;
  EXPECT_EQ(Eval("VALUES(c2)"), "NULL");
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

TEST_F(StoredRows, AllColumnsOfARecordAtOnce) {
  Generate(4, "c1 * 2");  // computed: its value is not in the record
  const std::vector<uint8_t> record =
      Build({IntCell(41), BytesCell(ValueType::Varchar, "kiwi", 5), NullCell(), IntCell(-3)});
  const auto length = static_cast<uint32_t>(record.size());
  ValueCell cells[4] = {};
  ASSERT_EQ(evaluator_.ReadAllColumns(record.data(), length, cells), 0);
  EXPECT_EQ(Show(cells[0]), "INT 41");
  EXPECT_EQ(Show(cells[1]), "'kiwi'");
  EXPECT_EQ(Show(cells[2]), "NULL");
  EXPECT_EQ(Show(cells[3]), "INT 82");
  // A record cut short is refused, not read past its end.
  EXPECT_EQ(evaluator_.ReadAllColumns(record.data(), length / 2, cells), kIncorrectDataFormat);
  evaluator_.table = nullptr;
  EXPECT_EQ(evaluator_.ReadAllColumns(record.data(), length, cells), kInvalidObjectId);
}

}  // namespace
}  // namespace trelun
