// INSERT, REPLACE, UPDATE and DELETE once bound: each value bound for its
// column, the items a statement leaves out added (the auto-increment NULL,
// DEFAULT and ON UPDATE values), the index lists of the targets, the row
// query of a joined UPDATE, and the relation part of a graph DELETE.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "core/common/result_codes.h"
#include "core/document/value_list.h"
#include "core/session/condition_walk.h"
#include "core/session/insert_records.h"
#include "core/session/update_delete_records.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/table_schema.h"
#include "server/sql/tests/binder/binder_fixture.h"

namespace trelun::testing {
namespace {

constexpr int32_t kTableAi = 120;      // id AUTO_INCREMENT, b, c DEFAULT 7; primary key and unique b
constexpr int32_t kTableGen = 121;     // a, g generated
constexpr int32_t kTableStamp = 122;   // k, v, changed ON UPDATE 42
constexpr int32_t kTableStamp2 = 123;  // k2, w, changed2 ON UPDATE 43
constexpr int32_t kPrimaryIndex = 900;
constexpr int32_t kUniqueIndex = 901;

// An assignment as the tests compare it: the column set and the position
// of its value.
struct Item {
  uint8_t column;
  uint8_t position;
  bool operator==(const Item&) const = default;
};
void PrintTo(const Item& item, std::ostream* out) { *out << "{" << int{item.column} << "," << int{item.position} << "}"; }

class WriteBinding : public BinderFixture {
 protected:
  void SetUp() override {
    BinderFixture::SetUp();
    ObjectInfo* ai = Table(kTableAi, "ai", {"id", "b", "c"});
    ai->m_nAutoIncrementField = 1;
    Definitions(ai)[2].m_bHasDefault = 1;
    StoredExpression("7", Definitions(ai)[2].m_pDefaultExpr, Definitions(ai)[2].m_nDefaultExprLen,
                     Definitions(ai)[2].m_nDefaultExprRoot);
    AddIndex(ai, kUniqueIndex, 2, 20);
    AddIndex(ai, kPrimaryIndex, 1, 15);
    ObjectInfo* gen = Table(kTableGen, "gen", {"a", "g"});
    gen->m_pFieldInfo[1].m_bExpression = 1;
    Definitions(gen)[1].m_bExpression = 1;
    for (const auto& [id, name, columns, value] :
         {std::tuple{kTableStamp, "st1", std::vector<const char*>{"k", "v", "changed"}, "42"},
          std::tuple{kTableStamp2, "st2", std::vector<const char*>{"k2", "w", "changed2"}, "43"}}) {
      ObjectInfo* stamp = Table(id, name, {columns[0], columns[1], columns[2]});
      TableFieldInfo& changed = Definitions(stamp)[2];
      StoredExpression(value, changed.m_pOnUpdateExpr, changed.m_nOnUpdateExprLen, changed.m_nOnUpdateExprRoot);
    }
    for (ObjectInfo* table : made_) catalogue_.Register(table);
    ASSERT_TRUE(catalogue_.ok());
  }

  // A table of shop with INT columns and a schema of their definitions.
  ObjectInfo* Table(int32_t id, const char* name, std::initializer_list<const char*> columns) {
    ObjectInfo* table = catalogue_.MakeTable(id, 7, name, kShop, columns);
    auto* schema = static_cast<TableSchema*>(std::calloc(1, sizeof(TableSchema)));
    InitTableSchema(schema);
    schema->m_pTableFieldInfo =
        static_cast<TableFieldInfo*>(std::calloc(table->m_nFieldArraySize, sizeof(TableFieldInfo)));
    for (uint32_t i = 0; i < table->m_nFieldArraySize; ++i) {
      TableFieldInfo& definition = schema->m_pTableFieldInfo[i];
      InitFieldDefinition(&definition);
      if (i >= table->m_nFieldNum) continue;
      definition.m_nFieldNo = static_cast<uint8_t>(i + 1);
      definition.m_nPosition = static_cast<uint8_t>(i + 1);
      definition.m_nValueType = static_cast<uint8_t>(ValueType::Int);
      std::snprintf(definition.m_sFieldName, sizeof definition.m_sFieldName, "%.31s", table->m_pFieldInfo[i].m_sFieldName);
    }
    table->m_pTableSchema = schema;
    made_.push_back(table);
    return table;
  }
  static TableFieldInfo* Definitions(ObjectInfo* table) { return table->m_pTableSchema->m_pTableFieldInfo; }

