// CREATE TABLE once bound: its database fixed, a key added for each
// foreign key no key covers (a text column first among several), the
// primary key's columns marked, a LIKE source's columns copied in the
// source's display order with its keys over the new numbers, and the
// columns and filling INSERT of AS SELECT.
#include <gtest/gtest.h>
#include <string.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/ddl_records.h"
#include "core/session/foreign_key_records.h"
#include "core/session/insert_records.h"
#include "core/text/text_field.h"
#include "server/sql/tests/binder/write_fixture.h"

namespace trelun::testing {
namespace {

class CreateBinding : public WriteFixture {
 protected:
  CreateTableRecord Table() {
    const CreateRecord create = Read<CreateRecord>(Head().first_record);
    EXPECT_EQ(create.kind, kCreateKindTable);
    return Read<CreateTableRecord>(create.definition);
  }
  uint32_t TableHandle() { return Read<CreateRecord>(Head().first_record).definition; }
  // The column definitions in chain order, with their handles.
  std::vector<std::pair<uint32_t, ColumnDefinition>> Columns() {
    std::vector<std::pair<uint32_t, ColumnDefinition>> out;
    for (uint32_t at = Table().first_column; at != 0 && out.size() < 300;) {
      out.emplace_back(at, Read<ColumnDefinition>(at));
      at = out.back().second.next;
    }
    return out;
  }
  std::vector<ObjectKeyRecord> Keys() {
    std::vector<ObjectKeyRecord> out;
    for (uint32_t at = Table().first_key; at != 0 && out.size() < 100;) {
      out.push_back(Read<ObjectKeyRecord>(at));
      at = out.back().next;
    }
    return out;
  }
  static std::string Name(const ColumnDefinition& column) { return std::string(ReadTextField(column.name)); }

