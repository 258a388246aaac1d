// The row source of system views: parsed WHERE conditions check the rows
// the producers offer, equalities through ANDs narrow their walks, and the
// kept rows become the query's result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "formats/system_file.h"
#include "formats/system_file_image.h"
#include "server/catalog/tests/support/dictionary_stand.h"
#include "server/catalog/views/builtin_objects.h"
#include "server/sql/exec/system_view_iterator.h"
#include "server/sql/tests/exec/result_set_fixture.h"
#include "server/system/sessions/session_info.h"
#include "server/system/system_parameters.h"

namespace trelun {
namespace {

// View ids as Run takes them; they may be zero or negative.
constexpr int32_t kDual = 0;
constexpr int32_t kObjects = 2;
constexpr int32_t kVariables = -32;
// Database ids, used both to create the two databases and to place objects in them.
constexpr uint8_t kShop = 7;
constexpr uint8_t kYard = 8;

// Runs one system view at a time through the real iterator and reads the result set back as text.
// Select does the whole trip; the dictionary stand supplies two databases with three tables for
// the objects view, and the system file image supplies server parameters for the variables view.
class SystemViewIteratorTest : public testing::ResultSetFixture {
 protected:
  void SetUp() override {
    ResultSetFixture::SetUp();
    ASSERT_EQ(WriteParameterValue(&image_, 1, 48, 1), kOk);  // autocommit
    stand_.AddDatabase("Shop", kShop);
    stand_.AddDatabase("Yard", kYard);
    stand_.Register(100, ObjectKind::Table2, "orders", kShop);
    stand_.Register(101, ObjectKind::Table2, "items", kShop);
    stand_.Register(102, ObjectKind::Table2, "fence", kYard);
    session_info_.kind = kSessionSystem;
    // Columns of several views share this one map, so variable_name and x both resolve to {1, 1}.
    // A query must therefore use only the names of the view it selects from.
    columns_ = {{"variable_name", {1, 1}}, {"value", {1, 2}}, {"x", {1, 1}},
                {"objectid", {1, 2}},      {"objectname", {1, 3}}, {"schema", {1, 14}}};
  }

  // SELECT `items` FROM the view WHERE `condition` (empty: none); the rows
  // as "v1,v2|..." or "code N".
  std::string Select(int32_t view_id, uint32_t columns, std::vector<std::string> items, const std::string& condition,
                     std::vector<Key> order_by = {}) {
    BlockSpec spec;
    spec.items = std::move(items);
    spec.order_by = std::move(order_by);
    CQueryDataID rows;
    // The result set has to be bound and given its query before the iterator runs, because the
    // iterator delivers the kept rows straight into it.
    Bind(rows);
    if (const int32_t code = rows.SetQuery(Block(spec)); code != kOk) return "code " + std::to_string(code);
    ConditionChecker checker;
    checker.Init(&services_, nullptr, &arena_, nullptr, table_map_);
    // Root 0 stands for no WHERE clause, so every offered row is kept.
    const uint32_t root = condition.empty() ? 0 : ParseCondition(condition);
    // The query has a single table, hence one slot and one data id, both at index 0.
    RowSlot slots[1];
    uint64_t data_ids[1] = {};
    SystemViewIterator iterator(checker, root, rows, slots, data_ids, 0);
    SystemViewContext context{&session_info_, &pool_, &image_, nullptr, false};
    context.dictionary = &stand_.dictionary;
    if (const int32_t code = iterator.Run(view_id, context, columns); code != kOk) return "code " + std::to_string(code);
    if (const int32_t code = rows.FinishQueryBlock(); code != kOk) return "code " + std::to_string(code);
    // Nothing in these queries drops or merges rows after the scan, so the iterator's own count
    // must equal the number of rows in the result.
    EXPECT_EQ(rows.GetResultCount(), iterator.row_count());
    return Read(rows);
  }
  // Sorts by the first item, objectname, so the expected text doesn't depend on the order in which
  // the producer walks the dictionary.
  std::string Objects(const std::string& condition) {
    return Select(kObjects, 15, {"objectname", "`schema`"}, condition, {{0}});
  }

