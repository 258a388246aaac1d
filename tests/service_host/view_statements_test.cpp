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
      if (AddedBefore(statement)) continue;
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

// A view stands wherever a table can: each query answers as it would over
// the tables the views read.
TEST_F(ViewStatements, AViewStandsWhereATableStands) {
  for (const char* statement : {
           "CREATE VIEW v1 AS SELECT a, b FROM t WHERE b > 1",  // a 1, 3, 4, 5
           "CREATE VIEW vu AS SELECT a, x FROM u",
           "CREATE VIEW vv AS SELECT a FROM v1 WHERE a > 1",
           "CREATE VIEW vin AS SELECT a FROM t WHERE a IN (SELECT a FROM vu)",
           "CREATE VIEW vw AS WITH w AS (SELECT a FROM u WHERE a > 1) SELECT a FROM w",
       }) {
    ASSERT_EQ(Run(statement), 0u) << statement << ": " << mysql_error(client_);
  }
  Check({
      {"SELECT a FROM v1 ORDER BY a", "1,3,4,5", 0},
      // Joined with tables, other views and itself.
      {"SELECT v1.a, u.x FROM v1 JOIN u ON u.a = v1.a ORDER BY u.x", "1|u1,3|u3,3|u3b", 0},
      {"SELECT v1.a, vu.x FROM v1 JOIN vu ON vu.a = v1.a ORDER BY vu.x", "1|u1,3|u3,3|u3b", 0},
      {"SELECT t.a, vu.x FROM t LEFT JOIN vu ON vu.a = t.a WHERE t.a < 3 ORDER BY t.a", "1|u1,2|NULL", 0},
      {"SELECT p.a, q.a FROM v1 p JOIN v1 q ON q.b = p.b AND q.a > p.a", "3|4", 0},
      {"SELECT COUNT(*) FROM v1, vu, v1 w", "64", 0},
      // Inside derived tables.
      {"SELECT COUNT(*) FROM (SELECT a FROM v1) d", "4", 0},
      {"SELECT MAX(a) FROM (SELECT a FROM (SELECT a FROM v1 WHERE b = 4) e) d", "4", 0},
      {"SELECT d.a, d.x FROM (SELECT v1.a, vu.x FROM v1 JOIN vu ON vu.a = v1.a) d ORDER BY d.x", "1|u1,3|u3,3|u3b",
       0},
      {"SELECT d.n FROM t JOIN (SELECT a, COUNT(*) AS n FROM vu GROUP BY a) d ON d.a = t.a ORDER BY t.a", "1,2", 0},
      // Inside scalar, IN and EXISTS sub-queries, correlated too.
      {"SELECT a, (SELECT MAX(b) FROM v1) FROM t WHERE a = 1", "1|9", 0},
      {"SELECT a, (SELECT COUNT(*) FROM vu WHERE vu.a = t.a) FROM t ORDER BY a", "1|1,2|0,3|2,4|0,5|0", 0},
      {"SELECT a, (SELECT MAX(x) FROM vu WHERE vu.a = v1.a) FROM v1 ORDER BY a", "1|u1,3|u3b,4|NULL,5|NULL", 0},
      {"SELECT a FROM t WHERE a IN (SELECT a FROM vu) ORDER BY a", "1,3", 0},
      {"SELECT a FROM t WHERE a NOT IN (SELECT a FROM v1) ORDER BY a", "2", 0},
      {"SELECT a FROM v1 WHERE a IN (SELECT a FROM v1 WHERE b = 4) ORDER BY a", "3,4", 0},
      {"SELECT a FROM t WHERE EXISTS (SELECT 1 FROM vu WHERE vu.a = t.a) ORDER BY a", "1,3", 0},
      {"SELECT a FROM t WHERE NOT EXISTS (SELECT 1 FROM vu WHERE vu.a = t.a) ORDER BY a", "2,4,5", 0},
      {"SELECT a FROM v1 WHERE EXISTS (SELECT 1 FROM vu WHERE vu.a = v1.a) ORDER BY a", "1,3", 0},
      {"SELECT a FROM t WHERE a IN (SELECT a FROM (SELECT a FROM vv) d) ORDER BY a", "3,4,5", 0},
      // In a CTE's body, and a CTE beside a view.
      {"WITH c AS (SELECT a FROM v1 WHERE a > 3) SELECT a FROM c ORDER BY a", "4,5", 0},
      {"WITH c AS (SELECT a FROM vu) SELECT v1.a FROM v1 JOIN c ON c.a = v1.a ORDER BY v1.a", "1,3,3", 0},
      {"WITH RECURSIVE r (n) AS (SELECT MIN(a) FROM v1 UNION ALL SELECT n + 1 FROM r WHERE n < 3) "
       "SELECT n FROM r ORDER BY n",
       "1,2,3", 0},
      // The statement's WITH queries are not the view's tables; one named
      // as a WITH query of the view is not supported yet.
      {"WITH t AS (SELECT 99 AS a, 99 AS b) SELECT a FROM v1 ORDER BY a", "1,3,4,5", 0},
      {"WITH c AS (SELECT 100 AS a) SELECT c.a, vw.a FROM c JOIN vw ORDER BY vw.a", "100|3,100|3,100|7", 0},
      {"WITH w AS (SELECT 100 AS a) SELECT w.a, vw.a FROM w JOIN vw", nullptr, 1235},
      {"SELECT vw.a FROM vw, (WITH w AS (SELECT 7 AS b) SELECT b FROM w) d", nullptr, 1235},
      // Views over views and a view with a sub-query over a view.
      {"SELECT a FROM vv ORDER BY a", "3,4,5", 0},
      {"SELECT a FROM vin ORDER BY a", "1,3", 0},
      {"SELECT vv.a FROM vv JOIN vin ON vin.a = vv.a", "3", 0},
      // UNION branches.
      {"SELECT a FROM v1 UNION SELECT a FROM vu ORDER BY a", "1,3,4,5,7", 0},
      {"SELECT a FROM t WHERE a = 2 UNION SELECT a FROM vv ORDER BY a", "2,3,4,5", 0},
      // Views read inside a derived table over a UNION.
      {"SELECT COUNT(*) FROM (SELECT a FROM v1 UNION ALL SELECT a FROM vu) d", "8", 0},
      {"SELECT * FROM (SELECT a FROM v1 UNION SELECT a FROM vu) d ORDER BY a DESC", "7,5,4,3,1", 0},
      // Clauses of the outer query.
      {"SELECT b, COUNT(*) FROM v1 WHERE a > 1 GROUP BY b HAVING COUNT(*) > 1 ORDER BY b", "4|2", 0},
      {"SELECT a FROM v1 ORDER BY a DESC LIMIT 2", "5,4", 0},
      {"SELECT a FROM v1 ORDER BY a LIMIT 1 OFFSET 1", "3", 0},
      {"SELECT DISTINCT a FROM vu ORDER BY a", "1,3,7", 0},
      {"SELECT SUM(a), MIN(b) FROM v1", "13|2", 0},
      // Rows a write reads from a view.
      {"INSERT INTO u SELECT a, 'v' FROM v1 WHERE a = 5", "", 0},
      {"SELECT a, x FROM vu WHERE x = 'v'", "5|v", 0},
      {"DELETE FROM u WHERE a IN (SELECT a FROM v1 WHERE a = 5)", "", 0},
      {"SELECT COUNT(*) FROM vu", "4", 0},
  });
}