  // Parses `sql`, gives the table the foreign key on `columns` (names of
  // its body) as the FOREIGN KEY clause leaves it, and binds.
  int32_t BindWithForeignKey(const std::string& sql, const std::vector<std::string>& columns,
                             const char* index_name = "") {
    EXPECT_EQ(Parse(sql), 0) << sql;
    DocumentView view(&document_);
    uint32_t record = 0;
    const auto size = static_cast<uint32_t>(sizeof(ForeignKeyRecord) + columns.size() * sizeof(ForeignKeyColumn));
    EXPECT_EQ(view.Append(size, false, record), kOk);
    ForeignKeyRecord foreign{};
    foreign.column_count = static_cast<uint8_t>(columns.size());
    std::snprintf(foreign.constraint_name, sizeof foreign.constraint_name, "%s", "fk_1");
    std::snprintf(foreign.index_name, sizeof foreign.index_name, "%s", index_name);
    Write(record, foreign);
    for (size_t k = 0; k < columns.size(); ++k) {
      ForeignKeyColumn column{};
      for (const auto& [handle, definition] : Columns()) {
        if (Name(definition) != columns[k]) continue;
        column.number = definition.number;
        column.definition = handle;
      }
      EXPECT_NE(+column.definition, 0u) << columns[k];
      Write(record + static_cast<uint32_t>(sizeof foreign + k * sizeof column), column);
    }
    CreateTableRecord table = Table();
    table.first_foreign_key = record;
    Write(TableHandle(), table);
    CExecutePlanManager manager;
    Attach(manager, Session(0, true));
    return manager.BuildExecutePlan();
  }
};

// CHECK constraints: each refused where it reads what a CHECK may not, the
// names unique, and each text written again as SHOW CREATE TABLE shows it,
// the chain in its order.
TEST_F(CreateBinding, CheckConstraintsAreRefusedOrWrittenAsShown) {
  ASSERT_EQ(BindAsSystem("CREATE TABLE c1 (a INT CHECK (a>0), b INT, CONSTRAINT small CHECK ((a + b) < 10), "
                         "CHECK (b <> -1))"),
            kOk)
      << message_;
  std::vector<std::pair<std::string, std::string>> checks;
  for (uint32_t at = Table().first_check; at != 0 && checks.size() < 10;) {
    const auto check = Read<CheckConstraintRecord>(at);
    checks.emplace_back(check.name, Text(at + uint32_t{sizeof check}));
    EXPECT_EQ(+check.area_size, static_cast<int32_t>(checks.back().second.size() + 1));
    at = check.next;
  }
  const std::vector<std::pair<std::string, std::string>> shown = {
      {"c1_chk_1", "(`a` > 0)"}, {"small", "((`a` + `b`) < 10)"}, {"c1_chk_2", "(`b` <> -1)"}};
  EXPECT_EQ(checks, shown);
  struct Case {
    const char* sql;
    int32_t code;
    const char* message;
  } const cases[] = {
      {"CREATE TABLE c2 (a INT, CHECK (b > 0))", kCheckUnknownColumn, "b"},
      {"CREATE TABLE c2 (a INT, CONSTRAINT x CHECK (a > 0), CONSTRAINT X CHECK (a < 5))", kCheckDuplicateName, "X"},
      {"CREATE TABLE c2 (a INT, CHECK (a > SYSDATE()))", kCheckFunctionNotAllowed, "SYSDATE"},
      {"CREATE TABLE c2 (a INT CONSTRAINT pos CHECK (a > @x))", kCheckVariableNotAllowed, "pos"},
      {"CREATE TABLE c2 (a INT, CHECK (a IN (SELECT 1)))", kCheckSubqueryNotAllowed, "c2_chk_1"},
      {"CREATE TABLE c2 (id INT AUTO_INCREMENT PRIMARY KEY, CHECK (id < 3))", kCheckAutoIncrementColumn, "c2_chk_1"},
      {"CREATE TABLE c2 (a INT, g INT AS (a * 2) STORED, CHECK (g < 10))", kCheckGeneratedColumn, "g"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BindAsSystem(c.sql), c.code) << c.sql;
    EXPECT_STREQ(message_, c.message) << c.sql;
  }
}

TEST_F(CreateBinding, ForeignKeysWithoutACoveringKeyGetOne) {
  struct Case {
    const char* sql;
    std::vector<std::string> columns;
    bool added;
    std::vector<uint8_t> key_columns;  // of the added key
    uint8_t key_type;
  } const cases[] = {
      {"CREATE TABLE f1 (id INT PRIMARY KEY, p INT)", {"p"}, true, {2}, 11},
      {"CREATE TABLE f2 (id INT PRIMARY KEY, p INT, KEY (p))", {"p"}, false, {}, 0},
      // A key whose first columns are the foreign key's covers it.
      {"CREATE TABLE f3 (id INT, p INT, q INT, KEY (p, q))", {"p"}, false, {}, 0},
      {"CREATE TABLE f4 (id INT, p INT, q INT, KEY (q, p))", {"p"}, true, {2}, 11},
      // A text column goes first among several.
      {"CREATE TABLE f5 (a INT, s VARCHAR(20))", {"a", "s"}, true, {2, 1}, 28},
      {"CREATE TABLE f6 (a INT, b INT)", {"a", "b"}, true, {1, 2}, 15},
  };
  for (const Case& c : cases) {
    const size_t keys_before = [&] {
      EXPECT_EQ(Parse(c.sql), 0);
      return Keys().size();
    }();
    ASSERT_EQ(BindWithForeignKey(c.sql, c.columns), kOk) << c.sql << " " << message_;
    const std::vector<ObjectKeyRecord> keys = Keys();
    ASSERT_EQ(keys.size(), keys_before + (c.added ? 1 : 0)) << c.sql;
    if (!c.added) continue;
    const ObjectKeyRecord& added = keys.front();
    EXPECT_EQ(std::vector<uint8_t>(added.columns, added.columns + c.key_columns.size()), c.key_columns) << c.sql;
    EXPECT_EQ(added.columns[c.key_columns.size()], 0) << c.sql;
    EXPECT_EQ(added.key_type, c.key_type) << c.sql;
    EXPECT_EQ(added.uniqueness, kKeyPlain) << c.sql;
    EXPECT_STREQ(added.name, "fk_1") << c.sql;
  }
  // The index name written after FOREIGN KEY names the key.
  ASSERT_EQ(BindWithForeignKey("CREATE TABLE f7 (p INT)", {"p"}, "by_p"), kOk);
  EXPECT_STREQ(Keys().front().name, "by_p");
}

TEST_F(CreateBinding, PrimaryKeyColumnsAreMarked) {
  struct Case {
    const char* sql;
    std::vector<uint8_t> marked;  // per column in order
  } const cases[] = {
      {"CREATE TABLE p1 (a INT, b INT PRIMARY KEY, c INT)", {0, 1, 0}},
      {"CREATE TABLE p2 (a INT, b INT, c INT, PRIMARY KEY (c, a))", {1, 0, 1}},
      {"CREATE TABLE p3 (a INT, b INT, UNIQUE KEY (a))", {0, 0}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(BindWrite(c.sql), kOk) << c.sql << " " << message_;
    std::vector<uint8_t> marked;
    for (const auto& [handle, column] : Columns()) marked.push_back(column.primary_key);
    EXPECT_EQ(marked, c.marked) << c.sql;
    EXPECT_EQ(Table().database_number, kShop) << c.sql;
  }
}

TEST_F(CreateBinding, TheDatabaseComesFromItsName) {
  // The database a document names decides, whatever number it carries.
  const struct {
    const char* database;
    int32_t rc;
    uint8_t number;
  } cases[] = {{"", kOk, kShop}, {"other", kOk, kOther}, {"OTHER", kOk, kOther}, {"nowhere", kUnknownDatabase, 0}};
  for (const auto& c : cases) {
    ASSERT_EQ(Parse("CREATE TABLE d1 (a INT)"), 0);
    CreateTableRecord table = Table();
    std::snprintf(table.database_name, sizeof table.database_name, "%s", c.database);
    table.database_number = 99;
    Write(TableHandle(), table);
    CExecutePlanManager manager;
    Attach(manager, Session(0, true));
    ASSERT_EQ(manager.BuildExecutePlan(), c.rc) << c.database;
    if (c.rc == kOk) {
      EXPECT_EQ(Table().database_number, c.number) << c.database;
    }
  }
}

TEST_F(CreateBinding, LikeCopiesColumnsInDisplayOrderAndRenumbersKeys) {
  // ai shows c, id, b: its primary key on id and unique key on b follow.
  ObjectInfo* ai = catalogue_.Find(kTableAi);
  ai->m_pFieldInfo[0].m_nPosition = 2;
  ai->m_pFieldInfo[1].m_nPosition = 3;
  ai->m_pFieldInfo[2].m_nPosition = 1;
  ASSERT_EQ(BindWrite("CREATE TABLE copy LIKE ai"), kOk) << message_;
  std::vector<std::string> names;
  std::vector<uint8_t> numbers;
  for (const auto& [handle, column] : Columns()) {
    names.push_back(Name(column));
    numbers.push_back(column.number);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"c", "id", "b"}));
  EXPECT_EQ(numbers, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(Table().column_count, 3);
  const std::vector<ObjectKeyRecord> keys = Keys();
  ASSERT_EQ(keys.size(), 2u);
  // The list ends with the source's first index (the primary key).
  EXPECT_EQ(keys[1].uniqueness, kKeyPrimary);
  EXPECT_EQ(keys[1].columns[0], 2);
  EXPECT_EQ(keys[1].key_type, 15);
  EXPECT_EQ(keys[0].uniqueness, kKeyUnique);
  EXPECT_EQ(keys[0].columns[0], 3);
  // The copied primary key marks its column.
  EXPECT_EQ(Columns()[1].second.primary_key, 1);
  EXPECT_EQ(BindWrite("CREATE TABLE copy LIKE missing"), kTableNotFound);
}

TEST_F(CreateBinding, LikeCopiesDefaultsAndOnUpdateValues) {
  // ai's c has DEFAULT 7, clock's ts a DEFAULT and an ON UPDATE value;
  // the catalogue owns (and frees) their texts.
  TableFieldInfo& c = catalogue_.Find(kTableAi)->m_pTableSchema->m_pTableFieldInfo[2];
  TableFieldInfo& ts = catalogue_.Find(kTableClock)->m_pTableSchema->m_pTableFieldInfo[1];
  c.m_pDefaultText = strdup("7");
  ts.m_pDefaultText = strdup("CURRENT_TIMESTAMP");
  ts.m_pOnUpdateText = strdup("NOW()");
  struct Case {
    const char* sql;
    uint32_t column;  // 0-based in the copy
    const TableFieldInfo* from;
  };
  for (const Case& k : {Case{"CREATE TABLE copy LIKE ai", 2, &c}, Case{"CREATE TABLE copy LIKE clock", 1, &ts}}) {
    SCOPED_TRACE(k.sql);
    ASSERT_EQ(BindWrite(k.sql), kOk) << message_;
    const auto columns = Columns();
    ASSERT_GT(columns.size(), k.column);
    EXPECT_EQ(columns[0].second.has_default, 0);
    const ColumnDefinition& copied = columns[k.column].second;
    ASSERT_EQ(copied.has_default, 1);
    const auto value = Read<DefaultValueRecord>(copied.default_value);
    const TableFieldInfo& from = *k.from;
    EXPECT_EQ(Text(value.text), from.m_pDefaultText);
    ASSERT_EQ(value.area_size, from.m_nDefaultExprLen);
    EXPECT_EQ(+value.root, static_cast<uint32_t>(from.m_nDefaultExprRoot));
    EXPECT_EQ(std::memcmp(RecordAddress(document_, copied.default_value + uint32_t{sizeof value}), from.m_pDefaultExpr,
                          static_cast<size_t>(value.area_size)),
              0);
    if (from.m_pOnUpdateText == nullptr) {
      EXPECT_EQ(+value.update_text, 0u);
      continue;
    }
    ASSERT_EQ(value.update_area_size, from.m_nOnUpdateExprLen);
    EXPECT_EQ(+value.update_root, static_cast<uint32_t>(from.m_nOnUpdateExprRoot));
    EXPECT_EQ(std::memcmp(RecordAddress(document_, value.update_area), from.m_pOnUpdateExpr,
                          static_cast<size_t>(value.update_area_size)),
              0);
    EXPECT_EQ(Text(value.update_text), from.m_pOnUpdateText);
  }
}

TEST_F(CreateBinding, AsSelectAppendsTheSelectedColumnsAndFillsThem) {
  // The statement makes a table: the handler is a plain CREATE's, not
  // the one of the SELECT's table.
  ASSERT_EQ(BindWrite("CREATE TABLE n0 (x INT)"), kOk) << message_;
  const uint8_t plain_handler = Head().binder_byte15;
  ASSERT_EQ(BindWrite("CREATE TABLE n1 (x INT, a INT, KEY (a)) AS SELECT a, b FROM t"), kOk) << message_;
  EXPECT_EQ(Head().binder_byte15, plain_handler);
  std::vector<std::string> names;
  std::vector<uint8_t> numbers;
  for (const auto& [handle, column] : Columns()) {
    names.push_back(Name(column));
    numbers.push_back(column.number);
  }
  // The declared a gives way to the selected one; its key follows it.
  EXPECT_EQ(names, (std::vector<std::string>{"x", "a", "b"}));
  EXPECT_EQ(numbers, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(Table().column_count, 3);
  EXPECT_EQ(Keys().at(0).columns[0], 2);
  const InsertRecord insert = Read<InsertRecord>(Table().insert_record);
  EXPECT_EQ(insert.query_source, 1);
  EXPECT_EQ(+insert.source_block, +Table().query_block);
  EXPECT_EQ(Text(Read<TableRef>(insert.target).name), "n1");
  std::vector<std::pair<uint8_t, uint8_t>> cells;  // column, select position
  for (uint32_t at = insert.first_cell; at != 0;) {
    const BoundAssignment b = Read<BoundAssignment>(at);
    EXPECT_EQ(b.expression_class, kQueryBlockValueClass);
    cells.emplace_back(b.column, b.position);
    at = b.next;
  }
  EXPECT_EQ(cells, (std::vector<std::pair<uint8_t, uint8_t>>{{2, 0}, {3, 1}}));
}

TEST_F(CreateBinding, AsSelectExpressionsTakeTheirTypeAndHeading) {
  ASSERT_EQ(BindWrite("CREATE TABLE n2 AS SELECT id, id + 1, price * 2 AS doubled FROM k"), kOk) << message_;
  std::vector<std::string> names;
  std::vector<uint8_t> types;
  for (const auto& [handle, column] : Columns()) {
    names.push_back(Name(column));
    types.push_back(column.type_code);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"id", "id + 1", "doubled"}));
  ASSERT_EQ(types.size(), 3u);
  EXPECT_EQ(types[1], 8);    // BIGINT
  EXPECT_EQ(types[2], 246);  // DECIMAL
  // With the widest scale: no value of the expression is rounded.
  EXPECT_EQ(Columns()[2].second.length, 65);
  EXPECT_EQ(Columns()[2].second.scale, 30);
  EXPECT_EQ(BindWrite("CREATE TABLE n3 AS SELECT nope FROM k"), kUnknownColumn);
}

}  // namespace
}  // namespace trelun::testing