  // An index in front of the table's list.
  static void AddIndex(ObjectInfo* table, int32_t id, uint8_t kind, uint8_t key_type) {
    IndexInfo* index = NewIndexInfo();
    ASSERT_NE(index, nullptr);
    index->m_nIndexID = id;
    index->m_nObjectID = table->m_nObjectID;
    index->m_nIndexKind = kind;
    index->m_nIndexType = key_type;
    index->m_nKeyFields[0] = kind == 1 ? 1 : 2;
    index->m_pNext = table->m_pIndexList;
    table->m_pIndexList = index;
  }

  // An expression as a column definition stores it: the parsed records
  // of `SELECT expression`, its root the select item's expression.
  void StoredExpression(const char* expression, unsigned char*& bytes, int32_t& length, int32_t& root) {
    ASSERT_EQ(Parse(std::string("SELECT ") + expression), 0);
    const uint32_t size = Head().data_end;
    bytes = static_cast<unsigned char*>(std::malloc(size));
    ASSERT_NE(bytes, nullptr);
    std::memcpy(bytes, document_.GetBuffer() + document_.BaseOffset(), size);
    length = static_cast<int32_t>(size);
    root = static_cast<int32_t>(Read<SelectItem>(Block().first_select_item).expression);
  }

  int32_t BindWrite(const std::string& sql) { return BindAsSystem(sql); }

  std::vector<BoundAssignment> Cells(uint32_t first) {
    std::vector<BoundAssignment> out;
    for (uint32_t cell = first; cell != 0 && out.size() < 300;) {
      out.push_back(Read<BoundAssignment>(cell));
      cell = out.back().next;
    }
    return out;
  }
  InsertRecord InsertRow(uint32_t k = 0) {
    return Read<InsertRecord>(Head().first_record + k * uint32_t{sizeof(InsertRecord)});
  }
  std::vector<IndexMaintenanceRecord> IndexList(uint32_t record) {
    std::vector<IndexMaintenanceRecord> out;
    for (uint32_t at = Read<BoundTargetHead>(record).index_list; at != 0 && out.size() < 20;) {
      out.push_back(Read<IndexMaintenanceRecord>(at));
      at = out.back().next;
    }
    return out;
  }
  // The INT value an added or folded item's expression holds.
  int64_t StoredInt(uint32_t expression) {
    const ExprNodeRecord node = Read<ExprNodeRecord>(expression);
    EXPECT_EQ(node.left_kind, kOperandIsStoredValue);
    EXPECT_EQ(Read<uint8_t>(node.left), 1);  // one cell
    const ValueCell cell = Read<ValueCell>(node.left + DocumentValueList::kCellsOffset);
    return cell.type == ValueType::Int ? cell.Int() : cell.Bigint();
  }
  std::vector<Item> ItemsOf(uint32_t first) {
    std::vector<Item> out;
    for (const BoundAssignment& b : Cells(first)) out.push_back({b.column, b.position});
    return out;
  }

