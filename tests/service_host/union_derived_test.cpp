// A chain of UNION blocks read as a table, through a stock client library
// against both services of a new instance: as a derived table, as the body
// of a view and of a WITH query, alone, nested, joined with tables and under
// an outer WHERE, GROUP BY, ORDER BY and LIMIT; WITH written inside a
// sub-query; and a chain as the rows of INSERT and REPLACE. Every case is a
// statement and the rows it answers (cells joined by '|', rows by ','), or
// the MySQL error number.
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>
#include <vector>

#include "tests/service_host/answer_cases.h"
#include "tests/service_host/connected_instance.h"

namespace trelun::e2e {
namespace {

class UnionDerived : public ConnectedInstance {
 protected:
  void SetUp() override {
    ConnectedInstance::SetUp();
    if (HasFatalFailure()) return;
    for (const char* statement : {
             "ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M",
             "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M",
             "CREATE DATABASE q",
             "USE q",
             "CREATE TABLE t1 (a INT, b VARCHAR(4))",
             "INSERT INTO t1 VALUES (1, 'x'), (3, 'y'), (5, 'x')",
             "CREATE TABLE t2 (a INT, b VARCHAR(4))",
             "INSERT INTO t2 VALUES (2, 'y'), (3, 'y'), (4, 'x')",
         }) {
      if (AddedBefore(statement)) continue;
      ASSERT_EQ(RunStatement(client_, statement), 0u) << statement << ": " << mysql_error(client_);
    }
  }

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

TEST_F(UnionDerived, ADerivedTableOverAChainAnswersItsRows) {
  CheckAnswers(client_, {
      {"SELECT * FROM (SELECT a FROM t1 UNION SELECT a FROM t2) d ORDER BY a", "1,2,3,4,5", 0},
      {"SELECT * FROM (SELECT a FROM t1 UNION ALL SELECT a FROM t2) d ORDER BY a", "1,2,3,3,4,5", 0},
      {"SELECT * FROM (SELECT a, b FROM t1 UNION SELECT a, b FROM t2) d ORDER BY b, a", "1|x,4|x,5|x,2|y,3|y", 0},
      {"SELECT d.a FROM (SELECT a FROM t1 UNION SELECT a FROM t2) d WHERE d.a > 2 ORDER BY a DESC", "5,4,3", 0},
      {"SELECT b, COUNT(*), SUM(a) FROM (SELECT a, b FROM t1 UNION ALL SELECT a, b FROM t2) d GROUP BY b ORDER BY b",
       "x|3|10,y|3|8", 0},
      {"SELECT COUNT(*), SUM(a) FROM (SELECT a FROM t1 UNION SELECT a FROM t2) d", "5|15", 0},
      {"SELECT DISTINCT b FROM (SELECT a, b FROM t1 UNION ALL SELECT a, b FROM t2) d ORDER BY b", "x,y", 0},
      {"SELECT a FROM (SELECT a FROM t1 UNION SELECT a FROM t2) d ORDER BY a DESC LIMIT 1, 2", "4,3", 0},
      {"SELECT a + 1 FROM (SELECT a FROM t1 UNION SELECT 10) d WHERE a IN (1, 10) ORDER BY 1", "2,11", 0},
      // The columns are named by the first block.
      {"SELECT n FROM (SELECT a AS n FROM t1 UNION SELECT a FROM t2) d ORDER BY n LIMIT 2", "1,2", 0},
      {"SELECT z FROM (SELECT a FROM t1 UNION SELECT a AS z FROM t2) d", nullptr, 1054},
      // The chain's own ORDER BY and LIMIT choose its rows.
      {"SELECT * FROM (SELECT a FROM t1 UNION SELECT a FROM t2 ORDER BY a DESC LIMIT 2) d ORDER BY a", "4,5", 0},
      {"SELECT * FROM (SELECT a FROM t1 UNION ALL SELECT a FROM t2 LIMIT 0) d", "", 0},
      {"SELECT * FROM (SELECT NULL AS a UNION SELECT 1) d ORDER BY a", "NULL,1", 0},
      {"SELECT * FROM (SELECT a FROM t1 UNION SELECT a, b FROM t2) d", nullptr, 1222},
      // The other set operations of the chain.
      {"SELECT * FROM (SELECT a FROM t1 INTERSECT SELECT a FROM t2) d", "3", 0},
      {"SELECT * FROM (SELECT a FROM t1 EXCEPT SELECT a FROM t2) d ORDER BY a", "1,5", 0},
  });
}

TEST_F(UnionDerived, ChainsNestAndJoin) {
  CheckAnswers(client_, {
      {"SELECT t1.b, d.a FROM t1 JOIN (SELECT a FROM t2 UNION SELECT 5) d ON d.a = t1.a ORDER BY d.a", "y|3,x|5",
       0},
      {"SELECT t1.a, d.a FROM t1 LEFT JOIN (SELECT a FROM t2 UNION SELECT 5) d ON d.a = t1.a ORDER BY t1.a",
       "1|NULL,3|3,5|5", 0},
      {"SELECT d.a, e.a FROM (SELECT a FROM t1 UNION SELECT 2) d, (SELECT a FROM t2 UNION SELECT 1) e "
       "WHERE d.a = e.a ORDER BY d.a",
       "1|1,2|2,3|3", 0},
      {"SELECT * FROM (SELECT a FROM (SELECT a FROM t1 UNION SELECT a FROM t2) e WHERE a < 3 UNION SELECT 9) d "
       "ORDER BY a",
       "1,2,9", 0},
      {"SELECT * FROM (SELECT * FROM (SELECT a FROM t1 UNION SELECT a FROM t2) e) d ORDER BY a", "1,2,3,4,5", 0},
      {"SELECT a FROM (SELECT a FROM t1 UNION SELECT 7) d UNION SELECT a FROM (SELECT a FROM t2 UNION SELECT 8) e "
       "ORDER BY a",
       "1,2,3,4,5,7,8", 0},
      {"SELECT a FROM t1 WHERE a IN (SELECT a FROM (SELECT a FROM t2 UNION SELECT 5) d) ORDER BY a", "3,5", 0},
      {"SELECT (SELECT MAX(a) FROM (SELECT a FROM t1 UNION SELECT a FROM t2) d)", "5", 0},
      {"SELECT a FROM t1 WHERE EXISTS (SELECT 1 FROM (SELECT a FROM t2 UNION SELECT 5) d WHERE d.a = t1.a) "
       "ORDER BY a",
       "3,5", 0},
      {"WITH c AS (SELECT a FROM t1 UNION SELECT a FROM t2) SELECT * FROM c WHERE a > 3 ORDER BY a", "4,5", 0},
      {"WITH c AS (SELECT a FROM t1) SELECT * FROM (SELECT a FROM c UNION SELECT a FROM t2) d ORDER BY a",
       "1,2,3,4,5", 0},
      {"INSERT INTO t2 SELECT a + 10, b FROM (SELECT a, b FROM t1 UNION SELECT 0, 'z') d", "", 0},
      {"SELECT a, b FROM t2 WHERE a >= 10 OR a = 0 ORDER BY a", "10|z,11|x,13|y,15|x", 0},
  });
}

TEST_F(UnionDerived, AViewOverAChainAnswersItsRows) {
  for (const char* statement : {
           "CREATE VIEW vu AS SELECT a, b FROM t1 UNION SELECT a, b FROM t2",
           "CREATE VIEW vv AS SELECT a FROM vu WHERE b = 'x' UNION ALL SELECT 10",
           "CREATE VIEW vl AS SELECT a FROM t1 UNION SELECT a FROM t2 ORDER BY a DESC LIMIT 2",
           "CREATE VIEW vc (n, m) AS SELECT a, b FROM t1 UNION ALL SELECT a, b FROM t2",
           "CREATE VIEW vp AS (SELECT a FROM t1 ORDER BY a DESC LIMIT 1) UNION (SELECT a FROM t2 ORDER BY a LIMIT 1)",
       }) {
    ASSERT_EQ(RunStatement(client_, statement), 0u) << statement << ": " << mysql_error(client_);
  }
  CheckAnswers(client_, {
      {"SELECT * FROM vu ORDER BY a, b", "1|x,2|y,3|y,4|x,5|x", 0},
      {"SELECT b, COUNT(*) FROM vu GROUP BY b ORDER BY b", "x|3,y|2", 0},
      {"SELECT * FROM vv ORDER BY a", "1,4,5,10", 0},
      {"SELECT * FROM vl ORDER BY a", "4,5", 0},
      {"SELECT n FROM vc WHERE m = 'y' ORDER BY n", "2,3,3", 0},
      {"SELECT * FROM vp ORDER BY a", "2,5", 0},
      {"SELECT t2.a FROM t2 JOIN vu ON vu.a = t2.a AND vu.b = t2.b ORDER BY t2.a", "2,3,4", 0},
      {"SELECT a FROM t1 WHERE a IN (SELECT a FROM vu WHERE b = 'y') ORDER BY a", "3", 0},
      {"SELECT * FROM (SELECT a FROM vu UNION SELECT a FROM vv) d ORDER BY a", "1,2,3,4,5,10", 0},
      {"SELECT a FROM vu WHERE a < 3 UNION SELECT a FROM vl ORDER BY a", "1,2,4,5", 0},
  });
  EXPECT_EQ(ColumnNames("SELECT * FROM vu"), "a|b");
  EXPECT_EQ(ColumnNames("SELECT * FROM vc"), "n|m");
}

TEST_F(UnionDerived, WithInsideASubquery) {
  CheckAnswers(client_, {
      {"SELECT a FROM t1 WHERE a IN (WITH c AS (SELECT 3 x) SELECT x FROM c)", "3", 0},
      {"SELECT a FROM t1 WHERE a NOT IN (WITH c AS (SELECT a FROM t2) SELECT a FROM c) ORDER BY a", "1,5", 0},
      {"SELECT a FROM t1 WHERE EXISTS (WITH c AS (SELECT a FROM t2) SELECT 1 FROM c WHERE c.a = t1.a)", "3", 0},
      {"SELECT (WITH c AS (SELECT 7 x) SELECT x FROM c)", "7", 0},
      {"SELECT a, (WITH c AS (SELECT a FROM t2) SELECT COUNT(*) FROM c WHERE c.a < t1.a) FROM t1 ORDER BY a",
       "1|0,3|1,5|3", 0},
      {"SELECT * FROM (WITH c AS (SELECT 2 x) SELECT x FROM c) d", "2", 0},
      {"SELECT a FROM t1 WHERE a IN (WITH c AS (SELECT a FROM t2) SELECT a FROM c UNION SELECT 5) ORDER BY a", "3,5",
       0},
      {"SELECT a FROM t1 WHERE a IN (WITH RECURSIVE c (n) AS (SELECT 1 UNION ALL SELECT n + 2 FROM c WHERE n < 4) "
       "SELECT n FROM c) ORDER BY a",
       "1,3,5", 0},
      {"SELECT a FROM t1 WHERE a IN (WITH c AS (SELECT 3 x))", nullptr, 1064},
  });
}

// INSERT and REPLACE take the rows of a chain as of one query: its
// duplicates removed or kept, its ORDER BY and LIMIT applied, into the
// columns a list names, meeting a key as ON DUPLICATE KEY UPDATE or
// REPLACE says; a chain that reads the target reads it as it was.
TEST_F(UnionDerived, InsertAndReplaceTakeTheRowsOfAChain) {
  for (const char* statement :
       {"CREATE TABLE k (a INT PRIMARY KEY, b VARCHAR(4))", "CREATE TABLE n (a INT, b VARCHAR(4))"}) {
    ASSERT_EQ(RunStatement(client_, statement), 0u) << statement << ": " << mysql_error(client_);
  }
  CheckAnswers(client_, {
      {"INSERT INTO k SELECT a, b FROM t1 UNION SELECT a, b FROM t2", "", 0},
      {"SELECT * FROM k ORDER BY a", "1|x,2|y,3|y,4|x,5|x", 0},
      {"INSERT INTO n (b, a) SELECT b, a FROM t1 UNION ALL SELECT b, a FROM t2", "", 0},
      {"SELECT a, b FROM n ORDER BY a, b", "1|x,2|y,3|y,3|y,4|x,5|x", 0},
      {"INSERT INTO n SELECT a + 10, b FROM t1 UNION SELECT a + 10, b FROM t2 ORDER BY 1 DESC LIMIT 2", "", 0},
      {"SELECT a, b FROM n WHERE a > 10 ORDER BY a", "14|x,15|x", 0},
      {"INSERT INTO n SELECT a + 20, b FROM n WHERE a > 10 UNION SELECT 30, 'w'", "", 0},
      {"SELECT a, b FROM n WHERE a > 20 ORDER BY a", "30|w,34|x,35|x", 0},
      {"INSERT INTO k SELECT a, 'u' FROM t1 UNION SELECT 6, 'n' ON DUPLICATE KEY UPDATE b = VALUES(b)", "", 0},
      {"SELECT * FROM k ORDER BY a", "1|u,2|y,3|u,4|x,5|u,6|n", 0},
      {"REPLACE INTO k SELECT a, 'r' FROM t2 UNION SELECT 7, 'r'", "", 0},
      {"SELECT * FROM k ORDER BY a", "1|u,2|r,3|r,4|r,5|u,6|n,7|r", 0},
      {"INSERT IGNORE INTO k SELECT a, 'i' FROM t1 UNION SELECT 8, 'i'", "", 0},
      {"SELECT * FROM k ORDER BY a", "1|u,2|r,3|r,4|r,5|u,6|n,7|r,8|i", 0},
      // Refused: a row meeting the key, and a chain of the wrong width.
      {"INSERT INTO k SELECT 9, 'z' UNION SELECT a, b FROM t1", nullptr, 1062},
      {"SELECT COUNT(*) FROM k WHERE a = 9", "0", 0},
      {"INSERT INTO k (a) SELECT a, b FROM t1 UNION SELECT a, b FROM t2", nullptr, 1136},
      {"INSERT INTO k SELECT a FROM t1 UNION SELECT a FROM t2", nullptr, 1136},
  });
}

}  // namespace
}  // namespace trelun::e2e