// The outer WHERE filters the rows of a view or derived table before they
// are made where that cannot change them: the answers stay those of the
// whole query, under renamed columns, NULLs, outer joins and the clauses
// that stop a filter going in.
TEST_F(ViewStatements, OuterFiltersGiveTheRowsOfTheWholeQuery) {
  for (const char* statement : {
           "CREATE VIEW vx (b, a) AS SELECT a, b FROM t",
           "CREATE VIEW vs AS SELECT * FROM t",
           "CREATE VIEW vl AS SELECT a, b FROM t ORDER BY a LIMIT 2",
           "ALTER TABLE t ADD COLUMN z INT",
           "UPDATE t SET z = a",
       }) {
    ASSERT_EQ(Run(statement), 0u) << statement << ": " << mysql_error(client_);
  }
  Check({
      // The view's names, not its query's: vx.a is t.b.
      {"SELECT b, a FROM vx WHERE a = 4 ORDER BY b", "3|4,4|4", 0},
      {"SELECT b FROM vx WHERE a IS NULL", "2", 0},
      {"SELECT b FROM vx WHERE b BETWEEN 2 AND 3 AND a <=> NULL", "2", 0},
      // A column a `*` view was made without is no column of it.
      {"SELECT a FROM vs WHERE z = 1", nullptr, 1054},
      {"SELECT a, c FROM vs WHERE a = 3 AND c LIKE 't%'", "3|three", 0},
      // The block's own clauses decide first.
      {"SELECT a FROM vl WHERE a > 1", "2", 0},
      {"SELECT a FROM (SELECT a FROM t ORDER BY a DESC LIMIT 2) d WHERE a < 5", "4", 0},
      {"SELECT k, n FROM (SELECT b AS k, COUNT(*) AS n FROM t GROUP BY b) d WHERE k = 4", "4|2", 0},
      {"SELECT k FROM (SELECT DISTINCT b AS k FROM t) d WHERE k > 2 ORDER BY k", "4,9", 0},
      {"SELECT m FROM (SELECT MAX(a) AS m FROM t) d WHERE m = 5", "5", 0},
      {"SELECT a FROM (SELECT a FROM t UNION SELECT a FROM u) d WHERE a > 4 ORDER BY a", "5,7", 0},
      // WHERE reads the derived column, not the select item's alias.
      {"SELECT b AS a FROM (SELECT a, b FROM t) d WHERE a = 1", "2", 0},
      // Under an outer join the filter stays outside.
      {"SELECT u.a, d.a FROM u LEFT JOIN (SELECT a FROM t WHERE a < 3) d ON d.a = u.a WHERE d.a IS NULL "
       "ORDER BY u.a, u.x",
       "3|NULL,3|NULL,7|NULL", 0},
      {"SELECT d.a, u.x FROM (SELECT a, b FROM t) d JOIN u ON u.a = d.a WHERE d.a = 3 ORDER BY u.x", "3|u3,3|u3b", 0},
      {"SELECT d.a FROM (SELECT a FROM t) d, u WHERE d.a = u.a AND d.a > 1 ORDER BY u.x", "3,3", 0},
      // Correlated: the outer column stays outside, the literal goes in.
      {"SELECT a FROM u WHERE EXISTS (SELECT 1 FROM (SELECT a, b FROM t) d WHERE d.a = u.a AND d.b = 4)", "3,3", 0},
  });
}

