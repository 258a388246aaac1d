// The views SHOW and DESCRIBE read, on a fixture catalogue: tables with
// stored schemas and indexes in database Shop, the built-in views of Sys,
// the user table of a new instance for the rights.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/memory/arena_pool.h"
#include "server/catalog/dictionary/table_schema.h"
#include "server/catalog/tests/support/dictionary_stand.h"
#include "server/catalog/tests/support/fake_view_scan.h"
#include "server/catalog/tests/support/listing_stand.h"
#include "server/catalog/views/listing_views.h"
#include "server/catalog/views/view_file_figures.h"
#include "server/system/accounts/privilege_bits.h"
#include "server/system/sessions/session_info.h"
#include "server/system/tests/support/user_table_fixture.h"

namespace trelun {
namespace {

using Row = std::vector<std::string>;
using Names = std::vector<std::string>;

// The scan of these tests shows a cell without a value as "-", so that the
// text NULL and no value differ.
class FakeScan : public testing::FakeScan {
 public:
  int32_t AppendRow(const SystemViewRow& row) override {
    Row copy;
    for (uint32_t i = 0; i < row.cell_count; ++i) {
      copy.push_back(row.cells[i].type == ValueType::None ? "-" : testing::Show(row.cells[i]));
    }
    rows.push_back(copy);
    return kOk;
  }
};
using testing::ListedColumn;

constexpr uint8_t kShop = 7;
constexpr uint8_t kYard = 8;
constexpr uint8_t kKeyTypeString = 16;
constexpr uint16_t kAnyElement = 0x7FFF;

// MySQL type codes of the fixture's columns.
constexpr uint8_t kLong = 3, kLongLong = 8, kVarchar = 15, kNewDecimal = 246, kEnum = 247, kDateTime = 12;

// Every object lies in one block with 3 free; the storage knows them all.
class OneBlockFigures : public ViewFileFigures {
 public:
  bool ObjectSpace(uint8_t, int32_t, uint8_t, ObjectSpaceFigures& figures) override {
    figures = {1, 3, 16384};
    return true;
  }
  bool FileSpace(uint8_t, FileSpaceFigures&) override { return false; }
  bool QueuePositions(uint8_t, int32_t&, int32_t&) override { return false; }
};

class ListingViewsTest : public testing::UserTableFixture {
 protected:
  void SetUp() override {
    UserTableFixture::SetUp();
    stand_.AddDatabase("Shop", kShop);
    stand_.AddDatabase("Yard", kYard);
    items_ = testing::AddListedTable(
        stand_, 100, "Items", kShop,
        {{"id", kLongLong, ValueType::Bigint, 20, 0, false},
         {"name", kVarchar, ValueType::Varchar, 40, 0, true, "'abc'", false, false, {}, 0},
         {"qty", kLong, ValueType::Int, 10, 0, true, nullptr, false, true},
         {"price", kNewDecimal, ValueType::Decimal, 10, 2, true, "0.00"},
         {"note", kVarchar, ValueType::Varchar, 200, 0, true, nullptr, true},
         {"size", kEnum, ValueType::Enum, 0, 0, true, nullptr, false, false, {"s", "it's", "a\\b"}},
         {"made", kDateTime, ValueType::DateTime, 0, 3}});
    testing::AddListedIndex(items_, "by_name_qty", 0, {2, 3});
    testing::AddListedIndex(items_, "by_price", 2, {4});
    testing::AddListedIndex(items_, "PRIMARY", 1, {1});
    fence_ = testing::AddListedTable(stand_, 102, "fence", kYard, {{"post", kLong, ValueType::Int, 11}});
    session_.login.user_id = root_;
  }

  void Use(uint8_t database_no, const char* name) {
    session_.database.store(stand_.dictionary.GetDatabase(database_no));
    std::strcpy(session_.database_name, name);
  }

  // A SHOW naming `object` (and `database` when not null).
  void Show(const char* object, const char* database = nullptr, int32_t kind = 0) {
    show_ = true;
    show_object_ = object;
    show_database_ = database;
    show_kind_ = kind;
  }

