// Golden documents of SHOW and DESCRIBE: the statement document each form
// leaves (the generated SELECT's records and the ShowArgument the head
// points to), dumped by the statement printer, against the dumps committed
// under tests/data/show_documents. Run with TRELUN_UPDATE_GOLDEN=1 to write
// them after a deliberate change, and read the difference.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "core/common/result_codes.h"
#include "core/session/statement_printer.h"
#include "core/session/statement_records.h"
#include "server/sql/tests/front/parse_fixture.h"
#include "server/sql/tests/support/golden_file.h"

namespace trelun {
namespace {

using testing::GoldenCase;

// What interactive, dump and GUI clients send, and the forms with names.
constexpr GoldenCase kCases[] = {
    {"show_databases_like", "SHOW DATABASES LIKE 'a%'"},
    {"show_tables", "SHOW TABLES"},
    {"show_full_tables_from", "SHOW FULL TABLES FROM shop WHERE Table_type = 'BASE TABLE'"},
    {"show_table_status_like", "SHOW TABLE STATUS FROM shop LIKE 'orders'"},
    {"show_full_columns", "SHOW FULL COLUMNS FROM shop.orders"},
    {"show_columns_relation", "SHOW COLUMNS FROM RELATION g LIKE 'a%'"},
    {"show_index_where", "SHOW INDEX FROM orders WHERE Key_name = 'PRIMARY'"},
    {"describe_qualified", "DESCRIBE shop.orders"},
    {"desc_node", "DESC NODE g"},
    {"show_global_variables", "SHOW GLOBAL VARIABLES LIKE 'max%'"},
    {"show_engine_mutex", "SHOW ENGINE TRELUN MUTEX"},
    {"show_grants_for", "SHOW GRANTS FOR 'app'@'%'"},
    {"show_create_table", "SHOW CREATE TABLE shop.orders"},
    {"show_procedure_status", "SHOW PROCEDURE STATUS FROM shop"},
    {"show_profile_for_query", "SHOW PROFILE CPU FOR QUERY 3"},
    {"show_count_warnings", "SHOW COUNT(*) WARNINGS"},
    {"show_master_status", "SHOW MASTER STATUS"},
};

class ShowDocumentsTest : public testing::ParseFixture {
 protected:
  void SetUp() override {
    ParseFixture::SetUp();
    session_.database = 7;
    session_.database_name = "shop";
  }

  int32_t Parse(const char* sql) {
    Rebind();
    KeywordID first = 0;
    return parser_.ParseStatement(sql, static_cast<int32_t>(std::strlen(sql)), &first, &session_);
  }

  std::span<const uint8_t> Document() const {
    const uint8_t* head = parser_.Head();
    return {head, LoadRecord<StatementHeadRecord>(head).data_end};
  }
};

TEST_F(ShowDocumentsTest, EachFormDumpsAsCommitted) {
  for (const GoldenCase& c : kCases) {
    ASSERT_EQ(Parse(c.sql), kOk) << c.sql << " word " << parser_.errorWord;
    std::string dump;
    ASSERT_EQ(StatementPrinter::Print(Document(), dump), kOk) << c.sql << "\n" << dump;
    testing::ExpectGoldenFile(testing::GoldenDataFile("show_documents", c.name), "-- " + std::string(c.sql) + "\n" + dump);
  }
}

}  // namespace
}  // namespace trelun