  std::vector<ObjectInfo*> made_;
};


TEST_F(WriteBinding, InsertAddsAutoIncrementNullAndDefaults) {
  ASSERT_EQ(BindWrite("INSERT INTO ai (b) VALUES (1)"), kOk) << message_;
  const InsertRecord row = InsertRow();
  EXPECT_EQ(row.cell_count, 3u);
  const std::vector<BoundAssignment> cells = Cells(row.first_cell);
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(ItemsOf(row.first_cell), (std::vector<Item>{{2, 0}, {1, kAssignedByAutoIncrement},
                                                       {3, kAssignedByDefault}}));
  for (const BoundAssignment& b : cells) {
    EXPECT_EQ(b.object_id, kTableAi);
    EXPECT_EQ(b.object_kind, 7);
  }
  const ExprNodeRecord null_value = Read<ExprNodeRecord>(cells[1].value);
  EXPECT_EQ(null_value.left_kind, kNoRightOperand);
  EXPECT_EQ(null_value.right_kind, kNoRightOperand);
  EXPECT_EQ(null_value.reserved[0], static_cast<uint8_t>(ValueType::Null));
  EXPECT_EQ(StoredInt(cells[2].value), 7);
}

TEST_F(WriteBinding, ValuesNumberTheColumns) {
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
  };
  for (const Case& c : cases) {
    ASSERT_EQ(BindWrite(c.sql), c.rc) << c.sql << " " << message_;
    if (c.rc != kOk) continue;
    const StatementHeadRecord head = Head();
    const uint32_t first = head.statement_class == static_cast<uint8_t>(StatementClass::kReplace)
                               ? Read<ReplaceRecordList>(head.first_record).first_record
                               : head.first_record;
    const InsertRecord row = Read<InsertRecord>(first);
    EXPECT_EQ(ItemsOf(row.first_cell), c.items) << c.sql;
    EXPECT_EQ(row.cell_count, c.items.size()) << c.sql;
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
    EXPECT_NE(std::strstr(message_, c.name), nullptr) << c.sql << ": " << message_;
  }
  // An unqualified name of a joined UPDATE is the column of the one table
  // that has it; one that both tables have is not guessed.
  ASSERT_EQ(BindWrite("UPDATE st1 JOIN ai ON st1.k = ai.id SET k = 1"), kOk) << message_;
  EXPECT_EQ(Cells(Read<UpdateStatementRecord>(Head().first_record).first_assignment).at(0).object_id, kTableStamp);
  EXPECT_EQ(BindWrite("UPDATE t JOIN ai ON t.a = ai.id SET b = 1"), kFieldTableNotSpecified);
}

TEST_F(WriteBinding, GeneratedColumnAssignmentStaysUnmapped) {
  ASSERT_EQ(BindWrite("INSERT INTO gen (a, g) VALUES (1, 2)"), kOk) << message_;
  const InsertRecord row = InsertRow();
  // The executor's map of the row: a has its cell, g none.
  struct Target {
    static bool Generated(const void* object, uint32_t column) {
      return static_cast<const ObjectInfo*>(object)->m_pFieldInfo[column - 1].m_bExpression != 0;
    }
  };
  const ObjectInfo* gen = catalogue_.Find(kTableGen);
  const AssignmentTarget target{kTableGen, 2, &Target::Generated, gen};
  uint32_t slots[3] = {};
  const ExprBytes bytes{document_.GetBuffer() + document_.BaseOffset(), Head().data_end};
  ASSERT_EQ(MapAssignmentsToFields(bytes, target, row.first_cell, slots, false), kOk);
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
    EXPECT_EQ(StoredInt(Cells(row.first_cell)[2].value), 7) << k;
    // Only the first row record carries the index list.
    EXPECT_EQ(IndexList(Head().first_record + k * uint32_t{sizeof(InsertRecord)}).size(), k == 0 ? 2u : 0u);
  }
  const std::vector<IndexMaintenanceRecord> indexes = IndexList(Head().first_record);
  ASSERT_EQ(indexes.size(), 2u);
  const struct {
    int32_t id;
    uint8_t kind, key_type;
  } expected[] = {{kPrimaryIndex, 1, 15}, {kUniqueIndex, 2, 20}};
  for (size_t i = 0; i < indexes.size(); ++i) {
    EXPECT_EQ(indexes[i].index_id, expected[i].id);
    EXPECT_EQ(indexes[i].key_kind, expected[i].kind);
    EXPECT_EQ(indexes[i].key_type, expected[i].key_type);
    EXPECT_EQ(std::memcmp(indexes[i].reserved4, "\0\0\0\0\0\0\0\0", 8), 0);
  }
}