  int32_t Scan(SystemViewProducer producer, uint32_t columns, FakeScan& scan) {
    std::vector<ValueCell> cells(columns, ValueCell{});
    SystemViewRow row{columns, cells.data()};
    SystemViewContext context{&session_, &pool_, &image_, nullptr, false};
    context.dictionary = &stand_.dictionary;
    context.accounts = &table_;
    context.file_figures = figures_;
    context.show_argument = show_;
    context.show_object = show_object_;
    context.show_database = show_database_;
    context.show_kind = show_kind_;
    message_[0] = '\0';
    context.message_text = message_;
    context.message_size = message_size_;
    return producer(context, row, scan);
  }

  // The rows of a scan by the text of their column `key`.
  static std::map<std::string, Row> ByColumn(const FakeScan& scan, size_t key) {
    std::map<std::string, Row> rows;
    for (const Row& row : scan.rows) rows[row[key]] = row;
    return rows;
  }
  static Names Column(const FakeScan& scan, size_t c) {
    Names values;
    for (const Row& row : scan.rows) values.push_back(row[c]);
    std::sort(values.begin(), values.end());
    return values;
  }
  void LogInAsNobody() {
    ASSERT_EQ(CreateUser("nobody"), kOk);
    session_.login.user_id = IdOf("nobody");
    std::strcpy(session_.login.user_name, "nobody");
    std::strcpy(session_.login.host_name, "localhost");
  }

