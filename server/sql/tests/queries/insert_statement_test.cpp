// INSERT and REPLACE through the statement entry: the row records, their
// cells and the statements refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/catalog_base/table_field_info.h"
#include "core/common/result_codes.h"
#include "core/session/insert_records.h"
#include "core/text/text_compare.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/table_schema.h"
#include "server/sql/front/table_slots.h"
#include "server/sql/tests/queries/query_fixture.h"

namespace trelun {
namespace {

// A catalogue of one table, typed: column 1 a binary BLOB, column 2 a
// VARCHAR.
class TypedTable final : public TableObjectLookup {
 public:
  // The table points into this object's own schema and columns, so the object has to stay in place
  // while the parser may use it. The name map returns the number held in m_nFieldNo, which starts
  // at 1: "txt" gives 2, and that is columns[1].
  TypedTable() {
    std::strcpy(table.m_sObjectName, "typed");
    columns[0].m_nFieldNo = 1;
    columns[0].m_nMySQLType = 252;
    // In MySQL's type codes BLOB and TEXT share 252, so this flag is what makes the column binary.
    columns[0].m_bBinary = 1;
    columns[1].m_nFieldNo = 2;
    columns[1].m_nMySQLType = 253;
    schema.m_pTableFieldInfo = columns;
    table.m_pTableSchema = &schema;
    table.m_nFieldNum = table.m_nFieldArraySize = 2;
    EXPECT_EQ(table.m_mapFieldName.Init(4), kOk);
    EXPECT_EQ(table.m_mapFieldName.Insert("bin", 1), kOk);
    EXPECT_EQ(table.m_mapFieldName.Insert("txt", 2), kOk);
  }
  // Only the table name is compared, without regard to case; the first argument is ignored, so the
  // table is found under any schema. An unknown name sets object to null as well as returning
  // kTableNotFound, so no old pointer is left in it.
  int32_t Find(const char*, const char* name, uint8_t, ObjectInfo*& object) const override {
    object = StrCompareNoCase(name, "typed") == 0 ? &table : nullptr;
    return object != nullptr ? kOk : kTableNotFound;
  }

