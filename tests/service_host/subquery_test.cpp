// Sub-queries and WITH through a stock client library against both
// services of a new instance: every case is a statement and the rows it
// answers (cells joined by '|', rows by ','), or the MySQL error number.
// Sub-queries are three-valued as MySQL has them: NULL rows, no rows,
// ALL and ANY over bounds, and correlated sub-queries run again for each
// outer row, also through an index of the inner table.
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>
#include <vector>

#include "tests/service_host/answer_cases.h"
#include "tests/service_host/connected_instance.h"

namespace trelun::e2e {
namespace {

using Case = AnswerCase;

class Subqueries : public ConnectedInstance {
 protected:
  void SetUp() override {
    ConnectedInstance::SetUp();
    if (HasFatalFailure()) return;
    for (const char* statement : {
             "ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M",
             "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M",
             "CREATE DATABASE q",
             "USE q",
             // Sets of values by group: a (1, 5, 3), b (1, NULL), c (1, 1), d (1, 2).
             "CREATE TABLE s (id INT PRIMARY KEY, g VARCHAR(4), c INT)",
             "INSERT INTO s VALUES (1, 'a', 1), (2, 'a', 5), (3, 'a', 3), (4, 'b', 1), (5, 'b', NULL),"
             " (6, 'c', 1), (7, 'c', 1), (8, 'd', 1), (9, 'd', 2)",
             "CREATE TABLE e (c INT)",
             "CREATE TABLE t (a INT PRIMARY KEY, b INT)",
             "INSERT INTO t VALUES (1, 2), (2, NULL), (3, 4)",
             "CREATE TABLE u (c INT)",
             "INSERT INTO u VALUES (5), (NULL), (2)",
             // The inner table of correlated sub-queries, read by its key on tid.
             "CREATE TABLE k (id INT PRIMARY KEY, tid INT, v INT)",
             "CREATE INDEX k_tid ON k (tid)",
             "INSERT INTO k VALUES (1, 1, 10), (2, 1, 20), (3, 3, 30), (4, NULL, 40)",
         }) {
      if (AddedBefore(statement)) continue;
      ASSERT_EQ(Run(statement), 0u) << statement << ": " << mysql_error(client_);
    }
  }

  unsigned Run(const char* statement) { return RunStatement(client_, statement); }