TEST_F(WriteBinding, ConstantValuesAreFoldedToTheColumnType) {
  ASSERT_EQ(BindWrite("INSERT INTO k (id, price, name) VALUES (1 + 2, 2 + 3, CONCAT('a', 'b'))"), kOk) << message_;
  const std::vector<BoundAssignment> cells = Cells(InsertRow().first_cell);
  ASSERT_GE(cells.size(), 3u);
  EXPECT_EQ(StoredInt(cells[0].value), 3);
  const ExprNodeRecord price = Read<ExprNodeRecord>(cells[1].value);
  EXPECT_EQ(price.left_kind, kOperandIsStoredValue);
  EXPECT_EQ(price.reserved[0], static_cast<uint8_t>(ValueType::Decimal));
  EXPECT_EQ(Read<ExprNodeRecord>(cells[2].value).reserved[0], static_cast<uint8_t>(ValueType::Varchar));
  // A lone literal is converted where it is stored.
  ASSERT_EQ(BindWrite("INSERT INTO k (id) VALUES (4)"), kOk) << message_;
  EXPECT_EQ(Read<ExprNodeRecord>(Cells(InsertRow().first_cell)[0].value).left_kind, kOperandIsValue);
}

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
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].table_number, 2);
  EXPECT_EQ(items[0].column, 2);
  EXPECT_EQ(items[1].table_number, 1);
  EXPECT_EQ(items[1].column, 3);
  const std::vector<BoundAssignment> set = Cells(update.first_assignment);
  ASSERT_EQ(set.size(), 3u);
  const struct {
    uint8_t column;       // the column set
    uint8_t reads;        // the select position its value reads
  } expected[] = {{1, 1}, {3, 1}, {2, 2}};
  for (size_t i = 0; i < set.size(); ++i) {
    EXPECT_EQ(set[i].column, expected[i].column) << i;
    EXPECT_EQ(set[i].object_id, kTableT) << i;
    const SetColumnReferences references = Read<SetColumnReferences>(set[i].column_references);
    ASSERT_EQ(references.count, 1u) << i;
    const ColumnReference read = Read<ColumnReference>(Read<uint32_t>(references.references));
    EXPECT_EQ(read.table_number, 1) << i;
    EXPECT_EQ(read.column, expected[i].reads) << i;
  }
  EXPECT_EQ(update.highest_column, 4u);
  EXPECT_EQ(Read<TargetTableRecord>(update.next_target).table, Read<TableRef>(update.first_table).next);
}

TEST_F(WriteBinding, OneTableUpdateBindsNoRowQueryItem) {
  ASSERT_EQ(BindWrite("UPDATE t SET a = b + 1 WHERE c = 2"), kOk) << message_;
  const UpdateStatementRecord update = Read<UpdateStatementRecord>(Head().first_record);
  EXPECT_TRUE(Items(Read<QueryBlock>(update.block)).empty());
  const BoundAssignment set = Cells(update.first_assignment).at(0);
  EXPECT_EQ(set.column, 1);
  EXPECT_EQ(set.object_id, kTableT);
  const SetColumnReferences references = Read<SetColumnReferences>(set.column_references);
  ASSERT_EQ(references.count, 1u);
  const ColumnReference b = Read<ColumnReference>(Read<uint32_t>(references.references));
  EXPECT_EQ(b.column, 2);  // still the table's own column
  EXPECT_EQ(b.table_number, 1);
}

TEST_F(WriteBinding, JsonDocumentItemsMoveLast) {
  ASSERT_EQ(BindWrite("UPDATE t SET $.p = 1, a = 2, $ = '{}', b = 3"), kOk) << message_;
  const UpdateStatementRecord update = Read<UpdateStatementRecord>(Head().first_record);
  std::vector<uint8_t> columns;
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
    std::vector<std::pair<int32_t, uint8_t>> added;
    int32_t count = 0;
    for (const BoundAssignment& b : Cells(update.first_assignment)) {
      ++count;
      if (b.position != kAssignedByDefault) continue;
      added.emplace_back(b.object_id, b.column);
      EXPECT_EQ(StoredInt(b.value), b.object_id == kTableStamp ? 42 : 43) << c.sql;
    }
    EXPECT_EQ(added, c.added) << c.sql;
    EXPECT_EQ(update.assignment_count, count) << c.sql;
  }
}

TEST_F(WriteBinding, GraphNodeDeleteAddsTheRelationPart) {
  ASSERT_EQ(BindWrite("DELETE FROM g WHERE n = 1"), kOk) << message_;
  const DeleteStatementRecord remove = Read<DeleteStatementRecord>(Head().first_record);
  ASSERT_NE(remove.next_target, 0u);
  const TargetTableRecord companion = Read<TargetTableRecord>(remove.next_target);
  const BoundTableRef table = Read<BoundTableRef>(companion.table);
  EXPECT_EQ(table.object_id, kGraphG + 1);
  EXPECT_EQ(table.kind, 3);
  EXPECT_EQ(table.table_number, Read<TableRef>(remove.first_table).table_number);
  EXPECT_EQ(companion.next, 0u);
  // A plain table has none.
  ASSERT_EQ(BindWrite("DELETE FROM ai WHERE b = 1"), kOk) << message_;
  const DeleteStatementRecord plain = Read<DeleteStatementRecord>(Head().first_record);
  EXPECT_EQ(plain.next_target, 0u);
  EXPECT_EQ(IndexList(Head().first_record).size(), 2u);
}

}  // namespace
}  // namespace trelun::testing
