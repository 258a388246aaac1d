// Stored views through a stock client library against both services of a
// new instance: a view answers what its SELECT answers, alone, joined,
// inside sub-queries and under other views; it is read in the database it
// was made in; it is refused as the target of a write, said to be invalid
// once what it reads is gone, listed and shown as a view, and it survives a
// restart of both services.
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>
#include <vector>

#include "tests/service_host/answer_cases.h"
#include "tests/service_host/connected_instance.h"

namespace trelun::e2e {
namespace {

using Case = AnswerCase;

class ViewStatements : public ConnectedInstance {
 protected:
  void SetUp() override {
    ConnectedInstance::SetUp();
    if (HasFatalFailure()) return;
    for (const char* statement : {
             "ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M",
             "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M",
             "CREATE DATABASE d1",
             "CREATE DATABASE d2",
             "USE d1",
             "CREATE TABLE t (a INT PRIMARY KEY, b INT, c VARCHAR(10))",
             "INSERT INTO t VALUES (1, 2, 'one'), (2, NULL, 'two'), (3, 4, 'three'), (4, 4, 'four'), (5, 9, 'five')",
             "CREATE TABLE u (a INT, x VARCHAR(10))",
             "INSERT INTO u VALUES (1, 'u1'), (3, 'u3'), (3, 'u3b'), (7, 'u7')",
             "CREATE TABLE d2.t (a INT)",
             "INSERT INTO d2.t VALUES (100)",
         }) {
      ASSERT_EQ(Run(statement), 0u) << statement << ": " << mysql_error(client_);
    }
  }

  unsigned Run(const std::string& statement) { return RunStatement(client_, statement); }
  std::string Answer(const std::string& statement, unsigned& error) { return AnswerText(client_, statement, error); }
  void Check(const std::vector<Case>& cases) { CheckAnswers(client_, cases); }

