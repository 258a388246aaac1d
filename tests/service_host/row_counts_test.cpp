// FOUND_ROWS(), ROW_COUNT() and SQL_CALC_FOUND_ROWS through libmariadb,
// as MySQL 5.7 answers them: each statement reads what the statement
// before it left.
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>
#include <vector>

#include "tests/service_host/answer_cases.h"
#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

class RowCounts : public ClientStatements {
 protected:
  void SetUp() override {
    ClientStatements::SetUp();
    if (HasFatalFailure()) return;
    const ClientReply reply = Run("CREATE TABLE t (id INT PRIMARY KEY, g INT, v INT)");
    ASSERT_EQ(reply.error, 0u) << reply.message;
  }
};

TEST_F(RowCounts, RowCountIsWhatTheStatementBeforeChanged) {
  CheckAnswers(client_, {
      {"SELECT ROW_COUNT(), FOUND_ROWS()", "0|0", 0},  // after CREATE TABLE, in a session that sent no rows
      {"SELECT ROW_COUNT()", "-1", 0},                  // after a SELECT
      {"INSERT INTO t VALUES (1, 1, 10), (2, 1, 20), (3, 2, 30), (4, 2, 40), (5, 3, 50)", "", 0},
      {"SELECT ROW_COUNT()", "5", 0},
      // Matched but unchanged rows are not affected rows.
      {"UPDATE t SET v = v WHERE g = 1", "", 0},
      {"SELECT ROW_COUNT()", "0", 0},
      {"UPDATE t SET v = v + 1 WHERE g <= 2", "", 0},
      {"SELECT ROW_COUNT()", "4", 0},
      {"DELETE FROM t WHERE id = 5", "", 0},
      {"SELECT ROW_COUNT()", "1", 0},
      {"DELETE FROM t WHERE id = 99", "", 0},
      {"SELECT ROW_COUNT()", "0", 0},
      // REPLACE of an existing key deletes and inserts: two.
      {"REPLACE INTO t VALUES (1, 1, 11)", "", 0},
      {"SELECT ROW_COUNT()", "2", 0},
      {"INSERT INTO t VALUES (1, 1, 1)", nullptr, 1062},
      {"SELECT ROW_COUNT()", "-1", 0},
      {"CREATE TABLE u (id INT PRIMARY KEY)", "", 0},
      {"SELECT ROW_COUNT()", "0", 0},
      {"SET @a = 1", "", 0},
      {"SELECT ROW_COUNT()", "0", 0},
      // A SELECT ... INTO sends no rows: its row is the count.
      {"SELECT v INTO @v FROM t WHERE id = 2", "", 0},
      {"SELECT ROW_COUNT(), FOUND_ROWS(), @v", "1|1|21", 0},
  });
}

// With CLIENT_FOUND_ROWS the OK packet, and ROW_COUNT(), count the rows an
// UPDATE matched, changed or not.
TEST_F(RowCounts, FoundRowsFlagCountsMatchedRows) {
  ASSERT_EQ(Run("INSERT INTO t VALUES (1, 1, 10), (2, 1, 20), (3, 2, 30)").error, 0u);
  MYSQL* matched = mysql_init(nullptr);
  ASSERT_NE(mysql_real_connect(matched, "127.0.0.1", "root", password_.c_str(), "shop", port_, nullptr,
                               CLIENT_FOUND_ROWS),
            nullptr)
      << mysql_error(matched);
  CheckAnswers(matched, {{"UPDATE t SET v = 10 WHERE g = 1", "", 0}, {"SELECT ROW_COUNT()", "2", 0}});
  EXPECT_EQ(Run(matched, "UPDATE t SET v = 30 WHERE id = 3").error, 0u);
  EXPECT_EQ(mysql_affected_rows(matched), 1u);
  mysql_close(matched);
  // Without the flag: three rows matched, the one that changed counts.
  CheckAnswers(client_, {
      {"UPDATE t SET v = 10 WHERE g <= 2", "", 0},
      {"SELECT ROW_COUNT()", "1", 0},
  });
}

TEST_F(RowCounts, FoundRowsCountsSentRowsOrAllRowsWithCalc) {
  ASSERT_EQ(Run("INSERT INTO t VALUES (1, 1, 10), (2, 1, 20), (3, 2, 30), (4, 2, 40), (5, 3, 50)").error, 0u);
  CheckAnswers(client_, {
      {"SELECT id FROM t WHERE g = 2 ORDER BY id", "3,4", 0},
      {"SELECT FOUND_ROWS()", "2", 0},
      {"SELECT id FROM t ORDER BY id LIMIT 3", "1,2,3", 0},
      {"SELECT FOUND_ROWS()", "3", 0},
      // SQL_CALC_FOUND_ROWS: the rows without LIMIT, where the scan applies
      // the LIMIT (no ORDER BY), where the sort does, with an offset, with
      // LIMIT 0, over groups and with a WHERE.
      {"SELECT SQL_CALC_FOUND_ROWS id FROM t LIMIT 2", "1,2", 0},
      {"SELECT FOUND_ROWS()", "5", 0},
      {"SELECT SQL_CALC_FOUND_ROWS id FROM t ORDER BY id DESC LIMIT 1", "5", 0},
      {"SELECT FOUND_ROWS()", "5", 0},
      {"SELECT SQL_CALC_FOUND_ROWS id FROM t LIMIT 3, 5", "4,5", 0},
      {"SELECT FOUND_ROWS()", "5", 0},
      {"SELECT SQL_CALC_FOUND_ROWS id FROM t LIMIT 0", "", 0},
      {"SELECT FOUND_ROWS()", "5", 0},
      {"SELECT SQL_CALC_FOUND_ROWS g, COUNT(*) FROM t GROUP BY g LIMIT 1", "1|2", 0},
      {"SELECT FOUND_ROWS()", "3", 0},
      {"SELECT SQL_CALC_FOUND_ROWS id FROM t WHERE v > 15 LIMIT 1", "2", 0},
      {"SELECT FOUND_ROWS()", "4", 0},
      {"SELECT SQL_CALC_FOUND_ROWS g FROM t GROUP BY g HAVING COUNT(*) > 1 LIMIT 1", "1", 0},
      {"SELECT FOUND_ROWS()", "2", 0},
      // A UNION counts the rows of the whole chain.
      {"SELECT SQL_CALC_FOUND_ROWS id FROM t WHERE g = 1 UNION SELECT id FROM t WHERE g >= 2 ORDER BY id LIMIT 2",
       "1,2", 0},
      {"SELECT FOUND_ROWS()", "5", 0},
      {"SELECT id FROM t WHERE g = 1 UNION ALL SELECT id FROM t WHERE g = 1 ORDER BY id", "1,1,2,2", 0},
      {"SELECT FOUND_ROWS()", "4", 0},
      // Without LIMIT the option changes nothing.
      {"SELECT SQL_CALC_FOUND_ROWS id FROM t WHERE g = 3", "5", 0},
      {"SELECT FOUND_ROWS()", "1", 0},
      // A statement reads the previous statement's count, not its own.
      {"SELECT SQL_CALC_FOUND_ROWS id FROM t LIMIT 1", "1", 0},
      {"SELECT FOUND_ROWS(), id FROM t ORDER BY id LIMIT 2", "5|1,5|2", 0},
      {"SELECT FOUND_ROWS()", "2", 0},
      // A failed query leaves the count.
      {"SELECT nothing FROM t", nullptr, 1054},
      {"SELECT FOUND_ROWS()", "1", 0},
  });
}

}  // namespace
}  // namespace trelun::e2e