// A view or derived table over one table with plain columns merges into
// the block that reads it, as MySQL 5.7 merges it: the reader plans the
// base table itself (EXPLAIN names it and its key), with the view's WHERE
// and every outer condition on it, and answers what the SELECT answers.
// Blocks whose rows are not the table's filtered rows stay whole.
TEST_F(ViewStatements, ViewsAndDerivedTablesOverOneTableMergeIntoTheirReader) {
  for (const char* statement : {
           "CREATE VIEW vm AS SELECT a, b FROM t WHERE b IS NOT NULL",
           "CREATE VIEW vm2 (k, v) AS SELECT b, a FROM vm",
           "CREATE ALGORITHM = TEMPTABLE VIEW vt AS SELECT a, b FROM t",
           "CREATE VIEW vstar AS SELECT * FROM t",
       }) {
    ASSERT_EQ(Run(statement), 0u) << statement << ": " << mysql_error(client_);
  }
  // table:type of each EXPLAIN row.
  auto access = [&](const std::string& statement) {
    if (mysql_query(client_, ("EXPLAIN " + statement).c_str()) != 0) return std::string("error ") + mysql_error(client_);
    MYSQL_RES* result = mysql_store_result(client_);
    if (result == nullptr) return std::string("no result");
    std::string text;
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
      text += (text.empty() ? "" : ",") + std::string(row[2] ? row[2] : "NULL") + ":" + (row[4] ? row[4] : "NULL");
    }
    mysql_free_result(result);
    return text;
  };
  struct Plan {
    const char* statement;
    const char* tables;
  };
  for (const Plan& plan : std::vector<Plan>{
           {"SELECT * FROM vm WHERE a = 3", "t:const"},
           {"SELECT * FROM (SELECT * FROM t) d WHERE d.a = 3", "t:const"},
           {"SELECT k FROM vm2 WHERE v = 3", "t:const"},
           {"SELECT * FROM vstar WHERE a > 3", "t:range"},
           // Not merged: the view asks for it, or its rows are not t's. Its
           // block's rows follow as DERIVED.
           {"SELECT * FROM vt WHERE a = 3", "<derived2>:ALL,t:"},
           {"SELECT * FROM (SELECT DISTINCT a FROM t) d WHERE a = 3", "<derived2>:ALL,t:"},
           {"SELECT * FROM (SELECT a FROM t LIMIT 9) d WHERE a = 3", "<derived2>:ALL,t:"},
           {"SELECT * FROM (SELECT b, COUNT(*) n FROM t GROUP BY b) d WHERE b = 3", "<derived2>:ALL,t:"},
           {"SELECT * FROM (SELECT a, a + 1 AS n FROM t) d WHERE a = 3", "<derived2>:ALL,t:"},
           {"SELECT * FROM (SELECT a, (SELECT 1) AS n FROM t) d WHERE a = 3", "<derived2>:ALL,t:"},
           {"SELECT * FROM (SELECT a FROM t WHERE a IN (SELECT a FROM u)) d WHERE a = 3", "<derived2>:ALL,t:"},
           {"SELECT * FROM (SELECT a FROM t UNION ALL SELECT a FROM u) d WHERE a = 3", "<derived2>:ALL,t:"},
       }) {
    EXPECT_EQ(access(plan.statement).rfind(plan.tables, 0), 0u) << plan.statement << ": " << access(plan.statement);
  }
  // Joined, the view is planned as its table is.
  EXPECT_EQ(access("SELECT x FROM u JOIN vm ON vm.a = u.a WHERE vm.a = 3"),
            access("SELECT x FROM u JOIN t ON t.a = u.a WHERE t.a = 3"));
  EXPECT_EQ(access("SELECT u.x FROM (SELECT a AS k FROM t) d JOIN u ON u.a = d.k"),
            access("SELECT u.x FROM t JOIN u ON u.a = t.a"));
  Check({
      {"SELECT a FROM vm WHERE a + 0 = 3", "3", 0},
      {"SELECT a, b FROM vm ORDER BY a", "1|2,3|4,4|4,5|9", 0},
      {"SELECT u.x, vm.b FROM u JOIN vm ON vm.a = u.a ORDER BY u.x", "u1|2,u3|4,u3b|4", 0},
      {"SELECT * FROM vm2 WHERE v = 4", "4|4", 0},
      {"SELECT COUNT(*) FROM vm", "4", 0},
      {"SELECT COUNT(*), COUNT(b) FROM (SELECT * FROM t) d", "5|4", 0},
      {"SELECT * FROM (SELECT c AS name, a FROM t WHERE a > 1) d WHERE name LIKE 't%' ORDER BY a", "two|2,three|3", 0},
      // Only the names the derived table shows are its columns.
      {"SELECT a FROM (SELECT a FROM t) d WHERE b = 2", nullptr, 1054},
      {"SELECT d.b FROM (SELECT a FROM t) d", nullptr, 1054},
      // The same table merged twice reads two rows of it.
      {"SELECT d.a, e.a FROM (SELECT a FROM t) d JOIN (SELECT a FROM t WHERE a > 3) e ON e.a = d.a ORDER BY d.a",
       "4|4,5|5", 0},
      {"SELECT t.a FROM t JOIN (SELECT a, b FROM t) d ON d.a = t.b ORDER BY t.a", "1,3,4", 0},
      {"SELECT a FROM u WHERE EXISTS (SELECT 1 FROM vm WHERE vm.a = u.a AND vm.b = 4)", "3,3", 0},
      {"SELECT a FROM vm WHERE a IN (SELECT a FROM u) ORDER BY a", "1,3", 0},
      {"SELECT a FROM vm WHERE b > (SELECT MIN(a) FROM vm) ORDER BY a", "1,3,4,5", 0},
      {"SELECT b, COUNT(*) FROM vm GROUP BY b ORDER BY b", "2|1,4|2,9|1", 0},
      {"SELECT DISTINCT k FROM vm2 ORDER BY k DESC LIMIT 2", "9,4", 0},
      // On the NULL side of an outer join the view's WHERE is no WHERE of
      // the join: read whole first.
      {"SELECT u.a, vm.b FROM u LEFT JOIN vm ON vm.a = u.a ORDER BY u.x", "1|2,3|4,3|4,7|NULL", 0},
      {"SELECT * FROM vt WHERE a = 1", "1|2", 0},
      {"SELECT vstar.c FROM vstar JOIN u USING (a) ORDER BY u.x", "one,three,three", 0},
  });
}