  // The names of a statement's result columns, joined by '|'.
  std::string ColumnNames(const char* statement) {
    if (mysql_query(client_, statement) != 0) return std::string("error ") + mysql_error(client_);
    MYSQL_RES* result = mysql_store_result(client_);
    if (result == nullptr) return "no result";
    std::string names;
    for (unsigned c = 0; c < mysql_num_fields(result); ++c) {
      names += (c == 0 ? "" : "|") + std::string(mysql_fetch_field_direct(result, c)->name);
    }
    mysql_free_result(result);
    return names;
  }
};

TEST_F(ViewStatements, ViewsAnswerWhatTheirSelectAnswers) {
  Check({
      {"CREATE VIEW v1 AS SELECT a, b FROM t WHERE b > 1", "", 0},
      {"SELECT * FROM v1 ORDER BY a", "1|2,3|4,4|4,5|9", 0},
      {"SELECT a FROM v1 WHERE a < 5 AND b = 4 ORDER BY a DESC LIMIT 1", "4", 0},
      {"SELECT v1.a, u.x FROM v1 JOIN u ON u.a = v1.a ORDER BY v1.a, u.x", "1|u1,3|u3,3|u3b", 0},
      {"SELECT w.b, COUNT(*) FROM v1 w GROUP BY w.b ORDER BY w.b", "2|1,4|2,9|1", 0},
      {"SELECT a FROM t WHERE a IN (SELECT a FROM v1 WHERE b = 4) ORDER BY a", "3,4", 0},
      {"SELECT (SELECT MAX(b) FROM v1), EXISTS (SELECT 1 FROM v1 WHERE a = 2)", "9|0", 0},
      {"SELECT COUNT(*) FROM (SELECT a FROM v1) d", "4", 0},
      // Views over views, and a view joined with itself.
      {"CREATE VIEW v2 AS SELECT a AS k FROM v1 WHERE a > 1", "", 0},
      {"SELECT k FROM v2 ORDER BY k", "3,4,5", 0},
      {"CREATE VIEW v3 AS SELECT v2.k, v1.b FROM v2 JOIN v1 ON v1.a = v2.k", "", 0},
      {"SELECT * FROM v3 ORDER BY k", "3|4,4|4,5|9", 0},
      {"SELECT x.a, y.a FROM v1 x JOIN v1 y ON y.b = x.b AND y.a > x.a", "3|4", 0},
      // A column list names the columns, over an expanded * too.
      {"CREATE VIEW v4 (p, q) AS SELECT a, c FROM t WHERE a = 1", "", 0},
      {"SELECT q, p FROM v4", "one|1", 0},
      {"CREATE VIEW v5 (x, y, z) AS SELECT * FROM t WHERE a = 2", "", 0},
      {"SELECT z, y, x FROM v5", "two|NULL|2", 0},
      {"SELECT a FROM v4", nullptr, 1054},
      // Options and check options are taken.
      {"CREATE ALGORITHM = MERGE DEFINER = CURRENT_USER SQL SECURITY INVOKER VIEW v6 AS SELECT 1 AS one"
       " WITH CASCADED CHECK OPTION",
       "", 0},
      {"SELECT one FROM v6", "1", 0},
  });
  EXPECT_EQ(ColumnNames("SELECT * FROM v4"), "p|q");
  EXPECT_EQ(ColumnNames("SELECT * FROM v2"), "k");
}

// Each body answers through its view what it answers alone.
TEST_F(ViewStatements, EveryKindOfBodyAnswersAsItsSelect) {
  struct Body {
    const char* select;
    const char* order;  // an order that leaves no ties
  };
  const Body bodies[] = {
      {"SELECT a FROM t WHERE a IN (SELECT a FROM u)", "1"},
      {"SELECT a FROM t WHERE EXISTS (SELECT 1 FROM u WHERE u.a = t.a)", "1"},
      {"SELECT a, (SELECT COUNT(*) FROM u WHERE u.a = t.a) AS n FROM t", "1"},
      {"SELECT d.s FROM (SELECT a + b AS s FROM t) d WHERE d.s > 5", "1"},
      {"SELECT a FROM t UNION SELECT a FROM u", "1"},
      {"SELECT a FROM t UNION ALL SELECT a FROM u", "1"},
      {"SELECT b, COUNT(*) AS n, SUM(a) AS s FROM t GROUP BY b", "1"},
      {"SELECT a, c FROM t ORDER BY a DESC LIMIT 2", "1"},
      {"SELECT DISTINCT a FROM u", "1"},
      {"SELECT t.c, u.x FROM t LEFT JOIN u ON u.a = t.a", "1, 2"},
      {"WITH w AS (SELECT a FROM u WHERE a > 1) SELECT a FROM w", "1"},
  };
  int n = 0;
  for (const Body& body : bodies) {
    SCOPED_TRACE(body.select);
    const std::string name = "body" + std::to_string(++n);
    ASSERT_EQ(Run("CREATE VIEW " + name + " AS " + body.select), 0u) << mysql_error(client_);
    unsigned error = 0;
    const std::string direct = Answer(std::string("SELECT * FROM (") + body.select + ") x ORDER BY " + body.order,
                                      error);
    ASSERT_EQ(error, 0u) << mysql_error(client_);
    EXPECT_FALSE(direct.empty());
    EXPECT_EQ(Answer("SELECT * FROM " + name + " ORDER BY " + body.order, error), direct);
    EXPECT_EQ(error, 0u) << mysql_error(client_);
  }
}

TEST_F(ViewStatements, NamesAreReadWhereTheViewWasMade) {
  Check({
      // Made while d1 is current: its t is d1.t, wherever it is read from.
      {"CREATE VIEW d2.w AS SELECT a FROM t WHERE a < 3", "", 0},
      {"SELECT a FROM d2.w ORDER BY a", "1,2", 0},
      {"USE d2", "", 0},
      {"SELECT a FROM w ORDER BY a", "1,2", 0},
      {"SELECT a FROM t", "100", 0},
      {"CREATE VIEW w2 AS SELECT a FROM t", "", 0},
      {"USE d1", "", 0},
      {"SELECT a FROM d2.w2", "100", 0},
  });
}

TEST_F(ViewStatements, RefusalsAsMySqlGivesThem) {
  Check({
      {"CREATE VIEW v AS SELECT a, b FROM t", "", 0},
      {"CREATE VIEW v AS SELECT 1", nullptr, 1050},
      {"CREATE VIEW t AS SELECT 1", nullptr, 1050},
      {"CREATE OR REPLACE VIEW t AS SELECT 1", nullptr, 1347},
      {"CREATE VIEW x (p) AS SELECT a, b FROM t", nullptr, 1353},
      {"CREATE VIEW x AS SELECT a, a FROM t", nullptr, 1060},
      {"CREATE VIEW x AS SELECT nope FROM t", nullptr, 1054},
      {"CREATE VIEW x AS SELECT a FROM missing", nullptr, 1146},
      {"CREATE VIEW x AS", nullptr, 1149},
      {"CREATE VIEW nodb.x AS SELECT 1", nullptr, 1049},
      {"SELECT * FROM x", nullptr, 1146},
      // Writes into a view.
      {"DELETE FROM v", nullptr, 1288},
      {"UPDATE v SET b = 1", nullptr, 1288},
      {"INSERT INTO v VALUES (9, 9)", nullptr, 1288},
      // A failing OR REPLACE keeps the old view; a good one replaces it.
      {"CREATE OR REPLACE VIEW v AS SELECT nope FROM t", nullptr, 1054},
      {"SELECT COUNT(*) FROM v", "5", 0},
      {"CREATE OR REPLACE VIEW v AS SELECT c FROM t WHERE a = 3", "", 0},
      {"SELECT * FROM v", "three", 0},
      // DROP VIEW drops what exists, then names what does not.
      {"CREATE VIEW gone AS SELECT 1", "", 0},
      {"DROP VIEW gone, nothere", nullptr, 1051},
      {"SELECT * FROM gone", nullptr, 1146},
      {"DROP VIEW IF EXISTS nothere", "", 0},
      {"DROP VIEW t", nullptr, 1347},
      {"SELECT COUNT(*) FROM t", "5", 0},
  });
}

TEST_F(ViewStatements, AViewWhoseTableWentIsInvalid) {
  Check({
      {"CREATE TABLE s (a INT, b INT)", "", 0},
      {"INSERT INTO s VALUES (1, 2)", "", 0},
      {"CREATE VIEW sv AS SELECT * FROM s", "", 0},
      {"CREATE VIEW sv2 AS SELECT b FROM sv", "", 0},
      {"DROP TABLE s", "", 0},
      {"SELECT * FROM sv", nullptr, 1356},
      {"SELECT * FROM sv2", nullptr, 1356},
      // The table again with a column more: the view keeps its columns.
      {"CREATE TABLE s (a INT, b INT, extra INT)", "", 0},
      {"INSERT INTO s VALUES (1, 2, 3)", "", 0},
      {"SELECT * FROM sv", "1|2", 0},
      // The table again without a column the view reads.
      {"DROP TABLE s", "", 0},
      {"CREATE TABLE s (a INT)", "", 0},
      {"SELECT * FROM sv", nullptr, 1356},
      {"SELECT * FROM sv2", nullptr, 1356},
  });
}

TEST_F(ViewStatements, ListedShownAndDroppedWithTheirDatabase) {
  Check({
      {"CREATE VIEW lv AS SELECT a FROM t", "", 0},
      {"SHOW FULL TABLES", "lv|VIEW,t|BASE TABLE,u|BASE TABLE", 0},
      {"SHOW CREATE VIEW lv", "lv|CREATE ALGORITHM=UNDEFINED SQL SECURITY DEFINER VIEW `lv` AS SELECT a FROM t|utf8|"
                               "utf8_general_ci", 0},
      {"SHOW CREATE TABLE lv", "lv|CREATE ALGORITHM=UNDEFINED SQL SECURITY DEFINER VIEW `lv` AS SELECT a FROM t|utf8|"
                                "utf8_general_ci", 0},
      {"SELECT TABLE_NAME, VIEW_DEFINITION FROM information_schema.VIEWS WHERE TABLE_SCHEMA = 'd1'",
       "lv|SELECT a FROM t", 0},
      {"SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'd1' ORDER BY 1",
       "lv|VIEW,t|BASE TABLE,u|BASE TABLE", 0},
      {"CREATE DATABASE d3", "", 0},
      {"CREATE VIEW d3.dv AS SELECT 1 AS one", "", 0},
      {"DROP DATABASE d3", "", 0},
      {"CREATE DATABASE d3", "", 0},
      {"SELECT * FROM d3.dv", nullptr, 1146},
  });
}

TEST_F(ViewStatements, ViewsSurviveARestartOfBothServices) {
  ASSERT_EQ(Run("CREATE VIEW kept (n, m) AS SELECT a, c FROM t WHERE a > 3"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run("CREATE VIEW replaced AS SELECT 1 AS one"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run("CREATE OR REPLACE VIEW replaced AS SELECT 2 AS two"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run("CREATE VIEW dropped AS SELECT 1 AS one"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run("DROP VIEW dropped"), 0u) << mysql_error(client_);
  ASSERT_NO_FATAL_FAILURE(Restart());
  Check({
      {"USE d1", "", 0},
      {"SELECT * FROM kept ORDER BY n", "4|four,5|five", 0},
      {"SELECT * FROM replaced", "2", 0},
      {"SELECT * FROM dropped", nullptr, 1146},
      {"SHOW FULL TABLES", "kept|VIEW,replaced|VIEW,t|BASE TABLE,u|BASE TABLE", 0},
  });
}

}  // namespace
}  // namespace trelun::e2e