  // Mutable because Find is const and yet hands out a pointer through which the table can be
  // changed.
  mutable ObjectInfo table;
  TableSchema schema{};
  TableFieldInfo columns[2] = {};
};

class InsertStatementTest : public testing::QueryFixture {
 protected:
  // The row records of an INSERT lie side by side from first_record, so row n is found by its size
  // alone; n must be below the statement's record count. It does not fit a REPLACE, whose
  // first_record leads to a ReplaceRecordList instead.
  InsertRecord Row(uint32_t n) {
    return Read<InsertRecord>(Head().first_record + n * static_cast<uint32_t>(sizeof(InsertRecord)));
  }
  // Follows the next handles until 0, which ends a chain, and collects the cells in statement
  // order. The count is then compared with cell_count, so a chain that ends early or runs on into
  // other cells fails the test that called this.
  std::vector<InsertValueCell> Cells(const InsertRecord& r) {
    std::vector<InsertValueCell> cells;
    // The limit of 100 ends the loop even if a broken chain leads back to itself.
    for (uint32_t c = r.first_cell; c != 0 && cells.size() < 100;) {
      cells.push_back(Read<InsertValueCell>(c));
      c = cells.back().next;
    }
    EXPECT_EQ(cells.size(), r.cell_count);
    return cells;
  }
  std::string TargetName(const InsertRecord& r) { return Text(Read<TableRef>(r.target).name); }
  // The bytes of the literal a cell's value is.
  std::string Literal(const InsertValueCell& c) {
    // The cell's value is an expression node, and its left handle leads to an operand record whose
    // bytes follow directly after it. This holds only for a value that is a single literal; a node
    // with an operator would have something else on its left.
    const uint32_t operand = Read<ExprNodeRecord>(c.value).left;
    const auto record = Read<OperandRecord>(operand);
    const uint8_t* payload = RecordAddress(arena_, operand + static_cast<uint32_t>(sizeof(OperandRecord)));
    // The string below is read up to its NUL, so the payload must hold at least one byte.
    EXPECT_GT(record.length, 0);
    return std::string(reinterpret_cast<const char*>(payload));  // NUL-terminated within its length
  }
};

// Quoted literals are converted from a legacy client character set only
// for a text column: never for a binary BLOB.
TEST_F(InsertStatementTest, LiteralsAreTypedByTheirColumn) {
  TypedTable catalogue;
  parser_.tableObjects = &catalogue;
  session_.collation = 28;  // gbk
  // These are the two encodings of one character, U+4F60: two bytes in GBK and three in UTF-8. The
  // bytes stored for a literal therefore show whether it was converted.
  const std::string gbk = "\xc4\xe3";
  const std::string utf8 = "\xe4\xbd\xa0";
  // The column of a value is found in three ways here: through the column list, through its
  // position alone, and through the name in the SET form. All must reach the same typing.
  for (const std::string& sql : {"INSERT INTO typed (bin, txt) VALUES ('" + gbk + "', '" + gbk + "')",
                                "INSERT INTO typed VALUES ('" + gbk + "', '" + gbk + "')",
                                "INSERT INTO typed SET bin = '" + gbk + "', txt = '" + gbk + "'"}) {
    ASSERT_EQ(Parse(sql), kOk) << sql;
    const std::vector<InsertValueCell> cells = Cells(Row(0));
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(Literal(cells[0]), gbk) << sql;
    EXPECT_EQ(Literal(cells[1]), utf8) << sql;
  }
  // A table the catalogue lacks still parses; its values keep the default typing.
  ASSERT_EQ(Parse("INSERT INTO missing (bin) VALUES ('" + gbk + "')"), kOk);
  // Without a catalogue entry the name "bin" says nothing about the type, so the literal is
  // converted as text.
  EXPECT_EQ(Literal(Cells(Row(0))[0]), utf8);
  // The unknown table still takes its slot in the statement.
  EXPECT_EQ(Head().table_slot_count, 1u);
  // The catalogue is a local of this test, so the parser must not keep its address after the test
  // returns.
  parser_.tableObjects = nullptr;
}

TEST_F(InsertStatementTest, SeveralRowsGiveOneRecordEachWithTheSameTarget) {
  ASSERT_EQ(Parse("INSERT INTO t VALUES (1,2),(3,4),(5,6)"), kOk);
  EXPECT_EQ(Head().statement_class, static_cast<uint8_t>(StatementClass::kInsert));
  // For an INSERT this field counts the row records: three value lists give 3.
  EXPECT_EQ(Head().flush_target_or_records, 3u);
  EXPECT_EQ(Head().table_slot_count, 1u);
  // The target is one TableRef shared by handle, so each row must hold the same number and not
  // merely an equal table.
  const uint32_t target = Row(0).target;
  for (uint32_t n = 0; n < 3; ++n) {
    const InsertRecord r = Row(n);
    EXPECT_EQ(r.target, target) << n;
    EXPECT_EQ(r.positional, 1) << n;
    const std::vector<InsertValueCell> cells = Cells(r);
    ASSERT_EQ(cells.size(), 2u);
    for (const InsertValueCell& c : cells) {
      // A positional cell has neither a name nor a column number; its place in the chain is all
      // that ties it to a column.
      EXPECT_EQ(c.name, 0u);
      EXPECT_EQ(c.column_number, 0);
      EXPECT_NE(c.value, 0u);
    }
    // Each row's cells hold that row's values, not a shared tree.
    EXPECT_NE(cells[0].value, cells[1].value);
    if (n > 0) {
      // Compares with the row before, so from the second row on a reused value tree would show up
      // as an equal handle.
      EXPECT_NE(Cells(Row(n - 1))[0].value, cells[0].value);
    }
  }
  EXPECT_EQ(TargetName(Row(0)), "t");
}

// The modifiers add up as bits, so IGNORE written twice still gives a single kInsertIgnore, and
// INTO may be left out. REPLACE accepts LOW_PRIORITY too, but its record keeps no flag for it.
TEST_F(InsertStatementTest, ModifiersAreFlagsOfAnInsertOnly) {
  const struct {
    const char* sql;
    uint8_t flags;
  } cases[] = {
      {"INSERT LOW_PRIORITY IGNORE INTO t VALUES (1)", kInsertLowPriority | kInsertIgnore},
      {"INSERT IGNORE IGNORE t VALUES (1)", kInsertIgnore},
      {"INSERT HIGH_PRIORITY INTO t VALUES (1)", kInsertHighPriority},
      {"INSERT DELAYED INTO t VALUES (1)", kInsertDelayed},
      {"INSERT t VALUES (1)", 0},
      {"REPLACE LOW_PRIORITY INTO t VALUES (1)", 0},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Parse(c.sql), kOk) << c.sql;
    const bool replace = Head().statement_class == static_cast<uint8_t>(StatementClass::kReplace);
    // The rows of a REPLACE are one step further away: first_record leads to the list, and the
    // list leads to the first row.
    const InsertRecord r =
        replace ? Read<InsertRecord>(Read<ReplaceRecordList>(Head().first_record).first_record) : Row(0);
    EXPECT_EQ(r.modifiers, c.flags) << c.sql;
  }
}

TEST_F(InsertStatementTest, ColumnListNamesCellsAndTheJsonColumn) {
  ASSERT_EQ(Parse("INSERT INTO db1.t (a, `b`, $JSON) VALUES (1, 2, '{}'), (3, 4, '[]')"), kOk);
  const TableRef target = Read<TableRef>(Row(0).target);
  EXPECT_EQ(Text(target.name), "t");
  EXPECT_EQ(Text(target.schema), "db1");
  for (uint32_t n = 0; n < 2; ++n) {
    const InsertRecord r = Row(n);
    EXPECT_EQ(r.positional, 0);
    const std::vector<InsertValueCell> cells = Cells(r);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(Text(cells[0].name), "a");
    // The size counts the closing NUL: "a" takes 2.
    EXPECT_EQ(cells[0].name_size, 2);
    EXPECT_EQ(Text(cells[1].name), "b");
    // The stored text is b, but the size is that of the word as written: two quotes, one letter
    // and the NUL make 4.
    EXPECT_EQ(cells[1].name_size, 4);  // the quotes count
    // The document column is known by its number alone, so its cell has no name.
    EXPECT_EQ(cells[2].column_number, kJsonDocumentColumn);
    EXPECT_EQ(cells[2].name, 0u);
  }
  // The short form $ and both quoted spellings mean the same document column as $JSON, wherever
  // they stand in the list.
  for (const char* sql : {"INSERT INTO t ($, a) VALUES ('{}', 1)", "INSERT INTO t (`$`, a) VALUES ('{}', 1)",
                          "INSERT INTO t (a, `$JSON`) VALUES (1, '{}')"}) {
    ASSERT_EQ(Parse(sql), kOk) << sql;
    const std::vector<InsertValueCell> cells = Cells(Row(0));
    ASSERT_EQ(cells.size(), 2u) << sql;
    // The ordinary column has number 0, so the sum equals kJsonDocumentColumn whichever of the two
    // cells is the document.
    EXPECT_EQ(cells[0].column_number + cells[1].column_number, kJsonDocumentColumn) << sql;
  }
}

// An empty pair of parentheses is still a row: it gets a record with its target set and a cell
// count of 0. An empty column list before it changes nothing.
TEST_F(InsertStatementTest, EmptyRowsGiveRecordsWithoutCells) {
  for (const char* sql : {"INSERT INTO t VALUES ()", "INSERT INTO t () VALUES ()", "INSERT INTO t VALUES (), ()"}) {
    ASSERT_EQ(Parse(sql), kOk) << sql;
    EXPECT_EQ(Row(0).cell_count, 0u) << sql;
    EXPECT_EQ(Row(0).target != 0, true) << sql;
  }
}

// Each row must be as wide as the column list or, without one, as the first row: (1,2),(3) fails
// with kFieldNumberError. Column names are compared without regard to case, and $ counts as the
// same column as `$JSON`. The code expected also tells where parsing stopped: most broken forms
// give kInsertSyntaxError, while a bad name in a list or a target gives kExpectedTableName.
TEST_F(InsertStatementTest, RefusedStatements) {
  const struct {
    const char* sql;
    int32_t code;
  } cases[] = {
      {"INSERT INTO t VALUES (1,2),(3)", kFieldNumberError},
      {"INSERT INTO t VALUES (1),(3,4)", kFieldNumberError},
      {"INSERT INTO t (a) VALUES (1, 2)", kFieldNumberError},
      {"INSERT INTO t (a, b) VALUES (1)", kFieldNumberError},
      {"REPLACE INTO t VALUES (1) ON DUPLICATE KEY UPDATE a = 2", kInsertSyntaxError},
      {"INSERT INTO t VALUES (1) ON DUPLICATE KEY UPDATE", kInsertSyntaxError},
      {"INSERT INTO t VALUES (1) ON DUPLICATE KEY UPDATE a = 1,", kInsertSyntaxError},
      {"INSERT INTO t VALUES (1) ON DUPLICATE KEY UPDATE a", kInsertSyntaxError},
      {"INSERT INTO t VALUES (1) ON DUPLICATE KEY UPDATE a = ", kInsertSyntaxError},
      {"INSERT INTO t VALUES (1) ON DUPLICATE KEY UPDATE a = 1 garbage", kExpectedExpression},
      {"INSERT INTO t VALUES (1) ON DUPLICATE KEY UPDATE u.a = 1", kExpectedTableName},
      {"INSERT INTO t VALUES (1) garbage ON DUPLICATE KEY UPDATE a = 1", kInsertSyntaxError},
      {"INSERT INTO t ON DUPLICATE KEY UPDATE a = 1", kInsertSyntaxError},
      {"REPLACE INTO t SET a = 1 ON DUPLICATE KEY UPDATE a = 2", kInsertSyntaxError},
      {"INSERT INTO t VALUES (1) garbage", kInsertSyntaxError},
      {"INSERT INTO t VALUES (1) ON DUPLICATE KEY", kInsertSyntaxError},
      {"INSERT INTO t VALUES (1),", kInsertSyntaxError},
      {"INSERT INTO t VALUES", kInsertSyntaxError},
      {"INSERT INTO t VALUES 1", kInsertSyntaxError},
      {"INSERT INTO t VALUES (1", kInsertSyntaxError},
      {"INSERT INTO t VALUES (1,,2)", kInsertSyntaxError},
      {"INSERT INTO t VALUES (1,)", kInsertSyntaxError},
      {"INSERT INTO t (a, b,) VALUES (1, 2)", kInsertSyntaxError},
      {"INSERT INTO t ((a)) VALUES (1)", kInsertSyntaxError},
      {"INSERT INTO t (a b) VALUES (1)", kExpectedTableName},
      {"INSERT INTO t ($JSON a) VALUES (1)", kExpectedTableName},
      {"INSERT INTO t (a, A) VALUES (1, 2)", kColumnSpecifiedTwice},
      {"INSERT INTO t ($, `$JSON`) VALUES (1, 2)", kColumnSpecifiedTwice},
      {"INSERT INTO", kInsertSyntaxError},
      {"INSERT IGNORE", kInsertSyntaxError},
      {"INSERT INTO t", kInsertSyntaxError},
      {"INSERT INTO t a) VALUES (1)", kInsertSyntaxError},
      {"INSERT INTO + VALUES (1)", kExpectedTableName},
      {"INSERT INTO db1.+ VALUES (1)", kExpectedTableName},
      {"INSERT INTO t SELECT a, b FROM s FOR UPDATE", kInvalidForUpdate},
      {"INSERT INTO node VALUES (1)", kUnderDevelopment},
      {"INSERT NODE INTO g VALUES (1)", kUnderDevelopment},
  };
  // The loop uses EXPECT, so one wrong code does not hide the cases after it.
  for (const auto& c : cases) {
    EXPECT_EQ(Parse(c.sql), c.code) << c.sql;
  }
  // ON DUPLICATE KEY UPDATE may name a column twice: its items are
  // evaluated left to right, as an UPDATE's are.
  EXPECT_EQ(Parse("INSERT INTO t VALUES (1) ON DUPLICATE KEY UPDATE a = 1, A = a + 1"), kOk);
}

TEST_F(InsertStatementTest, QuerySourceFillsEveryCellWithTheBlock) {
  ASSERT_EQ(Parse("INSERT INTO t SELECT a, b FROM s ORDER BY c"), kOk);
  const InsertRecord r = Row(0);
  // A query source gives one record however many rows the query will return, since that number is
  // not known when parsing.
  EXPECT_EQ(Head().flush_target_or_records, 1u);
  EXPECT_EQ(r.query_source, 1);
  EXPECT_EQ(r.positional, 1);
  ASSERT_NE(r.source_block, 0u);
  const std::vector<InsertValueCell> cells = Cells(r);
  ASSERT_EQ(cells.size(), 2u);  // the hidden ORDER BY item makes no cell
  // No cell has an expression of its own: each one holds the handle of the whole block, and
  // expression_class marks the value as such.
  for (const InsertValueCell& c : cells) {
    EXPECT_EQ(c.expression_class, kQueryBlockValueClass);
    EXPECT_EQ(c.value, r.source_block);
  }
  ASSERT_EQ(Parse("INSERT INTO t (x) SELECT a FROM u UNION SELECT b FROM v"), kOk);
  // The record names the first block of the UNION, and set_link leads on from there to the rest.
  EXPECT_NE(Read<QueryBlock>(Row(0).source_block).set_link, 0u);
  EXPECT_EQ(Text(Cells(Row(0))[0].name), "x");
  // A parenthesis after the table name may open a column list or the query itself, so both
  // readings are tried, alone and one after the other. WITH may also begin the source.
  for (const char* sql : {"INSERT INTO t (SELECT a FROM u)", "INSERT INTO t (x) (SELECT a FROM u)",
                          "INSERT INTO t WITH c AS (SELECT 1) SELECT * FROM c"}) {
    ASSERT_EQ(Parse(sql), kOk) << sql;
    EXPECT_EQ(Row(0).query_source, 1) << sql;
  }
}

// The SET form gives one row whose cells carry their names, so it is not positional even when the
// columns come in table order.
TEST_F(InsertStatementTest, SetFormNamesEveryCell) {
  ASSERT_EQ(Parse("INSERT INTO t SET a = 1, b = 'x'"), kOk);
  EXPECT_EQ(Head().flush_target_or_records, 1u);
  const InsertRecord r = Row(0);
  EXPECT_EQ(r.positional, 0);
  const std::vector<InsertValueCell> cells = Cells(r);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(Text(cells[0].name), "a");
  EXPECT_EQ(Text(cells[1].name), "b");
  EXPECT_NE(cells[0].value, cells[1].value);

  // A column may be qualified by the target's own table name, also when the target was written
  // with a schema, as in db1.t with t.a. The qualifier does not make another column: a and t.a
  // together are refused as given twice, and any other table, as in u.a, is refused outright. A
  // comma inside IF belongs to the value and does not end the assignment.
  const struct {
    const char* sql;
    int32_t code;
  } cases[] = {
      {"INSERT INTO t SET a = IF(b = 1, 2, 3)", kOk},
      {"INSERT INTO t SET t.a = 1", kOk},
      {"INSERT INTO db1.t SET t.a = 1", kOk},
      {"INSERT INTO t SET a = (SELECT 1)", kOk},
      {"INSERT DELAYED INTO t SET a = 1", kOk},
      {"REPLACE INTO node SET a = 1", kOk},
      {"INSERT INTO t SET a = 1, A = 2", kColumnSpecifiedTwice},
      {"INSERT INTO t SET a = 1, t.a = 2", kColumnSpecifiedTwice},
      {"INSERT INTO t SET u.a = 1", kExpectedTableName},
      {"INSERT INTO t SET a = 1,", kInsertSyntaxError},
      {"INSERT INTO t SET a = , b = 1", kInsertSyntaxError},
      {"INSERT INTO t SET (a = 1)", kExpectedField},
      {"INSERT INTO t SET a 1", kInsertSyntaxError},
      {"INSERT INTO t SET + = 1", kExpectedField},
      {"INSERT INTO t a = 1", kInsertSyntaxError},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Parse(c.sql), c.code) << c.sql;
  }
}