// A write whose sub-query reads the written table directly is refused as
// MySQL refuses it, and writes nothing; through a derived table it runs.
TEST_F(ViewStatements, WritesWhoseSubqueryReadsTheirTable) {
  Check({
      {"DELETE FROM t WHERE a IN (SELECT a FROM t WHERE b = 4)", nullptr, 1093},
      {"UPDATE t SET b = (SELECT MAX(a) FROM t)", nullptr, 1093},
      {"UPDATE t SET b = 0 WHERE EXISTS (SELECT 1 FROM u WHERE u.a IN (SELECT a FROM t))", nullptr, 1093},
      {"SELECT a, b FROM t ORDER BY a", "1|2,2|NULL,3|4,4|4,5|9", 0},
      {"DELETE FROM t WHERE a IN (SELECT a FROM (SELECT a FROM t WHERE b = 4) d)", "", 0},
      {"UPDATE t SET b = (SELECT MAX(d.a) FROM (SELECT a FROM t) d) WHERE a = 1", "", 0},
      {"SELECT a, b FROM t ORDER BY a", "1|5,2|NULL,5|9", 0},
      {"DELETE FROM u WHERE a IN (SELECT a FROM t)", "", 0},
      {"SELECT a FROM u ORDER BY a", "3,3,7", 0},
  });
}