  uint8_t table_map_[1] = {1};
  std::vector<uint8_t> file_bytes_ = std::vector<uint8_t>(static_cast<size_t>(kSystemFirstBlockOffset));
  SystemFileImage image_{file_bytes_.data(), file_bytes_.size()};
  CTrelunBufferPool pool_;
  SessionInfo session_info_;
  testing::DictionaryStand stand_;
};

TEST_F(SystemViewIteratorTest, DualAndViewsWithoutRows) {
  // DUAL's producer gives its row whatever the condition; the scan still
  // keeps only a row that passes.
  EXPECT_EQ(Select(kDual, 1, {"x"}, "1 = 0"), "");
  EXPECT_EQ(Select(kDual, 1, {"x"}, "x = 'Y'"), "Y");
  EXPECT_EQ(Select(kDual, 1, {"x"}, ""), "Y");
  // This id fails with a code, while view 7 below succeeds with an empty result.
  EXPECT_EQ(Select(-56, 1, {"x"}, ""), "code 1501");
  EXPECT_EQ(Select(7, 6, {"x"}, ""), "");  // V$TRIGGER has no producer
}

TEST_F(SystemViewIteratorTest, VariablesFilteredByTheirCondition) {
  EXPECT_EQ(Select(kVariables, 2, {"variable_name", "value"}, "variable_name = 'autocommit'"), "autocommit,ON");
  // The rows come out sorted by value, not in the order of the condition: "5..." sorts before
  // "T...".
  EXPECT_EQ(Select(kVariables, 2, {"value"}, "variable_name = 'version_comment' OR variable_name = 'version'",
                   {{0}}),
            "5.7.30-Trelun|Trelun Professional Server");
  // The prefix ends in "c", which leaves character_set_results out.
  EXPECT_EQ(Select(kVariables, 2, {"variable_name"}, "variable_name LIKE 'character_set_c%'", {{0}}),
            "character_set_client|character_set_connection");
  EXPECT_EQ(Select(kVariables, 2, {"variable_name"}, "variable_name = 'nosuch'"), "");
}

// The spelling of the schema column shows whether the walk was narrowed. A plain equality with
// 'shop' narrows it and the rows carry the condition's own spelling, "shop"; under OR every
// database is walked and the rows carry the registered name, "Shop".
TEST_F(SystemViewIteratorTest, SchemaEqualityNarrowsOnlyThroughAnds) {
  struct Case {
    const char* condition;
    const char* rows;
  };
  // In the second case object 100 fails the id test and 102 lies in Yard, which leaves 101, ITEMS.
  // In the XOR case FENCE passes by its schema and ORDERS by its id, while ITEMS meets neither
  // side. An unknown schema gives no rows and no error.
  const Case cases[] = {
      {"`schema` = 'shop'", "ITEMS,shop|ORDERS,shop"},
      {"objectid > 100 AND `schema` = 'Shop'", "ITEMS,Shop"},
      {"`schema` = 'shop' OR `schema` = 'yard'", "FENCE,Yard|ITEMS,Shop|ORDERS,Shop"},
      {"`schema` = 'Yard' XOR objectid = 100", "FENCE,Yard|ORDERS,Shop"},
      {"NOT (`schema` <> 'Yard')", "FENCE,Yard"},
      {"UPPER(`schema`) = 'SHOP' OR objectid = 0", "ITEMS,Shop|ORDERS,Shop"},
      {"`schema` = 'nowhere'", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Objects(c.condition), c.rows) << c.condition;
}

TEST_F(SystemViewIteratorTest, WithoutSchemaConditionTheCurrentDatabaseIsListed) {
  EXPECT_EQ(Objects(""), "code " + std::to_string(kNoDatabaseSelected));
  EXPECT_EQ(Objects("objectid IN (100, 102)"), "code " + std::to_string(kNoDatabaseSelected));
  // An equality with a number doesn't name a database, so this fails just as a missing schema
  // condition does.
  EXPECT_EQ(Objects("`schema` = 5"), "code " + std::to_string(kNoDatabaseSelected));
  session_info_.database.store(stand_.dictionary.GetDatabase(kYard));
  // The rows show this name, not the registered "Yard". Object 100 belongs to Shop, so only FENCE
  // is left of the two ids asked for.
  std::strcpy(session_info_.database_name, "yard");
  EXPECT_EQ(Objects("objectid IN (100, 102)"), "FENCE,yard");
}

}  // namespace
}  // namespace trelun