// The assignments after ON DUPLICATE KEY UPDATE are one chain of named
// cells that every row record of the statement names; the rows' own cells
// end before them.
TEST_F(InsertStatementTest, DuplicateKeyUpdateChainsItsAssignmentsOnEveryRow) {
  // The expected values are the number of row records, the cells each row owns, and the updated
  // columns in written order. For the second case that is 3 rows of 2 cells and the chain b, a.
  const struct {
    const char* sql;
    uint32_t rows;
    uint32_t row_cells;
    std::vector<std::string> updated;
  } cases[] = {
      {"INSERT INTO t VALUES (1, 2) ON DUPLICATE KEY UPDATE b = b + 1", 1, 2, {"b"}},
      {"INSERT INTO t (a, b) VALUES (1, 2), (3, 4), (5, 6) ON DUPLICATE KEY UPDATE b = a, a = 0", 3, 2, {"b", "a"}},
      {"insert into t values (1) on duplicate key update a = 2", 1, 1, {"a"}},
      // A column the row gives may be assigned again.
      {"INSERT INTO t SET a = 1, b = 2 ON DUPLICATE KEY UPDATE a = a + 1", 1, 2, {"a"}},
      {"INSERT INTO t (a) SELECT x FROM u ON DUPLICATE KEY UPDATE t.a = 7", 1, 1, {"a"}},
      // Commas inside a value's parentheses stay in the value.
      {"INSERT INTO t (a) VALUES (1) ON DUPLICATE KEY UPDATE b = CONCAT(a, ',', 1), c = (SELECT 1, 2) = (1, 2)", 1,
       1, {"b", "c"}},
      {"INSERT IGNORE INTO t VALUES ('on duplicate key update') ON DUPLICATE KEY UPDATE a = 'x, y'", 1, 1, {"a"}},
      // VALUES(column) is a value of the update, not a row list.
      {"INSERT INTO t (a, b) VALUES (1, 2), (3, 4) ON DUPLICATE KEY UPDATE b = VALUES(b) + b, a = VALUES(a)", 2, 2,
       {"b", "a"}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Parse(c.sql), kOk) << c.sql;
    ASSERT_EQ(Head().flush_target_or_records, c.rows) << c.sql;
    // All rows share one chain, so its handle is taken from the first and the others must hold the
    // same number.
    const uint32_t chain = Row(0).first_duplicate_update;
    for (uint32_t n = 0; n < c.rows; ++n) {
      EXPECT_EQ(Row(n).first_duplicate_update, chain) << c.sql << " row " << n;
      // The count covers the row's own cells only; assignments of the update are left out even
      // when they name the same column.
      EXPECT_EQ(Row(n).cell_count, c.row_cells) << c.sql << " row " << n;
    }
    std::vector<std::string> names;
    // Walks the chain as Cells does, but keeps its own limit of 10, because no count is recorded
    // that the chain could be checked against here.
    for (uint32_t cell = chain; cell != 0 && names.size() < 10;) {
      const auto assignment = Read<InsertValueCell>(cell);
      EXPECT_NE(assignment.value, 0u) << c.sql;
      names.push_back(Text(assignment.name));
      cell = assignment.next;
    }
    EXPECT_EQ(names, c.updated) << c.sql;
  }
  ASSERT_EQ(Parse("INSERT INTO t VALUES (1)"), kOk);
  // Without the clause the handle is 0, the same value that ends a chain, so a walk over it finds
  // nothing.
  EXPECT_EQ(Row(0).first_duplicate_update, 0u);
}

