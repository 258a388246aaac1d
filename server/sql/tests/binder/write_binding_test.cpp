// INSERT, REPLACE, UPDATE and DELETE once bound: each value bound for its
// column, the items a statement leaves out added (the auto-increment NULL,
// DEFAULT and ON UPDATE values), the index lists of the targets, the row
// query of a joined UPDATE, and the relation part of a graph DELETE.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/common/result_codes.h"
#include "core/document/value_list.h"
#include "core/session/condition_walk.h"
#include "core/session/insert_records.h"
#include "core/session/update_delete_records.h"
#include "server/sql/tests/binder/write_fixture.h"

namespace trelun::testing {
namespace {

using WriteBinding = WriteFixture;

// The column the statement names comes first and the added items follow it in the chain: b (column
// 2), then the NULL for id (column 1), then the default of c (column 3). The indexes into cells
// below rely on that order.
TEST_F(WriteBinding, InsertAddsAutoIncrementNullAndDefaults) {
  ASSERT_EQ(BindWrite("INSERT INTO ai (b) VALUES (1)"), kOk) << message_;
  const InsertRecord row = InsertRow();
  // The unary plus makes EXPECT_EQ take a copy of the value and not a reference to the field
  // inside the record.
  EXPECT_EQ(+row.cell_count, 3u);
  const std::vector<BoundAssignment> cells = Cells(row.first_cell);
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(ItemsOf(row.first_cell), (std::vector<Item>{{2, 0}, {1, kAssignedByAutoIncrement},
                                                       {3, kAssignedByDefault}}));
  for (const BoundAssignment& b : cells) {
    EXPECT_EQ(+b.object_id, kTableAi);
    EXPECT_EQ(b.object_kind, 7);
  }
  // The added NULL has no operand on either side; its type alone, in reserved[0], says what it is.
  // StoredInt cannot read it, since it expects a stored value on the left.
  const ExprNodeRecord null_value = Read<ExprNodeRecord>(cells[1].value);
  EXPECT_EQ(null_value.left_kind, kNoRightOperand);
  EXPECT_EQ(null_value.right_kind, kNoRightOperand);
  EXPECT_EQ(null_value.reserved[0], static_cast<uint8_t>(ValueType::Null));
  // The fixture keeps the default of c as the parsed records of SELECT 7. Here it must arrive as a
  // stored value with one cell, which is what StoredInt checks before it reads the number.
  EXPECT_EQ(StoredInt(cells[2].value), 7);
}

TEST_F(WriteBinding, ValuesNumberTheColumns) {
  // Each item is {column, position}. The position is 0 for a value from VALUES or SET, the
  // zero-based place of the select item for INSERT ... SELECT, and one of the kAssignedBy marks
  // for an item whose value the binder supplies. Column 254 is the JSON document.
  struct Case {
    const char* sql;
    int32_t rc;
    std::vector<Item> items;  // of the first row when bound
  } const cases[] = {
      // One value for three columns is refused before anything is added.
      {"INSERT INTO ai VALUES (1)", kFieldNumberError, {}},
      {"INSERT INTO ai VALUES (1, 2)", kFieldNumberError, {}},
      {"INSERT INTO ai VALUES (1, 2, 3)", kOk, {{1, 0}, {2, 0}, {3, 0}}},
      // One more goes to the JSON document column.
      {"INSERT INTO ai VALUES (1, 2, 3, '{\"a\": 1}')", kOk, {{1, 0}, {2, 0}, {3, 0}, {254, 0}}},
      // No values at all: every default.
      {"INSERT INTO ai VALUES ()", kOk, {{1, kAssignedByAutoIncrement}, {3, kAssignedByDefault}}},
      // DEFAULT counts as a value and takes the column's default.
      {"INSERT INTO ai VALUES (NULL, 5, DEFAULT)", kOk, {{1, 0}, {2, 0}, {3, kAssignedByDefault}}},
      {"INSERT INTO ai (b, c) VALUES (1, 2)", kOk, {{2, 0}, {3, 0}, {1, kAssignedByAutoIncrement}}},
      {"INSERT INTO ai SET c = 1", kOk, {{3, 0}, {1, kAssignedByAutoIncrement}}},
      {"REPLACE INTO ai (b) VALUES (1)", kOk, {{2, 0}, {1, kAssignedByAutoIncrement}, {3, kAssignedByDefault}}},
      {"INSERT INTO ai SELECT x, y FROM u", kFieldNumberError, {}},
      {"INSERT INTO ai (b) SELECT x, y FROM u", kFieldNumberError, {}},
      {"INSERT INTO ai (b, c) SELECT x, y FROM u", kOk, {{2, 0}, {3, 1}, {1, kAssignedByAutoIncrement}}},
      // Positions are those of the select items, whatever the list's order.
      {"INSERT INTO ai (c, b) SELECT x, y FROM u", kOk, {{3, 0}, {2, 1}, {1, kAssignedByAutoIncrement}}},
      {"INSERT INTO t SELECT x, y, x + y FROM u", kOk, {{1, 0}, {2, 1}, {3, 2}}},
      // A `*` counts the columns it stands for, each taking its own cell.
      {"INSERT INTO t SELECT * FROM t", kOk, {{1, 0}, {2, 1}, {3, 2}}},
      {"INSERT INTO t SELECT *, 5 FROM u", kOk, {{1, 0}, {2, 1}, {3, 2}}},
      {"INSERT INTO t SELECT 5, u.* FROM u", kOk, {{1, 0}, {2, 1}, {3, 2}}},
      {"INSERT INTO ai SELECT * FROM u", kFieldNumberError, {}},
      {"INSERT INTO ai (b, c) SELECT * FROM u", kOk, {{2, 0}, {3, 1}, {1, kAssignedByAutoIncrement}}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(BindWrite(c.sql), c.rc) << c.sql << " " << message_;
    // A refused statement is checked by its result code alone; its records are not read.
    if (c.rc != kOk) continue;
    const StatementHeadRecord head = Head();
    // A REPLACE has a list record between the head and its rows, so first_record needs one more
    // step. InsertRow() reads the head's first_record as a row directly and would misread a
    // REPLACE.
    const uint32_t first = head.statement_class == static_cast<uint8_t>(StatementClass::kReplace)
                               ? Read<ReplaceRecordList>(head.first_record).first_record
                               : head.first_record;
    const InsertRecord row = Read<InsertRecord>(first);
    EXPECT_EQ(ItemsOf(row.first_cell), c.items) << c.sql;
    // The count covers added items too. INSERT INTO ai SET c = 1 gives 2: c as written and the
    // NULL for id. Column b has no default, so it gets no item.
    EXPECT_EQ(+row.cell_count, c.items.size()) << c.sql;
  }
}

TEST_F(WriteBinding, UnknownColumnsAreNamed) {
  struct Case {
    const char* sql;
    const char* name;
  } const cases[] = {
      {"INSERT INTO ai (b, nope) VALUES (1, 2)", "nope"},
      {"INSERT INTO ai (zz) SELECT x FROM u", "zz"},
      {"INSERT INTO ai SET missing = 1", "missing"},
      {"UPDATE t SET q = 1", "q"},
      {"UPDATE t JOIN u ON t.a = u.x SET r = 1", "r"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BindWrite(c.sql), kUnknownColumn) << c.sql;
    // The message is searched for the name and not compared whole, so its wording may change as
    // long as it still names the column.
    EXPECT_NE(std::strstr(message_, c.name), nullptr) << c.sql << ": " << message_;
  }
  // An unqualified name of a joined UPDATE is the column of the one table
  // that has it; one that both tables have is not guessed.
  ASSERT_EQ(BindWrite("UPDATE st1 JOIN ai ON st1.k = ai.id SET k = 1"), kOk) << message_;
  // Of st1 (k, v, changed) and ai (id, b, c) only st1 has k, so the assignment must carry the
  // object id of st1.
  EXPECT_EQ(+Cells(Read<UpdateStatementRecord>(Head().first_record).first_assignment).at(0).object_id, kTableStamp);
  // Both t and ai have a column b, so the name alone does not settle the table and the statement
  // is refused.
  EXPECT_EQ(BindWrite("UPDATE t JOIN ai ON t.a = ai.id SET b = 1"), kFieldTableNotSpecified);
}

// ON DUPLICATE KEY UPDATE binds as a one-table UPDATE's SET list over the
// target: its columns by name, the values' columns as the target's own
// (table 1), the ON UPDATE values of the columns it leaves alone added;
// every row record names the one bound chain.
TEST_F(WriteBinding, DuplicateKeyUpdateBindsOverTheTarget) {
  // The reads are column numbers of the target in the order the value names them: c = b + c gives
  // {2, 3}. An empty list stands for a value that reads no column, such as the literal in b = 0.
  struct Case {
    const char* sql;
    std::vector<Item> items;
    std::vector<uint8_t> reads;  // the columns the first item's value reads
  } const cases[] = {
      {"INSERT INTO ai (b) VALUES (1) ON DUPLICATE KEY UPDATE c = b + c", {{3, 0}}, {2, 3}},
      {"INSERT INTO ai (b) VALUES (1), (2) ON DUPLICATE KEY UPDATE b = 0, c = ai.id", {{2, 0}, {3, 0}}, {}},
      {"INSERT INTO ai SET b = 1 ON DUPLICATE KEY UPDATE b = 2", {{2, 0}}, {}},
      {"INSERT INTO ai (b) SELECT x FROM u ON DUPLICATE KEY UPDATE b = id", {{2, 0}}, {1}},
      {"INSERT INTO st1 VALUES (1, 2, 3) ON DUPLICATE KEY UPDATE v = k", {{2, 0}, {3, kAssignedByDefault}}, {1}},
      {"INSERT INTO st1 VALUES (1, 2, 3) ON DUPLICATE KEY UPDATE changed = 5", {{3, 0}}, {}},
      // VALUES(b) names the target's column b, read from the new row.
      {"INSERT INTO ai (b) VALUES (1) ON DUPLICATE KEY UPDATE c = VALUES(b) + c", {{3, 0}}, {2, 3}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(BindWrite(c.sql), kOk) << c.sql << " " << message_;
    const uint32_t first = InsertRow().first_duplicate_update;
    EXPECT_EQ(ItemsOf(first), c.items) << c.sql;
    // Only the first item's reads are compared. In the case with c = ai.id, the second item is
    // checked for its column and position alone.
    const BoundAssignment item = Cells(first).at(0);
    std::vector<uint8_t> reads;
    // An offset of 0 means that the value reads no column. It must not be followed, because Read
    // would then take whatever lies at offset 0 for a reference list.
    if (item.column_references != 0) {
      const SetColumnReferences references = Read<SetColumnReferences>(item.column_references);
      for (uint32_t k = 0; k < references.count; ++k) {
        // There are two steps to a reference: references.references is the offset of an array of
        // 32-bit offsets, and each of those leads to one ColumnReference. Entry k therefore lies 4
        // * k bytes into the array.
        const ColumnReference read = Read<ColumnReference>(Read<uint32_t>(references.references + 4 * k));
        // The target is table 1 even when the rows come from a SELECT: in the case reading from u,
        // id is still column 1 of ai.
        EXPECT_EQ(read.table_number, 1) << c.sql;
        reads.push_back(read.column);
      }
    }
    EXPECT_EQ(reads, c.reads) << c.sql;
  }
  ASSERT_EQ(BindWrite("INSERT INTO ai (b) VALUES (1), (2) ON DUPLICATE KEY UPDATE b = 0"), kOk) << message_;
  // Row records lie one after another, so the second starts sizeof(InsertRecord) after the first.
  const InsertRecord second =
      Read<InsertRecord>(Head().first_record + static_cast<uint32_t>(sizeof(InsertRecord)));
  // Equal offsets prove that the two rows share one chain; two chains with the same content would
  // fail here.
  EXPECT_EQ(second.first_duplicate_update, InsertRow().first_duplicate_update);
  // The unknown name stands once as the column set and once inside the value, as the two are
  // looked up in different places of the SET list.
  for (const char* sql : {"INSERT INTO ai (b) VALUES (1) ON DUPLICATE KEY UPDATE nope = 1",
                          "INSERT INTO ai (b) VALUES (1) ON DUPLICATE KEY UPDATE b = nope"}) {
    EXPECT_EQ(BindWrite(sql), kUnknownColumn) << sql;
    EXPECT_NE(std::strstr(message_, "nope"), nullptr) << sql << ": " << message_;
  }
}

// Binding accepts a value for the generated column g, and the INSERT succeeds. It is the later
// mapping of assignments to fields that leaves g without a cell.
TEST_F(WriteBinding, GeneratedColumnAssignmentStaysUnmapped) {
  ASSERT_EQ(BindWrite("INSERT INTO gen (a, g) VALUES (1, 2)"), kOk) << message_;
  const InsertRecord row = InsertRow();
  // The executor's map of the row: a has its cell, g none.
  struct Target {
    // Column numbers start at 1 and m_pFieldInfo at 0, hence column - 1. The object pointer is the
    // ObjectInfo given as the last member of the target below.
    static bool Generated(const void* object, uint32_t column) {
      return static_cast<const ObjectInfo*>(object)->m_pFieldInfo[column - 1].m_bExpression != 0;
    }
  };
  const ObjectInfo* gen = catalogue_.Find(kTableGen);
  const AssignmentTarget target{kTableGen, 2, &Target::Generated, gen};
  uint32_t slots[3] = {};
  // Offsets in the records count from BaseOffset(), so the bytes handed over must start there.
  // With the buffer's own start, every offset would be off by BaseOffset().
  const ExprBytes bytes{document_.GetBuffer() + document_.BaseOffset(), Head().data_end};
  ASSERT_EQ(MapAssignmentsToFields(bytes, target, row.first_cell, slots, false), kOk);
  // A slot holds the offset of the assignment for its field, at index column - 1; 0 means that
  // none was mapped. The chain starts with a, so slot 0 equals first_cell.
  EXPECT_EQ(slots[0], row.first_cell);
  EXPECT_EQ(slots[1], 0u);
}

TEST_F(WriteBinding, RowGroupsBindInOrderAndTheIndexListComesOnce) {
  ASSERT_EQ(BindWrite("INSERT INTO ai (b) VALUES (1), (2), (3)"), kOk) << message_;
  for (uint32_t k = 0; k < 3; ++k) {
    const InsertRecord row = InsertRow(k);
    EXPECT_EQ(ItemsOf(row.first_cell),
              (std::vector<Item>{{2, 0}, {1, kAssignedByAutoIncrement}, {3, kAssignedByDefault}}))
        << k;
    // Each row has its own chain with its own added items, so the default is checked row by row
    // and not just in the first.
    EXPECT_EQ(StoredInt(Cells(row.first_cell)[2].value), 7) << k;
    // Only the first row record carries the index list.
    EXPECT_EQ(IndexList(Head().first_record + k * uint32_t{sizeof(InsertRecord)}).size(), k == 0 ? 2u : 0u);
  }
  const std::vector<IndexMaintenanceRecord> indexes = IndexList(Head().first_record);
  ASSERT_EQ(indexes.size(), 2u);
  // AddIndex puts each index in front of the list. The fixture adds the unique one first and the
  // primary one second, so the primary one leads here. The kinds and key types are those passed to
  // AddIndex.
  const struct {
    int32_t id;
    uint8_t kind, key_type;
  } expected[] = {{kPrimaryIndex, 1, 15}, {kUniqueIndex, 2, 20}};
  for (size_t i = 0; i < indexes.size(); ++i) {
    EXPECT_EQ(+indexes[i].index_id, expected[i].id);
    EXPECT_EQ(indexes[i].key_kind, expected[i].kind);
    EXPECT_EQ(indexes[i].key_type, expected[i].key_type);
    EXPECT_EQ(std::memcmp(indexes[i].reserved4, "\0\0\0\0\0\0\0\0", 8), 0);
  }
}

TEST_F(WriteBinding, ConstantValuesAreFoldedToTheColumnType) {
  ASSERT_EQ(BindWrite("INSERT INTO k (id, price, name) VALUES (1 + 2, 2 + 3, CONCAT('a', 'b'))"), kOk) << message_;
  const std::vector<BoundAssignment> cells = Cells(InsertRow().first_cell);
  // At least three, as items for columns left out may follow the written ones; only the first
  // three are examined.
  ASSERT_GE(cells.size(), 3u);
  EXPECT_EQ(StoredInt(cells[0].value), 3);
  // 2 + 3 is a sum of integers, but price wants a Decimal, so the folded value must already have
  // the column's type and not that of the sum.
  const ExprNodeRecord price = Read<ExprNodeRecord>(cells[1].value);
  EXPECT_EQ(price.left_kind, kOperandIsStoredValue);
  EXPECT_EQ(price.reserved[0], static_cast<uint8_t>(ValueType::Decimal));
  EXPECT_EQ(Read<ExprNodeRecord>(cells[2].value).reserved[0], static_cast<uint8_t>(ValueType::Varchar));
  // A lone literal is converted where it is stored.
  ASSERT_EQ(BindWrite("INSERT INTO k (id) VALUES (4)"), kOk) << message_;
  // The two operand kinds tell the cases apart: kOperandIsValue is the literal as parsed,
  // kOperandIsStoredValue a constant already computed while binding.
  EXPECT_EQ(Read<ExprNodeRecord>(Cells(InsertRow().first_cell)[0].value).left_kind, kOperandIsValue);
}

// A constant the column's type would cut unseen is computed once but keeps
// its own type, so that the row's store refuses it or warns as it does for
// a literal; a date for a number column is the number it spells.
TEST_F(WriteBinding, ConstantsTheColumnWouldCutKeepTheirType) {
  // The stored type is that of the constant, whatever the column's. For the INT column id, 1.5 + 1
  // is 2.5 and would lose its fraction, '1x' is not wholly a number, and 20210615123000 is above
  // the INT maximum of 2147483647. The DATETIME case spells that same number and so is a Bigint.
  struct Case {
    const char* sql;
    ValueType stored;
  } const cases[] = {
      {"INSERT INTO k (id) VALUES (20210615123000 + 0)", ValueType::Bigint},
      {"INSERT INTO k (id) VALUES (2147483647 + 0)", ValueType::Int},
      {"INSERT INTO k (id) VALUES (1.5 + 1)", ValueType::Decimal},
      {"INSERT INTO k (id) VALUES (CONCAT('1', 'x'))", ValueType::Varchar},
      {"INSERT INTO k (id) VALUES (CAST('2021-06-15 12:30:00' AS DATETIME))", ValueType::Bigint},
      {"INSERT INTO k (price) VALUES (CAST('2021-06-15' AS DATE))", ValueType::Decimal},
      {"INSERT INTO k (ratio) VALUES (CONCAT('2', '.5'))", ValueType::Varchar},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_EQ(BindWrite(c.sql), kOk) << message_;
    const ExprNodeRecord value = Read<ExprNodeRecord>(Cells(InsertRow().first_cell)[0].value);
    EXPECT_EQ(value.left_kind, kOperandIsStoredValue);
    EXPECT_EQ(value.reserved[0], static_cast<uint8_t>(c.stored));
  }
  ASSERT_EQ(BindWrite("INSERT INTO k (id) VALUES (CAST('2021-06-15' AS DATE))"), kOk) << message_;
  // As a number the date is 20210615, which fits an INT. StoredInt reads an Int or a Bigint cell,
  // so this fixes the number but not the width.
  EXPECT_EQ(StoredInt(Cells(InsertRow().first_cell)[0].value), 20210615);
}

// The check applies to the computed constant and not to its text in the statement: CONCAT('{"a":',
// '1}') gives {"a":1} and passes, while CONCAT('{"a":', '}') gives {"a":} and fails. An array such
// as [1] counts as a document, a bare number such as 5 or 6 does not.
TEST_F(WriteBinding, JsonDocumentValuesMustBeDocuments) {
  struct Case {
    const char* sql;
    int32_t rc;
  } const cases[] = {
      {"INSERT INTO ai VALUES (1, 2, 3, CONCAT('{\"a\":', '1}'))", kOk},
      {"INSERT INTO ai VALUES (1, 2, 3, 1 + 4)", kInvalidJsonText},
      {"INSERT INTO ai VALUES (1, 2, 3, CONCAT('{\"a\":', '}'))", kInvalidJsonText},
      {"UPDATE t SET $ = CONCAT('[1', ']')", kOk},
      {"UPDATE t SET $ = 2 * 3", kInvalidJsonText},
  };
  for (const Case& c : cases) EXPECT_EQ(BindWrite(c.sql), c.rc) << c.sql << " " << message_;
}

TEST_F(WriteBinding, JoinedUpdateReadsSetColumnsThroughTheRowQuery) {
  ASSERT_EQ(BindWrite("UPDATE t JOIN u ON t.a = u.x SET t.a = u.y + 1, t.c = u.Y, t.b = t.c"), kOk) << message_;
  const UpdateStatementRecord update = Read<UpdateStatementRecord>(Head().first_record);
  const QueryBlock query = Read<QueryBlock>(update.block);
  // u.y and u.Y are one column: two select items, u.y and t.c.
  const std::vector<BoundSelectItem> items = Items(query);
  // Table numbers follow the join, t being 1 and u 2. The first two values share the item for u.y,
  // table 2 column 2, and the third adds t.c, table 1 column 3.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].table_number, 2);
  EXPECT_EQ(items[0].column, 2);
  EXPECT_EQ(items[1].table_number, 1);
  EXPECT_EQ(items[1].column, 3);
  const std::vector<BoundAssignment> set = Cells(update.first_assignment);
  ASSERT_EQ(set.size(), 3u);
  // Assignments keep the order of the SET list: a and c both read select position 1 (u.y), and b
  // reads position 2 (t.c). Select positions count from 1 here.
  const struct {
    uint8_t column;       // the column set
    uint8_t reads;        // the select position its value reads
  } expected[] = {{1, 1}, {3, 1}, {2, 2}};
  for (size_t i = 0; i < set.size(); ++i) {
    EXPECT_EQ(set[i].column, expected[i].column) << i;
    EXPECT_EQ(+set[i].object_id, kTableT) << i;
    const SetColumnReferences references = Read<SetColumnReferences>(set[i].column_references);
    ASSERT_EQ(+references.count, 1u) << i;
    const ColumnReference read = Read<ColumnReference>(Read<uint32_t>(references.references));
    // After binding, a reference points into the row query's result, which is table 1, and no
    // longer at the joined tables. u.y was table 2, column 2 and is now table 1, column 1.
    EXPECT_EQ(read.table_number, 1) << i;
    EXPECT_EQ(read.column, expected[i].reads) << i;
  }
  EXPECT_EQ(+update.highest_column, 4u);
  // The second target is the table after t in the join, u, although the SET list assigns only
  // columns of t.
  EXPECT_EQ(+Read<TargetTableRecord>(update.next_target).table, +Read<TableRef>(update.first_table).next);
}

TEST_F(WriteBinding, OneTableUpdateBindsNoRowQueryItem) {
  ASSERT_EQ(BindWrite("UPDATE t SET a = b + 1 WHERE c = 2"), kOk) << message_;
  const UpdateStatementRecord update = Read<UpdateStatementRecord>(Head().first_record);
  EXPECT_TRUE(Items(Read<QueryBlock>(update.block)).empty());
  const BoundAssignment set = Cells(update.first_assignment).at(0);
  EXPECT_EQ(set.column, 1);
  EXPECT_EQ(+set.object_id, kTableT);
  const SetColumnReferences references = Read<SetColumnReferences>(set.column_references);
  ASSERT_EQ(+references.count, 1u);
  const ColumnReference b = Read<ColumnReference>(Read<uint32_t>(references.references));
  // The table number is 1 here as in a joined UPDATE, so only the column shows the difference: b
  // stays column 2 and is not renumbered to a select position.
  EXPECT_EQ(b.column, 2);  // still the table's own column
  EXPECT_EQ(b.table_number, 1);
}

TEST_F(WriteBinding, JsonDocumentItemsMoveLast) {
  ASSERT_EQ(BindWrite("UPDATE t SET $.p = 1, a = 2, $ = '{}', b = 3"), kOk) << message_;
  const UpdateStatementRecord update = Read<UpdateStatementRecord>(Head().first_record);
  std::vector<uint8_t> columns;
  // The statement's order is 254, 1, 254, 2. The ordinary columns keep their order among
  // themselves and both document items go behind them. Column numbers alone do not show which of
  // the two document items comes first.
  for (const BoundAssignment& b : Cells(update.first_assignment)) columns.push_back(b.column);
  EXPECT_EQ(columns, (std::vector<uint8_t>{1, 2, 254, 254}));
}

TEST_F(WriteBinding, OnUpdateValuesForEveryAssignedTable) {
  struct Case {
    const char* sql;
    std::vector<std::pair<int32_t, uint8_t>> added;  // object and column of each added item
  } const cases[] = {
      {"UPDATE st1 SET v = 1", {{kTableStamp, 3}}},
      {"UPDATE st1 SET v = 1, changed = 5", {}},
      {"UPDATE st1 JOIN st2 ON st1.k = st2.k2 SET st1.v = 1, st2.w = 2", {{kTableStamp, 3}, {kTableStamp2, 3}}},
      // A table the statement only reads keeps its value.
      {"UPDATE st1 JOIN st2 ON st1.k = st2.k2 SET st1.v = st2.w", {{kTableStamp, 3}}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(BindWrite(c.sql), kOk) << c.sql << " " << message_;
    const UpdateStatementRecord update = Read<UpdateStatementRecord>(Head().first_record);
    // Added items are collected in chain order, so the joined case also fixes that the item for
    // st1 comes before the one for st2.
    std::vector<std::pair<int32_t, uint8_t>> added;
    int32_t count = 0;
    for (const BoundAssignment& b : Cells(update.first_assignment)) {
      ++count;
      // The ON UPDATE items carry the same mark as DEFAULT ones. An item written in the statement
      // has another position, which is why changed = 5 adds nothing to the list.
      if (b.position != kAssignedByDefault) continue;
      added.emplace_back(+b.object_id, b.column);
      EXPECT_EQ(StoredInt(b.value), b.object_id == kTableStamp ? 42 : 43) << c.sql;
    }
    EXPECT_EQ(added, c.added) << c.sql;
    // The record's count takes in written and added items: the join that sets both tables has two
    // of each, so 4.
    EXPECT_EQ(+update.assignment_count, count) << c.sql;
  }
}

TEST_F(WriteBinding, CurrentTimestampValuesAreTheStatementsTime) {
  // The column ts has CURRENT_TIMESTAMP both as its ON UPDATE value and as its default, so the
  // UPDATE and the INSERT must each add one item for it.
  for (const char* sql : {"UPDATE clock SET k = 1", "INSERT INTO clock (k) VALUES (1)"}) {
    ASSERT_EQ(BindWrite(sql), kOk) << sql << " " << message_;
    const StatementHeadRecord head = Head();
    const uint32_t first = head.statement_class == static_cast<uint8_t>(StatementClass::kUpdate)
                               ? Read<UpdateStatementRecord>(head.first_record).first_assignment
                               : InsertRow().first_cell;
    const std::vector<BoundAssignment> items = Cells(first);
    ASSERT_EQ(items.size(), 2u) << sql;
    EXPECT_EQ(items[1].column, 2) << sql;
    EXPECT_EQ(items[1].position, kAssignedByDefault) << sql;
    const ExprNodeRecord value = Read<ExprNodeRecord>(items[1].value);
    // The time differs from run to run, so only its form is checked: a stored DATETIME already
    // computed, not a call left to be evaluated for each row.
    EXPECT_EQ(value.left_kind, kOperandIsStoredValue) << sql;
    EXPECT_EQ(value.reserved[0], static_cast<uint8_t>(ValueType::DateTime)) << sql;
  }
}

TEST_F(WriteBinding, GraphNodeDeleteAddsTheRelationPart) {
  ASSERT_EQ(BindWrite("DELETE FROM g WHERE n = 1"), kOk) << message_;
  const DeleteStatementRecord remove = Read<DeleteStatementRecord>(Head().first_record);
  // This has to be an ASSERT, since an offset of 0 means no further target and the reads below
  // would follow it.
  ASSERT_NE(+remove.next_target, 0u);
  const TargetTableRecord companion = Read<TargetTableRecord>(remove.next_target);
  const BoundTableRef table = Read<BoundTableRef>(companion.table);
  EXPECT_EQ(+table.object_id, kGraphG + 1);
  EXPECT_EQ(table.kind, 3);
  // The relation part is a separate object, with the id after that of g, but it shares the table
  // number of the table the statement names.
  EXPECT_EQ(table.table_number, Read<TableRef>(remove.first_table).table_number);
  EXPECT_EQ(+companion.next, 0u);
  // A plain table has none.
  ASSERT_EQ(BindWrite("DELETE FROM ai WHERE b = 1"), kOk) << message_;
  const DeleteStatementRecord plain = Read<DeleteStatementRecord>(Head().first_record);
  EXPECT_EQ(+plain.next_target, 0u);
  // IndexList reads the record as a BoundTargetHead, so it works on a DELETE record as on an
  // INSERT row. Both indexes of ai must be listed, though the condition touches only b.
  EXPECT_EQ(IndexList(Head().first_record).size(), 2u);
}

}  // namespace
}  // namespace trelun::testing