  std::string Answer(const char* statement, unsigned& error) { return AnswerText(client_, statement, error); }
  void Check(const std::vector<Case>& cases) { CheckAnswers(client_, cases); }
};

TEST_F(Subqueries, AnswerAsMySqlsNullRulesHaveThem) {
  Check({
      // ALL and ANY over (1, 5, 3): the bounds decide.
      {"SELECT 6 > ALL (SELECT c FROM s WHERE g = 'a')", "1", 0},
      {"SELECT 5 > ALL (SELECT c FROM s WHERE g = 'a')", "0", 0},
      {"SELECT 6 < ANY (SELECT c FROM s WHERE g = 'a')", "0", 0},
      {"SELECT 2 <= SOME (SELECT c FROM s WHERE g = 'a')", "1", 0},
      // Over (1, NULL): a NULL row leaves undecided what the other rows do not decide.
      {"SELECT 2 NOT IN (SELECT c FROM s WHERE g = 'b')", "NULL", 0},
      {"SELECT 1 NOT IN (SELECT c FROM s WHERE g = 'b')", "0", 0},
      {"SELECT 5 > ALL (SELECT c FROM s WHERE g = 'b')", "NULL", 0},
      {"SELECT 0 > ALL (SELECT c FROM s WHERE g = 'b')", "0", 0},
      {"SELECT 0 > ANY (SELECT c FROM s WHERE g = 'b')", "NULL", 0},
      {"SELECT 2 > ANY (SELECT c FROM s WHERE g = 'b')", "1", 0},
      // No rows: whatever the value, NULL included.
      {"SELECT 1 > ALL (SELECT c FROM e), 1 > ANY (SELECT c FROM e), 1 IN (SELECT c FROM e),"
       " 1 NOT IN (SELECT c FROM e), (SELECT c FROM e)",
       "1|0|0|1|NULL", 0},
      {"SELECT NULL IN (SELECT c FROM e), NULL NOT IN (SELECT c FROM e), NULL < ALL (SELECT c FROM e)", "0|1|1", 0},
      {"SELECT EXISTS (SELECT 1 FROM e), NOT EXISTS (SELECT 1 FROM e), EXISTS (SELECT c FROM u)", "0|1|1", 0},
      {"SELECT a, EXISTS (SELECT 1 FROM k WHERE k.tid = t.a) FROM t ORDER BY a", "1|1,2|0,3|1", 0},
      {"SELECT a FROM t WHERE EXISTS (SELECT 1 FROM e) OR NOT EXISTS (SELECT 1 FROM e WHERE c > t.a) ORDER BY a",
       "1,2,3", 0},
      // EXISTS is an operand like any other value, in every clause.
      {"SELECT EXISTS (SELECT 1) + 1, 1 + EXISTS (SELECT 1 FROM e), EXISTS (SELECT 1) * 10 - 1", "2|1|9", 0},
      {"SELECT ABS(EXISTS (SELECT 1)), EXISTS (SELECT 1) = 1, NOT EXISTS (SELECT 1) + 1", "1|1|0", 0},
      {"SELECT a, EXISTS (SELECT 1 FROM k WHERE k.tid = t.a) * 10 + a FROM t ORDER BY a", "1|11,2|2,3|13", 0},
      {"SELECT a FROM t WHERE EXISTS (SELECT 1 FROM k WHERE k.tid = t.a) + a = 4 ORDER BY a", "3", 0},
      // NOT binds more loosely than the comparison; in parentheses it is the operand.
      {"SELECT a FROM t WHERE NOT EXISTS (SELECT 1 FROM k WHERE k.tid = t.a) * 5 = a + 3 ORDER BY a", "1,2,3", 0},
      {"SELECT a FROM t WHERE (NOT EXISTS (SELECT 1 FROM k WHERE k.tid = t.a)) * 5 = a + 3 ORDER BY a", "2", 0},
      {"SELECT a FROM t WHERE 2 = a + EXISTS (SELECT 1 FROM k WHERE k.tid = t.a) ORDER BY a", "1,2", 0},
      {"SELECT a FROM t WHERE (a = 1) = 1 AND EXISTS (SELECT 1 FROM k WHERE k.tid = t.a)", "1", 0},
      {"SELECT a FROM t ORDER BY EXISTS (SELECT 1 FROM k WHERE k.tid = t.a) * 10 + a", "2,1,3", 0},
      // = ALL and <> ANY need both bounds.
      {"SELECT 1 = ALL (SELECT c FROM s WHERE g = 'c'), 1 = ALL (SELECT c FROM s WHERE g = 'd')", "1|0", 0},
      {"SELECT 1 <> ANY (SELECT c FROM s WHERE g = 'c'), 1 <> ANY (SELECT c FROM s WHERE g = 'b')", "0|NULL", 0},
      {"SELECT 2 <> ANY (SELECT c FROM s WHERE g = 'c'), 2 = ANY (SELECT c FROM s WHERE g = 'd')", "1|1", 0},
      // A NULL c among the NOT IN rows selects no row; without it the others come.
      {"SELECT a FROM t WHERE b NOT IN (SELECT c FROM u)", "", 0},
      {"SELECT a FROM t WHERE b NOT IN (SELECT c FROM u WHERE c IS NOT NULL) ORDER BY a", "3", 0},
      {"SELECT a FROM t WHERE b IN (SELECT c FROM u) ORDER BY a", "1", 0},
      {"SELECT a FROM t WHERE (a, b) IN (SELECT 1, 2 UNION SELECT 3, 4) ORDER BY a", "1,3", 0},
      // Scalars: one row, none, two; one column only.
      {"SELECT (SELECT c FROM s WHERE g = 'a' ORDER BY c LIMIT 1 OFFSET 1)", "3", 0},
      {"SELECT (SELECT c FROM s WHERE id = 99)", "NULL", 0},
      {"SELECT (SELECT c FROM s)", nullptr, 1242},
      {"SELECT a FROM t WHERE b = (SELECT c FROM u)", nullptr, 1242},
      {"SELECT (SELECT id, c FROM s WHERE id = 1)", nullptr, 1241},
      {"SELECT (SELECT MAX(c) + t.a FROM u) FROM t ORDER BY a", "6,7,8", 0},
      // Text rows against a number compare by value, not in text order.
      {"SELECT 10 > ALL (SELECT '10' UNION SELECT '9'), 11 > ALL (SELECT '10' UNION SELECT '9')", "0|1", 0},
      // Chains of blocks.
      {"SELECT 2 IN (SELECT 1 UNION SELECT 2), 3 IN (SELECT 1 UNION ALL SELECT 2)", "1|0", 0},
      {"SELECT 2 NOT IN (SELECT 1 UNION SELECT NULL)", "NULL", 0},
  });
}

// HAVING filters the finished groups: over aggregates in the list or not,
// grouped columns, aliases and expressions, under MySQL's NULL rules, and
// before DISTINCT, ORDER BY and LIMIT. Without GROUP BY an aggregate block
// is one group and a plain block's rows are filtered one by one. Groups of
// s: a (1, 5, 3), b (1, NULL), c (1, 1), d (1, 2).
TEST_F(Subqueries, HavingKeepsTheGroupsItAccepts) {
  Check({
      {"SELECT g, COUNT(*) FROM s GROUP BY g HAVING COUNT(*) > 2", "a|3", 0},
      {"SELECT g, SUM(c) FROM s GROUP BY g HAVING SUM(c) >= 3 ORDER BY g", "a|9,d|3", 0},
      {"SELECT g, COUNT(*) FROM s GROUP BY g HAVING g > 'b' ORDER BY g", "c|2,d|2", 0},
      {"SELECT g, SUM(c) AS total FROM s GROUP BY g HAVING total < 3 ORDER BY g", "b|1,c|2", 0},
      {"SELECT g, SUM(c) * 2 AS twice FROM s GROUP BY g HAVING twice > 5 ORDER BY g", "a|18,d|6", 0},
      // Aggregates the list does not show.
      {"SELECT g FROM s GROUP BY g HAVING MAX(c) = 2", "d", 0},
      {"SELECT g FROM s GROUP BY g HAVING COUNT(c) < COUNT(*)", "b", 0},
      {"SELECT g FROM s GROUP BY g HAVING AVG(c) = 3", "a", 0},
      {"SELECT g FROM s GROUP BY g HAVING SUM(c) + COUNT(*) = 5", "d", 0},
      {"SELECT g FROM s GROUP BY g HAVING MIN(c) = 1 AND NOT MAX(c) > 1 ORDER BY g", "b,c", 0},
      {"SELECT g FROM s GROUP BY g HAVING COUNT(*) = 3 OR SUM(c) BETWEEN 2 AND 2 ORDER BY g", "a,c", 0},
      // A NULL aggregate compares as unknown: the group goes.
      {"SELECT g, MAX(c) FROM s WHERE c IS NULL GROUP BY g HAVING MAX(c) > 0", "", 0},
      {"SELECT g, MAX(c) FROM s WHERE c IS NULL GROUP BY g HAVING MAX(c) IS NULL", "b|NULL", 0},
      // ORDER BY, LIMIT and DISTINCT act on the groups that are left.
      {"SELECT g, COUNT(*) n FROM s GROUP BY g HAVING n = 2 ORDER BY g DESC LIMIT 2", "d|2,c|2", 0},
      {"SELECT g, COUNT(*) n FROM s GROUP BY g HAVING n = 2 ORDER BY g LIMIT 1, 1", "c|2", 0},
      {"SELECT g FROM s GROUP BY g HAVING SUM(c) > 1 ORDER BY SUM(c) DESC", "a,d,c", 0},
      {"SELECT DISTINCT COUNT(*) FROM s GROUP BY g HAVING COUNT(*) < 3", "2", 0},
      // No GROUP BY: one group, kept or not, also over no rows.
      {"SELECT COUNT(*) FROM t HAVING COUNT(*) < 0", "", 0},
      {"SELECT COUNT(*), SUM(a) FROM t HAVING COUNT(*) = 3", "3|6", 0},
      {"SELECT COUNT(*) FROM e HAVING COUNT(*) = 0", "0", 0},
      {"SELECT MAX(c) FROM e HAVING MAX(c) > 0", "", 0},
      // No GROUP BY and no aggregate: each row, its alias readable; a
      // LIMIT counts the rows HAVING keeps.
      {"SELECT a x FROM t HAVING x > 1 ORDER BY x", "2,3", 0},
      {"SELECT a FROM t HAVING a > 1 LIMIT 1", "2", 0},
      {"SELECT DISTINCT g FROM s HAVING g < 'c' ORDER BY g", "a,b", 0},
      // Sub-queries in HAVING and HAVING in sub-queries and derived tables.
      {"SELECT g FROM s GROUP BY g HAVING COUNT(*) > (SELECT COUNT(*) FROM u) - 1", "a", 0},
      {"SELECT g FROM s GROUP BY g HAVING SUM(c) IN (SELECT c FROM u) ORDER BY g", "c", 0},
      {"SELECT g FROM s GROUP BY g HAVING SUM(c) > ALL (SELECT c FROM u WHERE c IS NOT NULL)", "a", 0},
      {"SELECT g FROM s GROUP BY g HAVING EXISTS (SELECT 1 FROM e)", "", 0},
      {"SELECT g FROM s GROUP BY g HAVING NOT EXISTS (SELECT c FROM u) OR COUNT(*) = 3", "a", 0},
      {"SELECT a FROM t GROUP BY a HAVING (SELECT COUNT(*) FROM k WHERE k.tid = t.a) > 0 ORDER BY a", "1,3", 0},
      {"SELECT a FROM t WHERE a IN (SELECT c FROM s GROUP BY c HAVING c > 1) ORDER BY a", "2,3", 0},
      {"SELECT a FROM t WHERE a = (SELECT COUNT(*) FROM s GROUP BY g HAVING SUM(c) = 9)", "3", 0},
      {"SELECT * FROM (SELECT g, COUNT(*) n FROM s GROUP BY g HAVING n > 2) d", "a|3", 0},
      // Set tests of sub-queries that read the group's own columns: each
      // group runs them with its values.
      {"SELECT a FROM t GROUP BY a HAVING EXISTS (SELECT 1 FROM k WHERE k.tid = t.a) ORDER BY a", "1,3", 0},
      {"SELECT a FROM t GROUP BY a HAVING NOT EXISTS (SELECT 1 FROM k WHERE k.tid = t.a)", "2", 0},
      {"SELECT g FROM s GROUP BY g HAVING MAX(c) IN (SELECT x.c FROM s x WHERE x.g = s.g AND x.id > 3) ORDER BY g",
       "b,c,d", 0},
      {"SELECT g FROM s GROUP BY g HAVING MIN(c) NOT IN"
       " (SELECT x.c FROM s x WHERE x.g = s.g AND (x.c > 1 OR x.c IS NULL)) ORDER BY g",
       "a,c,d", 0},
      {"SELECT g FROM s GROUP BY g HAVING MAX(c) >= ALL (SELECT x.c FROM s x WHERE x.g = s.g) ORDER BY g", "a,c,d", 0},
      {"SELECT g, COUNT(*) FROM s GROUP BY g"
       " HAVING COUNT(*) < ANY (SELECT COUNT(*) FROM s x WHERE x.g <> s.g GROUP BY x.g) ORDER BY g",
       "b|2,c|2,d|2", 0},
      {"SELECT a FROM t GROUP BY a"
       " HAVING a IN (SELECT tid FROM k WHERE k.v > 25 UNION SELECT a + 1 FROM t x WHERE x.a = t.a - 1) ORDER BY a",
       "2,3", 0},
  });
}

// COUNT(DISTINCT x, y) counts the distinct pairs without a NULL: over the
// block, per group, in HAVING and inside a sub-query. Groups of s: a (1, 5,
// 3), b (1, NULL), c (1, 1), d (1, 2).
TEST_F(Subqueries, CountDistinctTakesAListOfValues) {
  Check({
      {"SELECT COUNT(DISTINCT g, c) FROM s", "7", 0},
      {"SELECT COUNT(DISTINCT c, g), COUNT(DISTINCT c), COUNT(DISTINCT g) FROM s", "7|4|4", 0},
      {"SELECT g, COUNT(DISTINCT g, c) FROM s GROUP BY g ORDER BY g", "a|3,b|1,c|1,d|2", 0},
      {"SELECT g FROM s GROUP BY g HAVING COUNT(DISTINCT g, c) = COUNT(*) ORDER BY g", "a,d", 0},
      {"SELECT a FROM t WHERE a = (SELECT COUNT(DISTINCT g, c) FROM s WHERE c > 1)", "3", 0},
      {"SELECT COUNT(DISTINCT g, c, id) FROM s WHERE g = 'c'", "2", 0},
  });
}

// A scalar sub-query as a sort or grouping key, run once or per row.
TEST_F(Subqueries, SortAndGroupByThem) {
  Check({
      {"SELECT a FROM t ORDER BY (SELECT 1)", "1,2,3", 0},
      {"SELECT a FROM t ORDER BY (SELECT MAX(c) FROM u), a DESC", "3,2,1", 0},
      {"SELECT a FROM t ORDER BY (SELECT COUNT(*) FROM k WHERE k.tid = t.a) DESC, a", "1,3,2", 0},
      {"SELECT a FROM t ORDER BY (SELECT c FROM u)", nullptr, 1242},
      {"SELECT COUNT(*) FROM t GROUP BY (SELECT 1)", "3", 0},
      {"SELECT (SELECT COUNT(*) FROM k WHERE k.tid = t.a) n, COUNT(*) FROM t"
       " GROUP BY (SELECT COUNT(*) FROM k WHERE k.tid = t.a) ORDER BY n",
       "0|1,1|1,2|1", 0},
      // An expression over the alias of a sub-query item: the sub-query
      // is the item's, run for each row.
      {"SELECT a, (SELECT SUM(v) FROM k WHERE k.tid = t.a) s FROM t ORDER BY s IS NULL, s DESC, a",
       "1|30,3|30,2|NULL",
       0},
      {"SELECT a, (SELECT SUM(v) FROM k WHERE k.tid = t.a) s FROM t ORDER BY s DESC, a", "1|30,3|30,2|NULL", 0},
      {"SELECT a, (SELECT COUNT(*) FROM k WHERE k.tid = t.a) n FROM t ORDER BY -n, a", "1|2,3|1,2|0", 0},
      {"SELECT a, (SELECT 5) f FROM t ORDER BY f + a DESC", "3|5,2|5,1|5", 0},
      {"SELECT a, EXISTS (SELECT 1 FROM k WHERE k.tid = t.a) e FROM t ORDER BY NOT e, a DESC", "3|1,1|1,2|0", 0},
      {"SELECT a, (SELECT MAX(v) FROM k WHERE k.tid = t.a) m FROM t HAVING m > 25 OR m IS NULL ORDER BY m IS NULL, a",
       "3|30,2|NULL", 0},
  });
}

TEST_F(Subqueries, CorrelatedOnesRunForEachOuterRow) {
  Check({
      // The inner table is read through its key on tid.
      {"SELECT a, (SELECT COUNT(*) FROM k WHERE k.tid = t.a) FROM t ORDER BY a", "1|2,2|0,3|1", 0},
      {"SELECT a, (SELECT SUM(v) FROM k WHERE k.tid = t.a) FROM t ORDER BY a", "1|30,2|NULL,3|30", 0},
      {"SELECT a FROM t WHERE EXISTS (SELECT 1 FROM k WHERE k.tid = t.a) ORDER BY a", "1,3", 0},
      {"SELECT a FROM t WHERE NOT EXISTS (SELECT 1 FROM k WHERE k.tid = t.a) ORDER BY a", "2", 0},
      {"SELECT a FROM t WHERE a IN (SELECT tid FROM k WHERE k.v > t.a * 10) ORDER BY a", "1", 0},
      {"SELECT a FROM t WHERE 15 < ALL (SELECT v FROM k WHERE k.tid = t.a) ORDER BY a", "2,3", 0},
      // The outer row's other table is reached after the inner one.
      {"SELECT t.a, k.v FROM t JOIN k ON k.tid = t.a WHERE k.v = (SELECT MAX(v) FROM k x WHERE x.tid = t.a)"
       " ORDER BY t.a",
       "1|20,3|30", 0},
      // Two levels: the innermost reads the outermost row.
      {"SELECT a FROM t WHERE EXISTS (SELECT 1 FROM k WHERE k.tid = t.a AND EXISTS"
       " (SELECT 1 FROM s WHERE s.c = t.a AND s.g = 'a')) ORDER BY a",
       "1,3", 0},
      {"SELECT * FROM (SELECT a, (SELECT COUNT(*) FROM k WHERE k.tid = t.a) n FROM t) d WHERE n > 0 ORDER BY a",
       "1|2,3|1", 0},
      {"SELECT a FROM t WHERE a = (SELECT MAX(a) FROM t)", "3", 0},
      // An aggregate over no inner row still reads the outer row's columns
      // beside it; the inner table's own columns are NULL.
      {"SELECT a, (SELECT COUNT(*) + t.a FROM e) FROM t ORDER BY a", "1|1,2|2,3|3", 0},
      {"SELECT a, (SELECT COALESCE(MAX(v), -t.a) FROM k WHERE k.tid = t.a) FROM t ORDER BY a", "1|20,2|-2,3|30", 0},
      {"SELECT a FROM t WHERE (SELECT COUNT(*) + t.a FROM k WHERE k.tid = t.a AND k.v > 100) = 2", "2", 0},
      {"SELECT a, (SELECT COUNT(*) FROM e HAVING COUNT(*) + t.a > 1) FROM t ORDER BY a", "1|NULL,2|0,3|0", 0},
      {"SELECT a, (SELECT COUNT(*) + k.v FROM k WHERE k.tid = t.a AND k.v > 100) FROM t ORDER BY a",
       "1|NULL,2|NULL,3|NULL", 0},
  });
}

// A qualifier names a table of a block still open around it: another
// sub-query of the statement that reads the same table by the same name
// (an operand before it, a UNION branch) is closed and out of reach.
TEST_F(Subqueries, QualifiersNameTheEnclosingBlocksTablesNotAClosedOnesOfTheSameName) {
  Check({
      {"SELECT a FROM t WHERE a IN (SELECT v FROM k UNION SELECT a FROM t WHERE b = 4)"
       " OR 2 = (SELECT COUNT(*) FROM k WHERE k.tid = t.a) ORDER BY a",
       "1,3", 0},
      {"SELECT a FROM t WHERE a IN (SELECT a FROM t WHERE b = 4) AND 1 = (SELECT COUNT(*) FROM k WHERE k.tid = t.a)",
       "3", 0},
      {"SELECT a, a IN (SELECT a FROM t WHERE b IS NULL), (SELECT COUNT(*) FROM k WHERE k.tid = t.a) FROM t"
       " ORDER BY a",
       "1|0|2,2|1|0,3|0|1", 0},
      {"SELECT a FROM t WHERE EXISTS (SELECT 1 FROM t WHERE t.b = 4) AND EXISTS (SELECT 1 FROM k WHERE k.tid = t.a)"
       " ORDER BY a",
       "1,3", 0},
      // Inside a sub-query its own table still hides the outer one.
      {"SELECT a FROM t WHERE a IN (SELECT t.a + 1 FROM t WHERE t.b IS NOT NULL) ORDER BY a", "2", 0},
  });
}

// Each run of a correlated sub-query reads its tables afresh: hundreds of
// outer rows run it hundreds of times in one statement (the readers of
// each run used to pile up until the 64th run failed).
TEST_F(Subqueries, CorrelatedOnesRunForHundredsOfOuterRows) {
  ASSERT_EQ(Run("CREATE TABLE many (id INT PRIMARY KEY, tid INT)"), 0u);
  std::string insert = "INSERT INTO many VALUES ";
  for (int id = 1; id <= 300; ++id) {
    insert += (id > 1 ? ",(" : "(") + std::to_string(id) + "," + std::to_string(id % 4) + ")";
  }
  ASSERT_EQ(Run(insert.c_str()), 0u) << mysql_error(client_);
  // tid 1 and 3 have partners in k (by key and by scan), 0 and 2 none.
  Check({
      {"SELECT COUNT(*) FROM many WHERE EXISTS (SELECT 1 FROM k WHERE k.tid = many.tid)", "150", 0},
      {"SELECT COUNT(*) FROM many WHERE NOT EXISTS (SELECT 1 FROM k IGNORE INDEX (k_tid) WHERE k.tid = many.tid)",
       "150", 0},
      {"SELECT SUM((SELECT COUNT(*) FROM k WHERE k.tid = many.tid)) FROM many", "225", 0},
      {"SELECT COUNT(*) FROM many WHERE tid IN (SELECT tid FROM k WHERE k.v > many.tid * 10)", "75", 0},
      // The outer row's value bounds the inner table's key: read by k_tid.
      {"SELECT COUNT(*) FROM many WHERE (SELECT MAX(v) FROM k WHERE k.tid = many.tid + 0) = 20", "75", 0},
      {"SELECT COUNT(*) FROM many WHERE EXISTS (SELECT 1 FROM k WHERE k.tid > many.tid AND k.v >= 30)", "225", 0},
      {"UPDATE many SET tid = (SELECT MAX(v) FROM k WHERE k.tid = many.tid)", "", 0},
      {"SELECT COUNT(*), SUM(tid) FROM many", "300|3750", 0},
  });
}

// A SELECT keeps a correlated sub-query's answers by the outer values it
// read: rows with values met before take the kept answer. Only the same
// values: text a case-blind collation calls equal is run again; and never
// a sub-query whose answer may change from run to run (RAND, a variable
// the statement assigns).
TEST_F(Subqueries, CorrelatedOnesKeepAnswersOnlyWhereTheOuterValuesDecideThem) {
  std::string insert = "INSERT INTO rep VALUES ";
  for (int id = 1; id <= 200; ++id) {
    insert += (id > 1 ? ",(" : "(") + std::to_string(id) + "," + std::to_string(id % 4) + ",'" +
              (id % 2 == 0 ? "a" : "A") + "')";
  }
  for (const std::string& statement : {std::string("CREATE TABLE rep (id INT PRIMARY KEY, tid INT, v VARCHAR(4))"),
                                       insert, std::string("CREATE TABLE one (x INT)"),
                                       std::string("INSERT INTO one VALUES (1)"), std::string("SET @n = 0")}) {
    ASSERT_EQ(Run(statement.c_str()), 0u) << statement << ": " << mysql_error(client_);
  }
  Check({
      {"SELECT SUM((SELECT COUNT(*) FROM k WHERE k.tid = rep.tid)) FROM rep", "150", 0},
      {"SELECT COUNT(*) FROM rep WHERE EXISTS (SELECT 1 FROM k WHERE k.tid = rep.tid AND k.v > 10)", "100", 0},
      {"SELECT BINARY v, COUNT(*) FROM rep WHERE BINARY (SELECT CONCAT(rep.v, COUNT(*)) FROM e) = CONCAT(v, '0')"
       " GROUP BY BINARY v ORDER BY BINARY v",
       "A|100,a|100", 0},
      {"SELECT COUNT(DISTINCT (SELECT RAND() + rep.tid FROM one)) FROM rep", "200", 0},
      {"SELECT COUNT(DISTINCT n) FROM (SELECT (SELECT rep.tid * 1000 + @n FROM one) n, @n := @n + 1 w FROM rep) d",
       "200", 0},
  });
}

// An outer value longer than the first part of the statement's check
// space (32 KB), and one of megabytes, is preloaded for the sub-query like
// any other: a value above 32 KB answered 1037.
TEST_F(Subqueries, CorrelatedOnesTakeOuterValuesOfAnyLength) {
  for (const char* statement : {
           "CREATE TABLE big (id INT PRIMARY KEY, v LONGTEXT)",
           "CREATE TABLE other (id INT PRIMARY KEY, v LONGTEXT)",
           "INSERT INTO big VALUES (1, REPEAT('a', 40000)), (2, REPEAT('b', 100)), (3, REPEAT('c', 3000000)),"
           " (4, REPEAT('d', 32765))",
           "INSERT INTO other VALUES (1, REPEAT('a', 40000)), (2, 'x'), (3, REPEAT('c', 3000000)),"
           " (4, REPEAT('d', 32765)), (5, REPEAT('a', 39999))",
       }) {
    ASSERT_EQ(Run(statement), 0u) << statement << ": " << mysql_error(client_);
  }
  Check({
      {"SELECT b.id, (SELECT COUNT(*) FROM other o WHERE o.v = b.v) FROM big b ORDER BY b.id", "1|1,2|0,3|1,4|1", 0},
      {"SELECT id FROM big b WHERE EXISTS (SELECT 1 FROM other o WHERE o.v = b.v) ORDER BY id", "1,3,4", 0},
      {"SELECT b.id, (SELECT MAX(o.id) FROM other o WHERE LENGTH(o.v) < LENGTH(b.v)) FROM big b ORDER BY b.id",
       "1|5,2|2,3|5,4|2", 0},
  });
}

TEST_F(Subqueries, WriteStatementsReadThem) {
  Check({
      {"CREATE TABLE w (id INT PRIMARY KEY, n INT)", "", 0},
      {"INSERT INTO w VALUES (1, 0), (2, 0), (3, 0), (4, 0)", "", 0},
      {"DELETE FROM w WHERE id IN (SELECT tid FROM k)", "", 0},
      {"SELECT id FROM w ORDER BY id", "2,4", 0},
      {"UPDATE w SET n = (SELECT COUNT(*) FROM s WHERE s.c < w.id)", "", 0},
      {"SELECT id, n FROM w ORDER BY id", "2|5,4|7", 0},
      {"UPDATE w SET n = -1 WHERE NOT EXISTS (SELECT 1 FROM s WHERE s.c = w.id)", "", 0},
      {"SELECT id, n FROM w ORDER BY id", "2|5,4|-1", 0},
      {"INSERT INTO w VALUES (5, (SELECT MAX(v) FROM k))", "", 0},
      {"INSERT INTO w VALUES (6, (SELECT v FROM k))", nullptr, 1242},
      {"SELECT id, n FROM w ORDER BY id", "2|5,4|-1,5|40", 0},
  });
}

TEST_F(Subqueries, WithEntriesAndRecursion) {
  Check({
      {"WITH c AS (SELECT a FROM t) SELECT * FROM c ORDER BY a", "1,2,3", 0},
      {"WITH c AS (SELECT a, b FROM t WHERE a > 1), d AS (SELECT a FROM c WHERE b IS NULL) SELECT * FROM d", "2", 0},
      {"WITH c AS (SELECT a FROM t) SELECT x.a, y.a FROM c x JOIN c y ON x.a = y.a + 1 ORDER BY x.a", "2|1,3|2", 0},
      {"WITH c AS (SELECT a FROM t) SELECT a FROM t WHERE a IN (SELECT a FROM c WHERE a > 1) ORDER BY a", "2,3", 0},
      {"WITH c AS (SELECT a FROM t WHERE a > 10) SELECT COUNT(*) FROM c", "0", 0},
      {"WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 10) SELECT * FROM c",
       "1,2,3,4,5,6,7,8,9,10", 0},
      {"WITH RECURSIVE c AS (SELECT 1 AS n UNION ALL SELECT n + 1 FROM c WHERE n < 10) SELECT COUNT(*), SUM(n) FROM c",
       "10|55", 0},
      // Two recursive blocks, each on the last run's rows.
      {"WITH RECURSIVE c AS (SELECT 1 AS n UNION ALL SELECT n + 1 FROM c WHERE n < 10 AND n % 2 = 1"
       " UNION ALL SELECT n + 1 FROM c WHERE n < 10 AND n % 2 = 0) SELECT n FROM c ORDER BY n",
       "1,2,3,4,5,6,7,8,9,10", 0},
      // Under UNION a row already there ends the recursion.
      {"WITH RECURSIVE c AS (SELECT 1 AS n UNION SELECT n % 3 + 1 FROM c) SELECT n FROM c ORDER BY n", "1,2,3", 0},
      {"WITH RECURSIVE c AS (SELECT 1 AS n UNION ALL SELECT n + 1 FROM c) SELECT COUNT(*) FROM c", nullptr, 3636},
      // Each run reads tables afresh: hundreds of runs, by scan and by key.
      {"WITH RECURSIVE c (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c JOIN t ON t.b = 2 WHERE n < 300)"
       " SELECT COUNT(*), MAX(n) FROM c",
       "300|300", 0},
      {"WITH RECURSIVE c (n, s) AS (SELECT 1, 1 UNION ALL SELECT n + 1, k.tid FROM c JOIN k ON k.id = c.s"
       " WHERE n < 999) SELECT COUNT(*), SUM(s) FROM c",
       "999|999", 0},
  });
}

// cte_max_recursion_depth bounds the runs of a recursive part in the
// session that sets it: a run past it fails with 3636 before it starts.
TEST_F(Subqueries, TheSessionsRecursionDepthBoundsWithRecursive) {
  const char* five = "WITH RECURSIVE c (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 5) SELECT COUNT(*) FROM c";
  const char* six = "WITH RECURSIVE c (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 6) SELECT COUNT(*) FROM c";
  const char* many =
      "WITH RECURSIVE c (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 1500) SELECT COUNT(*) FROM c";
  Check({
      {"SELECT @@cte_max_recursion_depth, @@global.cte_max_recursion_depth", "1000|1000", 0},
      {many, nullptr, 3636},
      {"SET cte_max_recursion_depth = 5", "", 0},
      {"SELECT @@session.cte_max_recursion_depth", "5", 0},
      // Four runs add 2 to 5, the fifth adds nothing: within the bound.
      {five, "5", 0},
      // The fifth adds 6, so a sixth run is needed.
      {six, nullptr, 3636},
      {"SET cte_max_recursion_depth = 0", "", 0},
      {"WITH RECURSIVE c (n) AS (SELECT 1 UNION ALL SELECT n FROM c WHERE n > 1) SELECT COUNT(*) FROM c", nullptr, 3636},
      {"SET cte_max_recursion_depth = 2000", "", 0},
      {many, "1500", 0},
      {"SET cte_max_recursion_depth = 'deep'", nullptr, 1232},
      {"SET cte_max_recursion_depth = DEFAULT", "", 0},
      {"SELECT @@cte_max_recursion_depth", "1000", 0},
  });
}

}  // namespace
}  // namespace trelun::e2e
