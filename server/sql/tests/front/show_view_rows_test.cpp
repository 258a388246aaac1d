// A SHOW's document read back as its view's producer reads it: the names
// and kind the rewrite wrote reach the producer, which lists the rows of
// the table the statement named from a fixture catalogue.
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/statement_records.h"
#include "server/catalog/tests/support/dictionary_stand.h"
#include "server/catalog/tests/support/fake_view_scan.h"
#include "server/catalog/tests/support/listing_stand.h"
#include "server/catalog/views/listing_views.h"
#include "server/catalog/views/show_argument_reader.h"
#include "server/sql/tests/front/parse_fixture.h"

namespace trelun {
namespace {

constexpr uint8_t kShop = 7;
constexpr uint8_t kLong = 3;

class ShowViewRowsTest : public testing::ParseFixture {
 protected:
  void SetUp() override {
    ParseFixture::SetUp();
    stand_.AddDatabase("shop", kShop);
    ObjectInfo* items = testing::AddListedTable(stand_, 100, "items", kShop,
                                                {{"id", kLong, ValueType::Int, 11, 0, false},
                                                 {"qty", kLong, ValueType::Int, 11}});
    // In the dictionary's order: ordinary indexes first, the primary key last.
    testing::AddListedIndex(items, "by_qty", 0, {2});
    testing::AddListedIndex(items, "PRIMARY", 1, {1});
  }

  std::span<const uint8_t> ParseDocument(const std::string& sql) {
    Rebind();
    KeywordID first = 0;
    EXPECT_EQ(parser_.ParseStatement(sql.data(), static_cast<int32_t>(sql.size()), &first, &session_), kOk) << sql;
    const uint8_t* head = parser_.Head();
    return {head, LoadRecord<StatementHeadRecord>(head).data_end};
  }

  // The rows the producer lists for the statement, a system session's.
  std::vector<std::vector<std::string>> Rows(const std::string& sql, SystemViewProducer producer, uint32_t columns,
                                             int32_t expected = kOk) {
    SystemViewContext context;
    context.dictionary = &stand_.dictionary;
    message_[0] = '\0';
    context.message_text = message_;
    context.message_size = sizeof message_;
    EXPECT_EQ(ReadShowArgument(ParseDocument(sql), context), kOk) << sql;
    EXPECT_TRUE(context.show_argument) << sql;
    std::vector<ValueCell> cells(columns, ValueCell{});
    SystemViewRow row{columns, cells.data()};
    testing::FakeScan scan;
    EXPECT_EQ(producer(context, row, scan), expected) << sql;
    return scan.rows;
  }

  testing::DictionaryStand stand_;
  // The message text the producer's refusal leaves.
  char message_[128] = {};
};

TEST_F(ShowViewRowsTest, TheNamedTableReachesTheProducer) {
  const auto fields = Rows("SHOW FULL COLUMNS FROM shop.items", FillFieldsView, 10);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ((std::vector<std::string>{fields[0][0], fields[0][1], fields[0][3]}),
            (std::vector<std::string>{"id", "int(11)", "PRI"}));
  EXPECT_EQ(Rows("DESCRIBE shop.items", FillFieldsView, 10).size(), 2u);
  const auto keys = Rows("SHOW INDEX FROM items FROM shop", FillIndexesView, 15);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0][2], "PRIMARY");  // shown first, as MySQL shows it
  EXPECT_EQ(keys[1][2], "by_qty");
  // The producer, like the rewrite, refuses a table it does not know, and
  // names it for the message.
  EXPECT_TRUE(Rows("SHOW COLUMNS FROM shop.gone", FillFieldsView, 10, kTableNotFound).empty());
  EXPECT_STREQ(message_, "gone");
  EXPECT_TRUE(Rows("SHOW COLUMNS FROM `Gone Too` FROM shop", FillFieldsView, 10, kTableNotFound).empty());
  EXPECT_STREQ(message_, "Gone Too");
  // A relation asked of a plain table lists nothing.
  EXPECT_TRUE(Rows("SHOW COLUMNS FROM RELATION shop.items", FillFieldsView, 10).empty());
  const auto tables = Rows("SHOW TABLES FROM shop", FillTablesView, 21);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0][2], "items");
  EXPECT_TRUE(Rows("SHOW TABLES FROM nowhere", FillTablesView, 21, kUnknownDatabaseOnShow).empty());
  EXPECT_STREQ(message_, "nowhere");
}

TEST_F(ShowViewRowsTest, OnlyAShowsArgumentIsRead) {
  for (const char* sql : {"SHOW DATABASES", "SELECT 1"}) {
    SystemViewContext context;
    ASSERT_EQ(ReadShowArgument(ParseDocument(sql), context), kOk) << sql;
    EXPECT_FALSE(context.show_argument) << sql;
  }
  const std::span<const uint8_t> document = ParseDocument("SHOW COLUMNS FROM RELATION shop.items");
  SystemViewContext context;
  ASSERT_EQ(ReadShowArgument(document, context), kOk);
  EXPECT_STREQ(context.show_object, "items");
  EXPECT_STREQ(context.show_database, "shop");
  EXPECT_EQ(context.show_kind, 186);
  // A document cut anywhere is refused, never read past.
  for (size_t cut = 0; cut < document.size(); ++cut) {
    std::vector<uint8_t> shorter(document.begin(), document.begin() + static_cast<std::ptrdiff_t>(cut));
    SystemViewContext partial;
    const int32_t code = ReadShowArgument(shorter, partial);
    EXPECT_TRUE(code == kOk || code == kInvalidData) << cut;
    if (code != kOk || partial.show_object == nullptr) continue;
    const char* end = reinterpret_cast<const char*>(shorter.data() + shorter.size());
    EXPECT_LT(partial.show_object + std::strlen(partial.show_object), end) << cut;
  }
}

}  // namespace
}  // namespace trelun