// A view merged into a write's sub-query reads its tables as the
// sub-query would: one over the written table is refused with 1443, as
// MySQL 5.7 does. A view that is materialised (TEMPTABLE, grouped) or sits
// inside a derived table is read whole first, so the write goes on.
TEST_F(ViewStatements, WritesThroughAMergedViewOfTheirTable) {
  Check({
      {"CREATE VIEW vt AS SELECT a, b FROM t WHERE b > 3", "", 0},
      {"CREATE VIEW vtt AS SELECT a FROM vt", "", 0},
      {"CREATE ALGORITHM = TEMPTABLE VIEW vtemp AS SELECT a, b FROM t WHERE b > 3", "", 0},
      {"CREATE VIEW vgroup AS SELECT b, COUNT(*) n FROM t GROUP BY b", "", 0},
      {"CREATE VIEW vu AS SELECT a FROM u", "", 0},
      {"UPDATE t SET b = 0 WHERE a IN (SELECT a FROM vt)", nullptr, 1443},
      {"DELETE FROM t WHERE EXISTS (SELECT 1 FROM vt x WHERE x.a = t.a)", nullptr, 1443},
      {"UPDATE t SET b = 0 WHERE a IN (SELECT a FROM vtt)", nullptr, 1443},
      {"SELECT a, b FROM t ORDER BY a", "1|2,2|NULL,3|4,4|4,5|9", 0},
      {"UPDATE t SET b = b + 1 WHERE a IN (SELECT a FROM vtemp)", "", 0},
      {"DELETE FROM t WHERE b IN (SELECT b FROM vgroup WHERE n = 2)", "", 0},
      {"UPDATE t SET b = 1 WHERE a IN (SELECT a FROM vu)", "", 0},
      {"UPDATE t SET b = 2 WHERE a IN (SELECT a FROM (SELECT a FROM vt) d)", "", 0},
      {"SELECT a, b FROM t ORDER BY a", "1|1,2|NULL,5|2", 0},
  });
}

// WITH RECURSIVE parts MySQL refuses are refused before anything runs (a
// body reading itself in a derived table stopped the service), and the
// session goes on.
TEST_F(ViewStatements, RecursivePartsMySqlRefuses) {
  Check({
      {"WITH RECURSIVE c (n) AS (SELECT 1 UNION ALL SELECT d.n + 1 FROM (SELECT n FROM c) d WHERE d.n < 5) "
       "SELECT n FROM c",
       nullptr, 3577},
      {"WITH RECURSIVE c (n) AS (SELECT 1 UNION ALL SELECT 2 FROM t WHERE 1 IN (SELECT n FROM c)) SELECT n FROM c",
       nullptr, 3577},
      {"WITH RECURSIVE c (n) AS (SELECT 1 UNION ALL SELECT COUNT(*) FROM c WHERE n < 5) SELECT n FROM c", nullptr,
       3575},
      {"WITH RECURSIVE c (n) AS (SELECT 1 UNION ALL SELECT x.n + 1 FROM c x JOIN c y ON y.n = x.n WHERE x.n < 5) "
       "SELECT n FROM c",
       nullptr, 3577},
      {"WITH RECURSIVE c (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM t LEFT JOIN c ON c.n = t.a WHERE n < 5) "
       "SELECT n FROM c",
       nullptr, 3576},
      {"WITH RECURSIVE c (n) AS (SELECT 1 UNION ALL SELECT DISTINCT n + 1 FROM c WHERE n < 5) SELECT n FROM c",
       nullptr, 1235},
      {"WITH RECURSIVE c (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 5) SELECT n FROM c ORDER BY n",
       "1,2,3,4,5", 0},
  });
}