  testing::DictionaryStand stand_;
  CTrelunBufferPool pool_;
  SessionInfo session_;
  ObjectInfo* items_ = nullptr;
  ObjectInfo* fence_ = nullptr;
  ViewFileFigures* figures_ = nullptr;
  bool show_ = false;
  const char* show_object_ = nullptr;
  const char* show_database_ = nullptr;
  int32_t show_kind_ = 0;
  // The message text a refusal leaves.
  char message_[128] = {};
  uint32_t message_size_ = sizeof message_;
};

// V$FIELDS columns: FIELD, TYPE, NULL, KEY, DEFAULT, EXTRA, COLLATION,
// PRIVILEGES, COMMENT, FIELDNO.
TEST_F(ListingViewsTest, FieldsShowMySqlTypesKeysAndDefaults) {
  Use(kShop, "shop");
  Show("items");
  FakeScan scan;
  ASSERT_EQ(Scan(FillFieldsView, 10, scan), kOk);
  ASSERT_EQ(scan.rows.size(), 7u);
  const auto rows = ByColumn(scan, 0);
  constexpr const char* kAll = "select,insert,update,references";
  const std::map<std::string, Row> expected = {
      {"id", {"id", "bigint(20)", "NO", "PRI", "-", "", "-", kAll, "", "1"}},
      // The first column of a two-column index: MUL; a quoted default unquoted.
      {"name", {"name", "varchar(40)", "YES", "MUL", "abc", "", "utf8_general_ci", kAll, "", "2"}},
      // The second column of that index is no key; an INT after a VARCHAR has no collation.
      {"qty", {"qty", "int(10) unsigned", "YES", "", "-", "", "-", kAll, "", "3"}},
      // A one-column unique index: UNI; a default stored without quotes as it is.
      {"price", {"price", "decimal(10,2)", "YES", "UNI", "0.00", "", "-", kAll, "", "4"}},
      // The has-default flag without a text shows no default.
      {"note", {"note", "varchar(200)", "YES", "", "-", "", "utf8_general_ci", kAll, "", "5"}},
      {"size", {"size", "enum('s','it''s','a\\\\b')", "YES", "", "-", "", "-", kAll, "", "6"}},
      {"made", {"made", "datetime(3)", "YES", "", "-", "", "-", kAll, "", "7"}},
  };
  for (const auto& [name, row] : expected) EXPECT_EQ(rows.at(name), row) << name;
}

TEST_F(ListingViewsTest, DefaultsShowTheirValues) {
  struct Case {
    const char* stored;
    const char* shown;
  };
  const Case cases[] = {
      {"'abc'", "abc"},       {"abc", "abc"},         {"'it''s'", "it's"},  {"\"say \"\"hi\"\"\"", "say \"hi\""},
      {"'a\\\\b'", "a\\b"}, {"'tab\\there'", "tab\there"}, {"''", ""}, {"'", "'"},
      {"-1.5", "-1.5"},       {"CURRENT_TIMESTAMP", "CURRENT_TIMESTAMP"},
  };
  std::vector<ListedColumn> columns;
  for (const Case& c : cases) columns.push_back({c.stored, kVarchar, ValueType::Varchar, 10, 0, true, c.stored});
  testing::AddListedTable(stand_, 105, "defaults", kShop, columns);
  Use(kShop, "shop");
  Show("defaults");
  FakeScan scan;
  ASSERT_EQ(Scan(FillFieldsView, 10, scan), kOk);
  const auto rows = ByColumn(scan, 0);
  for (const Case& c : cases) EXPECT_EQ(rows.at(c.stored)[4], c.shown) << c.stored;
}

// An object without a stored schema (the built-in views) is described by
// its columns' value types.
TEST_F(ListingViewsTest, ColumnsWithoutASchemaShowTheirValueTypes) {
  testing::AddListedTable(stand_, 106, "plain", kShop,
                          {{"n", 0, ValueType::Int},
                           {"s", 0, ValueType::Varchar},
                           {"c", 0, ValueType::Char, 5},
                           {"d", 0, ValueType::Decimal, 10, 2},
                           {"t", 0, ValueType::DateTime},
                           {"odd", 0, ValueType::HexLiteral}},
                          false);
  Use(kShop, "shop");
  Show("plain");
  FakeScan fields;
  ASSERT_EQ(Scan(FillFieldsView, 10, fields), kOk);
  // FIELD, TYPE, NULL, KEY, DEFAULT, EXTRA, COLLATION.
  const std::map<std::string, Row> expected_fields = {
      {"n", {"n", "int(11)", "YES", "", "-", "", "-"}},
      {"s", {"s", "varchar(4096)", "YES", "", "-", "", "utf8_general_ci"}},
      {"c", {"c", "char(5)", "YES", "", "-", "", "utf8_general_ci"}},
      {"d", {"d", "decimal(10,2)", "YES", "", "-", "", "-"}},
      {"t", {"t", "datetime", "YES", "", "-", "", "-"}},
      // A type the views do not name leaves TYPE empty.
      {"odd", {"odd", "-", "YES", "", "-", "", "-"}},
  };
  const auto rows = ByColumn(fields, 0);
  for (const auto& [name, row] : expected_fields) {
    EXPECT_EQ(Row(rows.at(name).begin(), rows.at(name).begin() + 7), row) << name;
  }

  FakeScan columns;
  columns.equal_texts[2] = "shop";
  columns.equal_texts[3] = "plain";
  ASSERT_EQ(Scan(FillColumnsView, 22, columns), kOk);
  // DATA_TYPE, CHAR_MAX, NUMERIC_PRECISION, NUMERIC_SCALE, CHARSET, COLLATION, COLUMN_TYPE.
  const std::map<std::string, Row> expected_columns = {
      {"n", {"int", "-", "10", "0", "utf8", "utf8_general_ci", "int(11)"}},
      {"c", {"char", "5", "-", "-", "utf8", "utf8_general_ci", "char(5)"}},
      {"d", {"decimal", "-", "10", "2", "utf8", "utf8_general_ci", "decimal(10,2)"}},
  };
  const auto listed = ByColumn(columns, 3);
  for (const auto& [name, want] : expected_columns) {
    const Row& row = listed.at(name);
    EXPECT_EQ((Row{row[7], row[8], row[10], row[11], row[13], row[14], row[15]}), want) << name;
  }
}

TEST_F(ListingViewsTest, FieldsAndIndexesFindTheNamedTableOrRefuse) {
  struct Case {
    const char* object;
    const char* database;
    bool current;
    int32_t code;
    size_t rows;
    const char* message;  // the table a refusal names, as the statement named it
  };
  const Case cases[] = {
      {"items", nullptr, true, kOk, 7, ""},
      {"ITEMS", "Shop", false, kOk, 7, ""},
      {"fence", "yard", true, kOk, 1, ""},
      {"missing", nullptr, true, kTableNotFound, 0, "missing"},
      {"Items", "yard", true, kTableNotFound, 0, "Items"},
      {"items", nullptr, false, kTableNotFound, 0, "items"},
  };
  for (const Case& c : cases) {
    session_.database.store(nullptr);
    if (c.current) Use(kShop, "shop");
    Show(c.object, c.database);
    FakeScan scan;
    EXPECT_EQ(Scan(FillFieldsView, 10, scan), c.code) << c.object;
    EXPECT_EQ(scan.rows.size(), c.rows) << c.object;
    EXPECT_STREQ(message_, c.message) << c.object;
    FakeScan keys;
    EXPECT_EQ(Scan(FillIndexesView, 15, keys), c.code) << c.object;
    EXPECT_STREQ(message_, c.message) << c.object;
  }
  // A message text with little room keeps what fits; without one the
  // refusal is the same.
  Show("missing");
  message_size_ = 4;
  FakeScan cut;
  EXPECT_EQ(Scan(FillFieldsView, 10, cut), kTableNotFound);
  EXPECT_STREQ(message_, "mis");
  message_size_ = 0;
  FakeScan none;
  EXPECT_EQ(Scan(FillFieldsView, 10, none), kTableNotFound);
  EXPECT_STREQ(message_, "");
  message_size_ = sizeof message_;
  // A SELECT on the view names no table: nothing, no refusal; nor does a
  // SHOW of another kind (SHOW TABLES) that selects from it in a subquery.
  show_ = false;
  FakeScan plain;
  EXPECT_EQ(Scan(FillFieldsView, 10, plain), kOk);
  EXPECT_TRUE(plain.rows.empty());
  Show(nullptr);
  FakeScan other_show;
  EXPECT_EQ(Scan(FillFieldsView, 10, other_show), kOk);
  EXPECT_TRUE(other_show.rows.empty());
}

TEST_F(ListingViewsTest, ShowingOneTableNeedsItsSelectRight) {
  LogInAsNobody();
  Use(kShop, "shop");
  Show("items");
  for (auto producer : {FillFieldsView, FillIndexesView}) {
    FakeScan refused;
    EXPECT_EQ(Scan(producer, 15, refused), kTableAccessDenied);
    EXPECT_TRUE(refused.rows.empty());
    EXPECT_STREQ(message_, "SELECT command denied to user 'nobody'@'localhost' for table 'Items'");
  }
  // A right on another table does not reach this one; one on it does.
  ASSERT_EQ(Grant("nobody", testing::Privileges(GrantObjectKind::kTable, kPrivilegeSelect, kYard, 102)), kOk);
  FakeScan still;
  EXPECT_EQ(Scan(FillFieldsView, 10, still), kTableAccessDenied);
  ASSERT_EQ(Grant("nobody", testing::Privileges(GrantObjectKind::kTable, kPrivilegeSelect, kShop, 100)), kOk);
  FakeScan fields;
  EXPECT_EQ(Scan(FillFieldsView, 10, fields), kOk);
  EXPECT_EQ(fields.rows.size(), 7u);
}

// V$COLUMNS: TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME,
// ORDINAL_POSITION, COLUMN_DEFAULT, IS_NULLABLE, DATA_TYPE, the two
// lengths, NUMERIC_PRECISION, NUMERIC_SCALE, DATETIME_PRECISION,
// CHARACTER_SET_NAME, COLLATION_NAME, COLUMN_TYPE, COLUMN_KEY, EXTRA,
// PRIVILEGES, COLUMN_COMMENT, GENERATION_EXPRESSION, SRS_ID.
TEST_F(ListingViewsTest, ColumnsNarrowBySchemaAndTableAndShowMySqlFigures) {
  FakeScan scan;
  scan.equal_texts[2] = "shop";
  scan.equal_texts[3] = "items";
  ASSERT_EQ(Scan(FillColumnsView, 22, scan), kOk);
  ASSERT_EQ(scan.rows.size(), 7u);
  EXPECT_EQ(Column(scan, 1), Names(7, "shop"));
  EXPECT_EQ(Column(scan, 2), Names(7, "Items"));
  const auto rows = ByColumn(scan, 3);
  const auto cells = [&](const char* column, std::initializer_list<size_t> at) {
    Row picked;
    for (size_t c : at) picked.push_back(rows.at(column)[c]);
    return picked;
  };
  // DEFAULT, NULLABLE, DATA_TYPE, CHAR_MAX, PRECISION, SCALE, DT_PRECISION, CHARSET, COLLATION, TYPE, KEY
  const std::initializer_list<size_t> kFigures = {5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_EQ(cells("id", kFigures), (Row{"-", "NO", "bigint", "-", "19", "0", "-", "-", "-",
                                        "bigint(20)", "PRI"}));
  EXPECT_EQ(cells("name", kFigures), (Row{"abc", "YES", "varchar", "40", "-", "-", "-", "utf8",
                                          "utf8_general_ci", "varchar(40)", "MUL"}));
  EXPECT_EQ(cells("qty", kFigures),
            (Row{"-", "YES", "int", "-", "10", "0", "-", "-", "-", "int(10) unsigned", ""}));
  EXPECT_EQ(cells("price", kFigures), (Row{"0.00", "YES", "decimal", "-", "10", "2", "-", "-", "-",
                                           "decimal(10,2)", "UNI"}));
  // The has-default flag without a text: the text NULL.
  EXPECT_EQ(cells("note", {5}), (Row{"NULL"}));
  EXPECT_EQ(cells("made", kFigures), (Row{"-", "YES", "datetime", "-", "-", "-", "3", "-", "-",
                                          "datetime(3)", ""}));

  FakeScan unknown;
  unknown.equal_texts[2] = "nowhere";
  EXPECT_EQ(Scan(FillColumnsView, 22, unknown), kOk);
  EXPECT_TRUE(unknown.rows.empty());
  FakeScan no_table;
  no_table.equal_texts[2] = "shop";
  no_table.equal_texts[3] = "fence";
  EXPECT_EQ(Scan(FillColumnsView, 22, no_table), kOk);
  EXPECT_TRUE(no_table.rows.empty());

  // An account without grants sees no column of a user table.
  LogInAsNobody();
  FakeScan hidden;
  hidden.equal_texts[2] = "shop";
  EXPECT_EQ(Scan(FillColumnsView, 22, hidden), kOk);
  EXPECT_TRUE(hidden.rows.empty());
  FakeScan every;
  EXPECT_EQ(Scan(FillColumnsView, 22, every), kOk);
  for (const Row& row : every.rows) EXPECT_EQ(row[1], "Sys") << row[2];
}

// V$INDEXES columns: TABLE, NON_UNIQUE, KEY_NAME, SEQ_IN_INDEX,
// COLUMN_NAME, COLLATION, CARDINALITY, SUB_PART, PACKED, NULL, INDEX_TYPE,
// COMMENT, INDEX_COMMENT, VISIBLE, EXPRESSION.
TEST_F(ListingViewsTest, IndexesListEveryKeyColumnInIndexOrder) {
  ObjectInfo* wide = testing::AddListedTable(stand_, 103, "wide", kShop,
                                             {{"a", kLong, ValueType::Int, 11, 0, false},
                                              {"b", kLong, ValueType::Int, 11, 0, false},
                                              {"c", kLong, ValueType::Int, 11, 0, false},
                                              {"d", kLong, ValueType::Int, 11},
                                              {"e", kLong, ValueType::Int, 11},
                                              {"f", kLong, ValueType::Int, 11},
                                              {"g", kLong, ValueType::Int, 11},
                                              {"h", kLong, ValueType::Int, 11}});
  testing::AddListedIndex(wide, "all_eight", 0, {8, 7, 6, 5, 4, 3, 2, 1});
  testing::AddListedIndex(wide, "doc_path", 0, {kKeyOnJsonColumn}, kKeyTypeString,
                          {{"a", kAnyElement}, {"b", 0}})
      ->m_bState = 1;
  testing::AddListedIndex(wide, "PRIMARY", 1, {1, 2, 3}, 12);
  Use(kShop, "shop");
  Show("wide");
  FakeScan scan;
  ASSERT_EQ(Scan(FillIndexesView, 15, scan), kOk);
  ASSERT_EQ(scan.rows.size(), 12u);
  // The primary key first, as MySQL shows keys.
  for (int k = 0; k < 3; ++k) {
    const Row& row = scan.rows[static_cast<size_t>(k)];
    // A NOT NULL key column: NULL is "".
    EXPECT_EQ((Row{row[1], row[2], row[3], row[4], row[9], row[10], row[13]}),
              (Row{"0", "PRIMARY", std::to_string(k + 1), std::string(1, static_cast<char>('a' + k)), "", "BTREE",
                   "YES"}));
  }
  for (int k = 0; k < 8; ++k) {
    const Row& row = scan.rows[static_cast<size_t>(3 + k)];
    EXPECT_EQ((Row{row[1], row[2], row[3], row[4]}),
              (Row{"1", "all_eight", std::to_string(k + 1), std::string(1, static_cast<char>('h' - k))}));
  }
  // No prefix and no packing: Sub_part and Packed are NULL; a key of a
  // document path has no statistics to count its values by.
  EXPECT_EQ(scan.rows[11], (Row{"wide", "1", "doc_path", "1", "$.\"a\"[ANY].\"b\"(STRING)", "A", "NULL", "NULL",
                               "NULL", "YES", "BTREE", "", "", "NO", "-"}));

  // Without a SHOW, every index of every table the session may see.
  show_ = false;
  FakeScan every;
  ASSERT_EQ(Scan(FillIndexesView, 15, every), kOk);
  EXPECT_EQ(every.rows.size(), 12u + 4u);
  Show(nullptr);
  FakeScan inside_other_show;
  ASSERT_EQ(Scan(FillIndexesView, 15, inside_other_show), kOk);
  EXPECT_EQ(inside_other_show.rows.size(), 12u + 4u);
  show_ = false;
  LogInAsNobody();
  FakeScan none;
  ASSERT_EQ(Scan(FillIndexesView, 15, none), kOk);
  EXPECT_TRUE(none.rows.empty());
}

// V$TABLES columns from 0: TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME,
// TABLE_TYPE, ENGINE, VERSION, ROW_FORMAT, TABLE_ROWS, ... 15 UPDATE_TIME,
// ... 20 TABLE_COMMENT.
TEST_F(ListingViewsTest, TablesOfTheSystemDatabaseAreFixedViews) {
  Show(nullptr, "sys");
  FakeScan scan;
  ASSERT_EQ(Scan(FillTablesView, 21, scan), kOk);
  ASSERT_EQ(scan.rows.size(), 2u);
  for (const Row& row : scan.rows) {
    EXPECT_EQ((Row{row[1], row[3], row[4], row[5], row[6], row[7], row[20]}),
              (Row{"sys", "VIEW", "Trelun", "-", "Fixed", "-", "VIEW"}))
        << row[2];
  }
  EXPECT_EQ(Column(scan, 2), (Names{"DUAL", "V$SESSION"}));

  Show(nullptr, "nowhere");
  FakeScan unknown;
  EXPECT_EQ(Scan(FillTablesView, 21, unknown), kUnknownDatabaseOnShow);
  EXPECT_STREQ(message_, "nowhere");
  FakeScan unknown_status;
  EXPECT_EQ(Scan(FillTableView, 18, unknown_status), kUnknownDatabaseOnShow);
  EXPECT_TRUE(unknown_status.rows.empty());
  EXPECT_STREQ(message_, "nowhere");
  // SHOW TABLES of the current database; none selected lists nothing.
  Show(nullptr);
  FakeScan without;
  EXPECT_EQ(Scan(FillTablesView, 21, without), kOk);
  EXPECT_TRUE(without.rows.empty());
}

TEST_F(ListingViewsTest, TablesListOnlyWhatTheAccountMaySee) {
  FakeScan root;
  root.equal_texts[2] = "Shop";
  ASSERT_EQ(Scan(FillTablesView, 21, root), kOk);
  EXPECT_EQ(Column(root, 2), (Names{"Items"}));
  EXPECT_EQ(root.rows[0][3], "BASE TABLE");

  LogInAsNobody();
  struct View {
    SystemViewProducer producer;
    uint32_t columns;
    size_t name;
  };
  const View views[] = {{FillTablesView, 21u, 2}, {FillTableView, 18u, 0}, {FillPartitionsView, 25u, 2}};
  for (const View& view : views) {
    FakeScan every;
    ASSERT_EQ(Scan(view.producer, view.columns, every), kOk);
    // Only the built-in views.
    EXPECT_EQ(Column(every, view.name), (Names{"DUAL", "V$SESSION"}));
  }
  // A grant on one table shows that table, and no other.
  ASSERT_EQ(Grant("nobody", testing::Privileges(GrantObjectKind::kTable, kPrivilegeSelect, kYard, 102)), kOk);
  FakeScan granted;
  ASSERT_EQ(Scan(FillTablesView, 21, granted), kOk);
  EXPECT_EQ(Column(granted, 2), (Names{"DUAL", "V$SESSION", "fence"}));
  session_.login.user_id = 999999;
  for (const View& view : views) {
    FakeScan unknown_account;
    EXPECT_EQ(Scan(view.producer, view.columns, unknown_account), kAccessDenied);
  }
}

TEST_F(ListingViewsTest, TableNamesFollowTheSessionsCaseAndCountersNeverLeak) {
  uint64_t rows = 42;
  items_->m_pRowCount = &rows;
  items_->m_pTableSchema->m_dCreateTime = 700000;
  items_->m_pTableSchema->m_dUpdateTime = 5.0;
  ObjectInfo* bare = testing::AddListedTable(stand_, 104, "Bare", kShop, {{"x", kLong, ValueType::Int, 11}});
  session_.settings.table_name_case = 1;
  Use(kShop, "shop");
  Show(nullptr);
  FakeScan tables;
  ASSERT_EQ(Scan(FillTablesView, 21, tables), kOk);
  auto listed = ByColumn(tables, 2);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed.at("items")[7], "42");
  // The update time 5.0 was never recorded for V$TABLES.
  EXPECT_EQ(listed.at("items")[15], "-");
  // Whatever the row before held, a table without counter has none.
  EXPECT_EQ(listed.at("bare")[7], "-");

  figures_ = nullptr;
  OneBlockFigures figures;
  figures_ = &figures;
  FakeScan status;
  ASSERT_EQ(Scan(FillTableView, 18, status), kOk);
  listed = ByColumn(status, 0);
  ASSERT_EQ(listed.size(), 2u);
  // ROWS, AVG_ROW_LENGTH, DATA_LENGTH, DATA_FREE, UPDATE_TIME.
  EXPECT_EQ((Row{listed.at("items")[4], listed.at("items")[5], listed.at("items")[6], listed.at("items")[9]}),
            (Row{"42", std::to_string(16384 / 42), "16384", "3"}));
  EXPECT_NE(listed.at("items")[12], "-");
  // Zero rows: AVG_ROW_LENGTH 0, not a division by zero.
  EXPECT_EQ(listed.at("bare")[5], "0");
  EXPECT_EQ(listed.at("bare")[4], "-");

  FakeScan partitions;
  ASSERT_EQ(Scan(FillPartitionsView, 25, partitions), kOk);
  Names shop_tables;
  for (const Row& row : partitions.rows) {
    if (row[1] == "Shop") shop_tables.push_back(row[2]);
  }
  std::sort(shop_tables.begin(), shop_tables.end());
  EXPECT_EQ(shop_tables, (Names{"Bare", "Items"}));
  (void)bare;
}

}  // namespace
}  // namespace trelun