TEST_F(InsertStatementTest, ReplaceReachesItsRowsThroughItsList) {
  ASSERT_EQ(Parse("REPLACE INTO t VALUES (1), (2)"), kOk);
  EXPECT_EQ(Head().statement_class, static_cast<uint8_t>(StatementClass::kReplace));
  // A REPLACE leaves this field at 0; the number of its rows stands in the list instead.
  EXPECT_EQ(Head().flush_target_or_records, 0u);
  const auto list = Read<ReplaceRecordList>(Head().first_record);
  EXPECT_EQ(list.record_count, 2u);
  // The rows behind the list lie side by side as those of an INSERT do, so the second is one
  // record size further on.
  const auto second = Read<InsertRecord>(list.first_record + static_cast<uint32_t>(sizeof(InsertRecord)));
  EXPECT_EQ(second.cell_count, 1u);
  EXPECT_EQ(second.modifiers, 0);
  ASSERT_EQ(Parse("REPLACE INTO node SET a = 1"), kOk);
  // The word node is an ordinary table name here, whereas INSERT INTO node with VALUES is refused
  // as kUnderDevelopment.
  EXPECT_EQ(TargetName(Read<InsertRecord>(Read<ReplaceRecordList>(Head().first_record).first_record)), "node");
}

}  // namespace
}  // namespace trelun
