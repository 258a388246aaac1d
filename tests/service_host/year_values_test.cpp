// YEAR columns as a stock client library reads them: two digits name a
// year of 1970 to 2069, a text of one or two zeros is 2000 and the number
// 0 the zero year; 1901 to 2155 stand, anything else is refused in strict
// mode and the zero year with a warning otherwise. Values come back with
// four digits (0000), described as MySQL describes a YEAR, also in the
// binary rows of a prepared statement, and a key over the column finds
// them.
#include <gtest/gtest.h>
#include <mysql.h>

#include <cstring>
#include <string>

#include "tests/service_host/answer_cases.h"
#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

class YearValues : public ClientStatements {
 protected:
  void SetUp() override {
    ClientStatements::SetUp();
    if (HasFatalFailure()) return;
    for (const char* statement : {
             "CREATE TABLE y (id INT PRIMARY KEY, y YEAR, y4 YEAR(4))",
             "INSERT INTO y VALUES (1, 1999, 2155), (2, 70, 69), (3, '0', 0), (4, '05', '1901'), (5, 1999.6, NULL)",
         }) {
      ASSERT_EQ(RunStatement(client_, statement), 0u) << statement << ": " << mysql_error(client_);
    }
  }
};

TEST_F(YearValues, ValuesAreReadAndRefusedAsMySqlReadsThem) {
  CheckAnswers(client_, {
      {"SELECT id, y, y4 FROM y ORDER BY id", "1|1999|2155,2|1970|2069,3|2000|0000,4|2005|1901,5|2000|NULL", 0},
      {"SELECT y + 1, y4 = 0, y4 > 2000 FROM y WHERE id = 3", "2001|1|0", 0},
      {"SET sql_mode = 'STRICT_ALL_TABLES'", "", 0},
      {"INSERT INTO y (id, y) VALUES (6, 1900)", nullptr, 1264},
      {"INSERT INTO y (id, y) VALUES (6, 2156)", nullptr, 1264},
      {"INSERT INTO y (id, y) VALUES (6, -1)", nullptr, 1264},
      {"INSERT INTO y (id, y) VALUES (6, 'abc')", nullptr, 1366},
      {"UPDATE y SET y = 3000 WHERE id = 1", nullptr, 1264},
      {"SET sql_mode = ''", "", 0},
      {"INSERT INTO y VALUES (6, 2156, 1800)", "", 0},
      {"SHOW WARNINGS", "Warning|1264|Out of range value for column 'y' at row 1,"
                        "Warning|1264|Out of range value for column 'y4' at row 1", 0},
      {"UPDATE y SET y4 = 99 WHERE id = 6", "", 0},
      {"SELECT y, y4 FROM y WHERE id = 6", "0000|1999", 0},
      {"CREATE INDEX by_year ON y (y)", "", 0},
      {"SELECT id FROM y WHERE y BETWEEN 1970 AND 2000 ORDER BY y, id", "2,1,3,5", 0},
      {"SELECT id FROM y FORCE INDEX (by_year) WHERE y = 2005", "4", 0},
  });
  EXPECT_NE(CreateText("y").find("`y` year(4) DEFAULT NULL"), std::string::npos) << CreateText("y");
  EXPECT_EQ(Answer(Run("SELECT COLUMN_TYPE, DATA_TYPE FROM information_schema.COLUMNS WHERE TABLE_NAME = 'y' AND "
                       "COLUMN_NAME = 'y4'")),
            "year(4)|year");
}

TEST_F(YearValues, ColumnsAreDescribedAsYearsAndPreparedRowsCarryThemAsNumbers) {
  ASSERT_EQ(mysql_query(client_, "SELECT y FROM y WHERE id = 1"), 0) << mysql_error(client_);
  MYSQL_RES* result = mysql_store_result(client_);
  ASSERT_NE(result, nullptr);
  const MYSQL_FIELD* field = mysql_fetch_field_direct(result, 0);
  EXPECT_EQ(field->type, MYSQL_TYPE_YEAR);
  EXPECT_EQ(field->length, 4u);
  EXPECT_EQ(field->flags & (UNSIGNED_FLAG | ZEROFILL_FLAG), UNSIGNED_FLAG | ZEROFILL_FLAG);
  mysql_free_result(result);

  const char* text = "SELECT y4 FROM y WHERE id IN (1, 3) ORDER BY id";
  MYSQL_STMT* statement = mysql_stmt_init(client_);
  ASSERT_NE(statement, nullptr);
  ASSERT_EQ(mysql_stmt_prepare(statement, text, static_cast<unsigned long>(std::strlen(text))), 0)
      << mysql_stmt_error(statement);
  ASSERT_EQ(mysql_stmt_execute(statement), 0) << mysql_stmt_error(statement);
  short value = -1;
  MYSQL_BIND bind;
  std::memset(&bind, 0, sizeof bind);
  bind.buffer_type = MYSQL_TYPE_SHORT;
  bind.buffer = &value;
  ASSERT_EQ(mysql_stmt_bind_result(statement, &bind), 0) << mysql_stmt_error(statement);
  ASSERT_EQ(mysql_stmt_fetch(statement), 0) << mysql_stmt_error(statement);
  EXPECT_EQ(value, 2155);
  ASSERT_EQ(mysql_stmt_fetch(statement), 0) << mysql_stmt_error(statement);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(mysql_stmt_fetch(statement), MYSQL_NO_DATA);
  mysql_stmt_close(statement);
}

}  // namespace
}  // namespace trelun::e2e