// Views read views sixteen deep; one more is refused, not followed.
TEST_F(ViewStatements, ViewsNestSixteenDeep) {
  ASSERT_EQ(Run("CREATE VIEW n1 AS SELECT a FROM t WHERE a = 1"), 0u) << mysql_error(client_);
  for (int k = 2; k <= 17; ++k) {
    const std::string statement =
        "CREATE VIEW n" + std::to_string(k) + " AS SELECT a FROM n" + std::to_string(k - 1);
    ASSERT_EQ(Run(statement), 0u) << statement << ": " << mysql_error(client_);
  }
  Check({
      {"SELECT a FROM n16", "1", 0},
      {"SELECT COUNT(*) FROM (SELECT a FROM n15) d", "1", 0},
      {"SELECT a FROM n17", nullptr, 1356},
  });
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
  // A view over a UNION reads as a derived table over one.
  Check({
      {"CREATE VIEW union_body AS SELECT a FROM t UNION SELECT a FROM u", "", 0},
      {"CREATE VIEW union_all_body AS SELECT a FROM t UNION ALL SELECT a FROM u", "", 0},
      {"SELECT * FROM union_body ORDER BY a", "1,2,3,4,5,7", 0},
      {"SELECT COUNT(*) FROM union_all_body", "9", 0},
  });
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
      {"CREATE VIEW x AS", nullptr, 1064},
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
      {"CREATE VIEW sb AS SELECT b FROM s", "", 0},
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
      // Columns changed in place: a `*` view keeps the columns it was
      // made with, wherever a new one stands, and is invalid once one of
      // them is gone, never reading another column in its place.
      {"DROP TABLE s", "", 0},
      {"CREATE TABLE s (a INT, b INT)", "", 0},
      {"INSERT INTO s VALUES (1, 2)", "", 0},
      {"ALTER TABLE s ADD COLUMN first_new INT FIRST", "", 0},
      {"ALTER TABLE s ADD COLUMN middle_new INT AFTER a", "", 0},
      {"SELECT * FROM sv", "1|2", 0},
      {"SELECT * FROM sv2", "2", 0},
      {"CREATE VIEW sl (p, q, r, s) AS SELECT * FROM s", "", 0},
      {"SELECT * FROM sl", "NULL|1|NULL|2", 0},
      {"ALTER TABLE s DROP COLUMN b", "", 0},
      {"SELECT * FROM sl", nullptr, 1356},
      {"ALTER TABLE s ADD COLUMN last_new INT", "", 0},
      {"SELECT * FROM sv", nullptr, 1356},
      {"SELECT * FROM sv2", nullptr, 1356},
      // As many columns again, one of them another: the renamed view knows
      // the names its items gave and does not read last_new as b.
      {"SELECT * FROM sl", nullptr, 1356},
      // A name the view no longer finds is never read in the query around it.
      {"SELECT a FROM t WHERE EXISTS (SELECT 1 FROM sb)", nullptr, 1356},
      {"SELECT a, (SELECT COUNT(*) FROM sb) FROM t WHERE a = 1", nullptr, 1356},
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
      // A column list written is shown, so the text made again names the same columns.
      {"CREATE VIEW lc (p, `q r`) AS SELECT a, c FROM t", "", 0},
      {"SHOW CREATE VIEW lc", "lc|CREATE ALGORITHM=UNDEFINED SQL SECURITY DEFINER VIEW `lc` (`p`,`q r`) AS SELECT a, c "
                               "FROM t|utf8|utf8_general_ci", 0},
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
