// MIN and MAX read from one end of an index, and ORDER BY (with and
// without LIMIT) served by reading an index forward or backward: every
// answer as the MariaDB reference gives it for the same rows (InnoDB,
// recorded), and as the same query gives when it reads the whole table
// (IGNORE INDEX). The rows hold NULLs in both indexed columns and the
// smallest INT beside them, which integer keys store in the same bytes.
// Under transactions the index's answer is the snapshot's: a larger key
// another session has not committed, a largest key deleted or changed
// after the snapshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

class IndexOrderAnswers : public ClientStatements {
 protected:
  // t (id, k, a, b, s): k unique but NULL in every tenth row and the
  // smallest INT in row 1; KEY ab (a, b) with b NULL in some rows and in
  // every row of a = 7.
  void MakeRows() {
    ASSERT_EQ(Run("CREATE TABLE t (id INT PRIMARY KEY, k INT, a INT, b INT, s VARCHAR(20), KEY k (k), "
                  "KEY ab (a, b))")
                  .error,
              0u);
    std::string insert = "INSERT INTO t VALUES ";
    for (int i = 1; i <= 2000; ++i) {
      const std::string k = i == 1 ? "-2147483648" : i % 10 == 0 ? "NULL" : std::to_string(i * 7919 % 10007);
      const std::string b = i % 50 == 7 || i % 13 == 0 ? "NULL" : std::to_string(i * 31 % 97);
      insert += (i > 1 ? "," : "") + ("(" + std::to_string(i) + "," + k + "," + std::to_string(i % 50) + "," + b +
                                      ",'s" + std::to_string(i % 37) + "')");
    }
    const ClientReply reply = Run(insert);
    ASSERT_EQ(reply.error, 0u) << reply.message;
  }

  // The query with IGNORE INDEX on its table: the whole table read and sorted.
  static std::string FullScan(std::string query) {
    const size_t from = query.find(" FROM t");
    return query.insert(from + 7, " IGNORE INDEX (PRIMARY, k, ab)");
  }
};

struct Expected {
  const char* query;
  const char* answer;  // as MariaDB 10.11 (InnoDB) answers it for these rows
};

constexpr Expected kAnswers[] = {
      {"SELECT MAX(id) FROM t", "2000"},
      {"SELECT MIN(id) FROM t", "1"},
      {"SELECT MIN(k) FROM t", "-2147483648"},
      {"SELECT MAX(k) FROM t", "9997"},
      {"SELECT MIN(k) FROM t WHERE k > 5", "8"},
      {"SELECT MAX(k) FROM t WHERE k < 500", "499"},
      {"SELECT MIN(k) FROM t WHERE k BETWEEN 10 AND 200", "18"},
      {"SELECT MAX(b) FROM t WHERE a = 3", "93"},
      {"SELECT MIN(b) FROM t WHERE a = 3", "15"},
      {"SELECT MAX(b) FROM t WHERE a = 3 AND b < 20", "19"},
      {"SELECT MIN(b) FROM t WHERE a = 3 AND b >= 40", "41"},
      {"SELECT MIN(b) FROM t WHERE a = 999", "NULL"},
      {"SELECT MAX(b) FROM t WHERE a = 7", "NULL"},
      {"SELECT MIN(b), MIN(b) FROM t WHERE a = 12", "3|3"},
      {"SELECT MAX(k) FROM t WHERE k < -5", "-2147483648"},
      {"SELECT MAX(id) FROM t WHERE k > 10000", "NULL"},
      {"SELECT MIN(k) FROM t WHERE s = 's3'", "66"},
      {"SELECT MAX(b) FROM t WHERE a = 3 AND s = 's5'", "87"},
      {"SELECT MIN(id), MAX(id) FROM t", "1|2000"},
      // MIN and MAX together (the range read from both ends), and inside
      // expressions of constants.
      {"SELECT MIN(k), MAX(k) FROM t", "-2147483648|9997"},
      {"SELECT MAX(id) + 1 FROM t", "2001"},
      {"SELECT MAX(k) - MIN(k) FROM t WHERE k BETWEEN 10 AND 200", "164"},
      {"SELECT IFNULL(MAX(b), -1), MIN(b) FROM t WHERE a = 7", "-1|NULL"},
      {"SELECT MIN(b), MAX(b), 5 FROM t WHERE a = 3", "15|93|5"},
      {"SELECT COALESCE(MIN(k), 0) * 2 FROM t WHERE k > 5", "16"},
      {"SELECT MIN(b), MAX(b) FROM t WHERE a = 3 AND s = 's5'", "87|87"},
      {"SELECT MAX(k), MIN(k) FROM t WHERE k < -5", "-2147483648|-2147483648"},
      {"SELECT MIN(id), MAX(id) FROM t WHERE id > 5000", "NULL|NULL"},
      {"SELECT MAX(b) + MIN(b) FROM t WHERE a = 12", "84"},
      {"SELECT CONCAT(MIN(k), '-', MAX(k)) FROM t WHERE k < 40", "-2147483648-38"},
      {"SELECT MIN(k), MAX(k), MIN(k) FROM t WHERE s = 's3'", "66|9708|66"},
      {"SELECT MAX(k) DIV 2, -MIN(k) FROM t WHERE k BETWEEN 1000 AND 2000", "1000|-1000"},
      {"SELECT ABS(MAX(k)) FROM t WHERE k > 20000", "NULL"},
      // An IN list on the key's first column: each member's range read
      // from its end.
      {"SELECT MAX(b) FROM t WHERE a IN (3, 5)", "95"},
      {"SELECT MIN(b), MAX(b) FROM t WHERE a IN (3, 7, 49)", "0|95"},
      {"SELECT MIN(b) FROM t WHERE a IN (3, 5) AND b > 50", "52"},
      {"SELECT MAX(b) FROM t WHERE a IN (7, 999)", "NULL"},
      {"SELECT MAX(b) + 1 FROM t WHERE a IN (12, 3) AND b < 40", "40"},
      {"SELECT MAX(id) FROM t WHERE id IN (5, 1500, 3)", "1500"},
      {"SELECT MIN(k), MAX(k) FROM t WHERE k IN (38, 8, 9997, 19, 5)", "8|9997"},
      {"SELECT MAX(b) FROM t WHERE a IN (3, 5) AND s = 's5'", "87"},
      {"SELECT id, k FROM t ORDER BY id DESC LIMIT 5", "2000|NULL;1999|9014;1998|1095;1997|3183;1996|5271"},
      {"SELECT id, k FROM t ORDER BY id LIMIT 3", "1|-2147483648;2|5831;3|3743"},
      {"SELECT id, k FROM t ORDER BY k DESC LIMIT 5", "393|9997;1433|9996;786|9987;1826|9986;139|9978"},
      {"SELECT id, k FROM t ORDER BY k DESC LIMIT 3, 4", "1826|9986;139|9978;1179|9977;532|9968"},
      {"SELECT k FROM t ORDER BY k LIMIT 5", "NULL;NULL;NULL;NULL;NULL"},
      {"SELECT id, k FROM t WHERE k < 40 ORDER BY k DESC", "508|38;1548|37;901|28;1941|27;254|19;1294|18;647|9;1687|8;1|-2147483648"},
      {"SELECT id, k FROM t WHERE k > 9990 ORDER BY k", "1433|9996;393|9997"},
      {"SELECT a, b FROM t ORDER BY a, b LIMIT 7", "0|NULL;0|NULL;0|NULL;0|17;0|21;0|23;0|25"},
      {"SELECT a, b FROM t ORDER BY a DESC, b DESC LIMIT 7", "49|95;49|93;49|91;49|89;49|87;49|85;49|83"},
      {"SELECT a, b FROM t WHERE a = 3 ORDER BY a, b LIMIT 4", "3|NULL;3|NULL;3|NULL;3|15"},
      {"SELECT a, b FROM t WHERE a = 3 ORDER BY a DESC, b DESC LIMIT 4", "3|93;3|91;3|89;3|87"},
      {"SELECT id, k FROM t WHERE k IN (30, 10, 20, 7919) ORDER BY k DESC", ""},
      {"SELECT id FROM t WHERE id BETWEEN 100 AND 110 ORDER BY id DESC", "110;109;108;107;106;105;104;103;102;101;100"},
      {"SELECT a, b FROM t ORDER BY a, b DESC LIMIT 3", "0|95;0|93;0|91"},
      {"SELECT id, k FROM t WHERE k IN (38, 8, 9997, 19, 5) ORDER BY k DESC", "393|9997;508|38;254|19;1687|8"},
      // ORDER BY the key column after one an equality binds.
      {"SELECT b FROM t WHERE a = 3 ORDER BY b DESC LIMIT 5", "93;91;89;87;85"},
      {"SELECT b FROM t WHERE a = 3 ORDER BY b LIMIT 5", "NULL;NULL;NULL;15;17"},
      {"SELECT b FROM t WHERE a = 7 ORDER BY b DESC LIMIT 3", "NULL;NULL;NULL"},
      {"SELECT b FROM t WHERE a = 12 AND b > 40 ORDER BY b LIMIT 4", "41;45;47;49"},
      {"SELECT b FROM t WHERE a = 12 AND b < 60 ORDER BY b DESC LIMIT 4", "59;57;55;53"},
      {"SELECT k FROM t ORDER BY k LIMIT 198, 4", "NULL;NULL;-2147483648;8"},
      {"SELECT k FROM t ORDER BY k DESC LIMIT 1797, 5", "9;8;-2147483648;NULL;NULL"},
      {"SELECT id FROM t ORDER BY id DESC LIMIT 1995, 10", "5;4;3;2;1"},
};

TEST_F(IndexOrderAnswers, AsTheReferenceAndAsAWholeTableReadGiveThem) {
  MakeRows();
  if (HasFatalFailure()) return;
  for (const Expected& c : kAnswers) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(Answer(Run(c.query)), c.answer);
    EXPECT_EQ(Answer(Run(FullScan(c.query))), c.answer);
  }
  // A sub-query's MIN or MAX bound by the outer row's key: the end of the
  // range read again for every outer row.
  const Expected correlated[] = {
      {"SELECT a, (SELECT MAX(b) FROM t t2 WHERE t2.a = t1.a) m FROM t t1 WHERE t1.id < 8 ORDER BY a",
       "1|96;2|95;3|93;4|96;5|95;6|89;7|NULL"},
      {"SELECT a, (SELECT MIN(b) FROM t t2 WHERE t2.a = t1.a AND t2.b > 50) m FROM t t1 WHERE t1.id BETWEEN 40 AND 47 "
       "ORDER BY a",
       "40|52;41|51;42|60;43|52;44|51;45|56;46|52;47|51"},
      {"SELECT id, (SELECT MAX(id) FROM t t2 WHERE t2.k < t1.k) m FROM t t1 WHERE t1.id < 6 ORDER BY id",
       "1|NULL;2|1998;3|1998;4|1998;5|1999"},
  };
  for (const Expected& c : correlated) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(Answer(Run(c.query)), c.answer);
  }
  // A whole table in descending key order, no LIMIT.
  EXPECT_EQ(Answer(Run("SELECT id FROM t ORDER BY id DESC")), Answer(Run(FullScan("SELECT id FROM t ORDER BY id DESC"))));
}

// EXPLAIN as MySQL 5.7 prints it: a MIN or MAX the index answers names no
// table, and says so when its range holds no row; COUNT(*) of the whole
// table reads an index whole; an ORDER BY ... LIMIT the index serves reads it as type index
// with the LIMIT's rows; without a LIMIT a nullable INT key does not serve
// ORDER BY (its NULLs and smallest values share keys, so the whole sort is
// needed) and the table is read and sorted ("Using filesort").
TEST_F(IndexOrderAnswers, ExplainShowsWhatTheIndexAnswers) {
  MakeRows();
  if (HasFatalFailure()) return;
  const Expected cases[] = {
      {"EXPLAIN SELECT MAX(id) FROM t", "1|SIMPLE|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|Select tables optimized away"},
      {"EXPLAIN SELECT MIN(k) FROM t WHERE k > 5",
       "1|SIMPLE|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|Select tables optimized away"},
      {"EXPLAIN SELECT MAX(b) FROM t WHERE a = 3",
       "1|SIMPLE|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|Select tables optimized away"},
      {"EXPLAIN SELECT MIN(b), MAX(b) FROM t WHERE a = 3",
       "1|SIMPLE|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|Select tables optimized away"},
      {"EXPLAIN SELECT IFNULL(MAX(id), 0) + 1 FROM t",
       "1|SIMPLE|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|Select tables optimized away"},
      // A range that holds no row; one whose rows hold only NULLs still
      // reads a row.
      {"EXPLAIN SELECT MIN(id) FROM t WHERE id > 5000",
       "1|SIMPLE|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|No matching min/max row"},
      {"EXPLAIN SELECT IFNULL(MAX(id), 0) + 1 FROM t WHERE id > 5000",
       "1|SIMPLE|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|No matching min/max row"},
      {"EXPLAIN SELECT MIN(b), MAX(b) FROM t WHERE a = 999",
       "1|SIMPLE|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|No matching min/max row"},
      {"EXPLAIN SELECT MAX(b) FROM t WHERE a = 7",
       "1|SIMPLE|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|Select tables optimized away"},
      // COUNT(*) of the whole table counts an index's keys.
      {"EXPLAIN SELECT COUNT(*) FROM t", "1|SIMPLE|t|NULL|index|NULL|k|5|NULL|2000|100.00|Using index"},
      {"EXPLAIN SELECT id FROM t ORDER BY id DESC LIMIT 10", "1|SIMPLE|t|NULL|index|PRIMARY|PRIMARY|4|NULL|10|100.00|NULL"},
      {"EXPLAIN SELECT a, b FROM t ORDER BY a, b LIMIT 10", "1|SIMPLE|t|NULL|index|ab|ab|10|NULL|10|100.00|NULL"},
      {"EXPLAIN SELECT id FROM t ORDER BY k LIMIT 10", "1|SIMPLE|t|NULL|index|k|k|5|NULL|10|100.00|NULL"},
      // Without a LIMIT the NULLs among the smallest values need the whole sort.
      {"EXPLAIN SELECT id FROM t ORDER BY k", "1|SIMPLE|t|NULL|ALL|NULL|NULL|NULL|NULL|2000|100.00|Using filesort"},
      // The rows a block sorts, as MySQL names them; an equality before
      // the ORDER BY's key column leaves the index's order.
      {"EXPLAIN SELECT s FROM t ORDER BY s LIMIT 5",
       "1|SIMPLE|t|NULL|ALL|NULL|NULL|NULL|NULL|2000|100.00|Using filesort"},
      {"EXPLAIN SELECT id FROM t WHERE a IN (3, 4) ORDER BY b",
       "1|SIMPLE|t|NULL|range|ab|ab|5|NULL|80|100.00|Using where; Using filesort"},
      {"EXPLAIN SELECT id FROM t WHERE a = 3 ORDER BY b DESC LIMIT 3",
       "1|SIMPLE|t|NULL|ref|ab|ab|5|const|40|100.00|NULL"},
      {"EXPLAIN SELECT id FROM t WHERE id = 5 ORDER BY k", "1|SIMPLE|t|NULL|const|PRIMARY|PRIMARY|4|const|1|100.00|NULL"},
      {"EXPLAIN SELECT a, b FROM u ORDER BY a, b LIMIT 10", "1|SIMPLE|u|NULL|index|ab|ab|8|NULL|10|100.00|NULL"},
      {"EXPLAIN SELECT a, b FROM u ORDER BY a DESC, b DESC LIMIT 10",
       "1|SIMPLE|u|NULL|index|ab|ab|8|NULL|10|100.00|NULL"},
  };
  // Key columns that take no NULL: their keys are in the columns' order.
  ASSERT_EQ(Run("CREATE TABLE u (id INT PRIMARY KEY, a INT NOT NULL, b INT NOT NULL, KEY ab (a, b))").error, 0u);
  ASSERT_EQ(Run("INSERT INTO u SELECT id, a, id % 97 FROM t").error, 0u);
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(Answer(Run(c.query)), c.answer);
  }
  for (const char* query : {"SELECT a, b, id FROM u ORDER BY a, b LIMIT 30", "SELECT a, b FROM u ORDER BY a DESC, b DESC LIMIT 7",
                            "SELECT id FROM u WHERE a = 3 ORDER BY a, b"}) {
    SCOPED_TRACE(query);
    std::string whole(query);
    whole.insert(whole.find(" FROM u") + 7, " IGNORE INDEX (ab)");
    EXPECT_EQ(Answer(Run(query)), Answer(Run(whole)));
  }
  // A join sorts the joined rows: MySQL names the sort on the first
  // table's row, with a temporary table where the order reads both.
  const ClientReply joined = Run("EXPLAIN SELECT t.id FROM t JOIN u ON u.a = t.a ORDER BY t.s, u.b LIMIT 3");
  ASSERT_EQ(joined.error, 0u) << joined.message;
  ASSERT_EQ(joined.rows.size(), 2u);
  EXPECT_NE(joined.rows[0][11].find("Using temporary; Using filesort"), std::string::npos) << joined.rows[0][11];
  EXPECT_EQ(joined.rows[1][11].find("filesort"), std::string::npos) << joined.rows[1][11];
  // A range emptied by another session's open DELETE still holds the rows
  // this snapshot reads.
  MYSQL* deleter = OtherClient();
  ASSERT_NE(deleter, nullptr);
  ASSERT_EQ(Run(deleter, "START TRANSACTION").error, 0u);
  ASSERT_EQ(Run(deleter, "DELETE FROM t WHERE id > 1990").error, 0u);
  EXPECT_EQ(Answer(Run("EXPLAIN SELECT MAX(id) FROM t WHERE id > 1990")),
            "1|SIMPLE|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|Select tables optimized away");
  EXPECT_EQ(Answer(Run(deleter, "EXPLAIN SELECT MAX(id) FROM t WHERE id > 1990")),
            "1|SIMPLE|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|No matching min/max row");
  ASSERT_EQ(Run(deleter, "ROLLBACK").error, 0u);
  // A condition on a column outside the index: the rows are read.
  const ClientReply other = Run("EXPLAIN SELECT MAX(b) FROM t WHERE a = 3 AND s = 's5'");
  ASSERT_EQ(other.error, 0u) << other.message;
  ASSERT_EQ(other.rows.size(), 1u);
  EXPECT_EQ(other.rows[0][2], "t");
}

// A WHERE whose bounds on an index leave no key (x > 10 AND x < 5, an IN
// list outside a range, BETWEEN 10 AND 5) holds no row: EXPLAIN says so
// as MySQL does (by the MIN or MAX read from the index where the index's
// columns decide the WHERE), the block gives no row or its aggregates of
// none, and nothing is read — a locking read waits for no row another
// session holds. Conditions an outer join's NULL-supplying side meets in
// its ON clause keep the first table's rows. EXPLAIN texts as MariaDB
// 10.11 prints them for these tables (recorded).
TEST_F(IndexOrderAnswers, ContradictoryRangesHoldNoRowAndReadNone) {
  MakeRows();
  if (HasFatalFailure()) return;
  ASSERT_EQ(Run("CREATE TABLE x (id INT PRIMARY KEY, t_id INT, w INT, KEY tid (t_id))").error, 0u);
  ASSERT_EQ(Run("INSERT INTO x SELECT id, id, id % 17 FROM t WHERE id <= 300").error, 0u);
  constexpr const char* kImpossible = "1|SIMPLE|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|"
                                      "Impossible WHERE noticed after reading const tables";
  constexpr const char* kNoBoundary = "1|SIMPLE|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|No matching min/max row";
  const Expected plans[] = {
      {"EXPLAIN SELECT * FROM t WHERE id > 10 AND id < 5", kImpossible},
      {"EXPLAIN SELECT COUNT(*) FROM t WHERE id > 10 AND id < 5", kImpossible},
      {"EXPLAIN SELECT * FROM t WHERE k > 10 AND k < 5", kImpossible},
      {"EXPLAIN SELECT * FROM t WHERE id > 10 AND id < 10", kImpossible},
      {"EXPLAIN SELECT * FROM t WHERE id BETWEEN 10 AND 5", kImpossible},
      {"EXPLAIN SELECT * FROM t WHERE id IN (1, 2) AND id > 5", kImpossible},
      {"EXPLAIN SELECT * FROM t WHERE a = 3 AND b > 10 AND b < 5", kImpossible},
      {"EXPLAIN SELECT MAX(s) FROM t WHERE id > 10 AND id < 5", kImpossible},
      {"EXPLAIN SELECT MAX(id) FROM t WHERE id > 10 AND id < 5 AND s = 'x'", kImpossible},
      {"EXPLAIN SELECT MAX(id) FROM t WHERE id > 10 AND id < 5", kNoBoundary},
      {"EXPLAIN SELECT MIN(b) FROM t WHERE a = 3 AND b > 10 AND b < 5", kNoBoundary},
      {"EXPLAIN SELECT * FROM t, x WHERE t.id > 10 AND t.id < 5 AND x.id = t.k", kImpossible},
      {"EXPLAIN SELECT * FROM x, t WHERE t.id > 10 AND t.id < 5 AND x.t_id = t.id", kImpossible},
      {"EXPLAIN SELECT * FROM t LEFT JOIN x ON x.t_id = t.id WHERE t.id > 10 AND t.id < 5", kImpossible},
  };
  for (const Expected& c : plans) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(Answer(Run(c.query)), c.answer);
  }
  // Bounds that leave a key, and an ON clause's, are no contradiction.
  for (const char* query : {"EXPLAIN SELECT * FROM t WHERE id >= 10 AND id <= 10",
                            "EXPLAIN SELECT * FROM t WHERE id BETWEEN 5 AND 5",
                            "EXPLAIN SELECT * FROM t WHERE (id > 10 AND id < 5) OR b = 3",
                            "EXPLAIN SELECT * FROM t LEFT JOIN x ON x.t_id = t.id AND x.id > 10 AND x.id < 5"}) {
    SCOPED_TRACE(query);
    const ClientReply reply = Run(query);
    ASSERT_EQ(reply.error, 0u) << reply.message;
    ASSERT_FALSE(reply.rows.empty());
    EXPECT_NE(reply.rows[0][2], "NULL");
  }
  const Expected answers[] = {
      {"SELECT * FROM t WHERE id > 10 AND id < 5", ""},
      {"SELECT COUNT(*), MAX(s), SUM(k) FROM t WHERE id > 10 AND id < 5", "0|NULL|NULL"},
      {"SELECT MAX(id) FROM t WHERE id > 10 AND id < 5", "NULL"},
      {"SELECT MIN(b), MAX(b) FROM t WHERE a = 3 AND b > 10 AND b < 5", "NULL|NULL"},
      {"SELECT id FROM t WHERE id BETWEEN 10 AND 5", ""},
      {"SELECT id FROM t WHERE id BETWEEN 5 AND 5", "5"},
      {"SELECT COUNT(*) FROM t, x WHERE t.id > 10 AND t.id < 5 AND x.id = t.k", "0"},
      {"SELECT t.id, x.id FROM t LEFT JOIN x ON x.t_id = t.id AND x.id > 10 AND x.id < 5 ORDER BY t.id LIMIT 2",
       "1|NULL;2|NULL"},
      {"SELECT COUNT(*) FROM t WHERE (id > 10 AND id < 5) OR b = 3", "19"},
  };
  for (const Expected& c : answers) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(Answer(Run(c.query)), c.answer);
  }
  // Every row of both tables locked by another session: a locking read
  // that read one would wait for it and end with 1205.
  MYSQL* holder = OtherClient();
  ASSERT_NE(holder, nullptr);
  ASSERT_EQ(Run(holder, "START TRANSACTION").error, 0u);
  ASSERT_EQ(Run(holder, "UPDATE t SET s = 'held'").error, 0u);
  ASSERT_EQ(Run(holder, "UPDATE x SET w = w + 1").error, 0u);
  ASSERT_EQ(Run("SET innodb_lock_wait_timeout = 1").error, 0u);
  for (const char* query : {"SELECT * FROM t WHERE id > 10 AND id < 5 FOR UPDATE",
                            "SELECT * FROM x, t WHERE t.id > 10 AND t.id < 5 AND x.t_id = t.id FOR UPDATE",
                            "SELECT COUNT(*) FROM t WHERE k BETWEEN 10 AND 5 LOCK IN SHARE MODE"}) {
    SCOPED_TRACE(query);
    const ClientReply reply = Run(query);
    EXPECT_EQ(reply.error, 0u) << reply.message;
  }
  ASSERT_EQ(Run(holder, "ROLLBACK").error, 0u);
}

// What another session has not committed, and what it changed after this
// session's snapshot, stay out of the index's answers; once committed, a
// new statement sees them.
TEST_F(IndexOrderAnswers, TheSnapshotDecidesWhatTheIndexAnswers) {
  MakeRows();
  if (HasFatalFailure()) return;
  MYSQL* other = OtherClient();
  ASSERT_NE(other, nullptr);
  const char* queries[] = {"SELECT MAX(id) FROM t",
                           "SELECT MAX(k) FROM t",
                           "SELECT MIN(k) FROM t WHERE k > 5",
                           "SELECT MAX(b) FROM t WHERE a = 3",
                           "SELECT MIN(k), MAX(k) FROM t",
                           "SELECT MAX(b) - MIN(b), MIN(b) FROM t WHERE a = 3",
                           "SELECT IFNULL(MAX(id), 0) + 1, MIN(id) FROM t",
                           "SELECT MIN(b), MAX(b) FROM t WHERE a IN (3, 49)",
                           "SELECT b FROM t WHERE a = 3 ORDER BY b DESC LIMIT 3",
                           "SELECT id, k FROM t ORDER BY id DESC LIMIT 3",
                           "SELECT a, b FROM t ORDER BY a DESC, b DESC LIMIT 3"};
  auto expect_as_before = [&](const char* when) {
    for (const char* query : queries) {
      SCOPED_TRACE(std::string(when) + ": " + query);
      EXPECT_EQ(Answer(Run(query)), Answer(Run(FullScan(query))));
    }
  };
  // Larger keys another session holds uncommitted.
  ASSERT_EQ(Run(other, "START TRANSACTION").error, 0u);
  ASSERT_EQ(Run(other, "INSERT INTO t VALUES (5000, 20000, 3, 96, 'x'), (5001, 6, 49, 96, 'y'), (5002, -5, 3, 1, 'z')")
                .error,
            0u);
  EXPECT_EQ(Answer(Run("SELECT MAX(id) FROM t")), "2000");
  EXPECT_EQ(Answer(Run("SELECT MAX(k) FROM t")), "9997");
  EXPECT_EQ(Answer(Run("SELECT MIN(k) FROM t WHERE k > 5")), "8");
  EXPECT_EQ(Answer(Run("SELECT MAX(b) FROM t WHERE a = 3")), "93");
  EXPECT_EQ(Answer(Run("SELECT MIN(b), MAX(b) FROM t WHERE a = 3")), "15|93");
  EXPECT_EQ(Answer(Run("SELECT MIN(b), MAX(b) FROM t WHERE a IN (3, 49)")), "0|95");
  EXPECT_EQ(Answer(Run("SELECT MIN(k) + 0, MAX(k) FROM t WHERE k > -10")), "8|9997");
  expect_as_before("uncommitted inserts");
  ASSERT_EQ(Run(other, "ROLLBACK").error, 0u);
  EXPECT_EQ(Answer(Run("SELECT MAX(id) FROM t")), "2000");

  // This session's snapshot, taken before the other deletes and changes
  // the largest keys.
  ASSERT_EQ(Run("START TRANSACTION WITH CONSISTENT SNAPSHOT").error, 0u);
  EXPECT_EQ(Answer(Run("SELECT MAX(id) FROM t")), "2000");
  ASSERT_EQ(Run(other, "DELETE FROM t WHERE id IN (2000, 1999, 1)").error, 0u);
  ASSERT_EQ(Run(other, "UPDATE t SET k = 1 WHERE k = 9997").error, 0u);
  ASSERT_EQ(Run(other, "UPDATE t SET b = NULL WHERE a = 3 AND b = 93").error, 0u);
  EXPECT_EQ(Answer(Run("SELECT MAX(id) FROM t")), "2000");
  EXPECT_EQ(Answer(Run("SELECT MAX(k) FROM t")), "9997");
  EXPECT_EQ(Answer(Run("SELECT MAX(b) FROM t WHERE a = 3")), "93");
  EXPECT_EQ(Answer(Run("SELECT MIN(k), MAX(k), MAX(id) - MIN(id) FROM t")), "-2147483648|9997|1999");
  EXPECT_EQ(Answer(Run("SELECT id, k FROM t ORDER BY id DESC LIMIT 2")), "2000|NULL;1999|9014");
  expect_as_before("changed after the snapshot");
  ASSERT_EQ(Run("COMMIT").error, 0u);

  // A new statement sees what was committed.
  EXPECT_EQ(Answer(Run("SELECT MAX(id) FROM t")), "1998");
  EXPECT_EQ(Answer(Run("SELECT MAX(k) FROM t")), "9996");
  EXPECT_EQ(Answer(Run("SELECT MIN(k) FROM t WHERE k > 0")), "1");
  EXPECT_EQ(Answer(Run("SELECT MAX(b) FROM t WHERE a = 3")), "91");
  EXPECT_EQ(Answer(Run("SELECT MIN(k), MAX(k), MAX(id) - MIN(id) FROM t")), "1|9996|1996");
  expect_as_before("after the commit");
}

// ORDER BY ... LIMIT over a join whose ORDER BY names only the first
// table's key columns: the first table is read in the index's order, the
// joined rows keep it, and the run stops at the LIMIT instead of sorting
// the whole join (EXPLAIN shows no sort). Answers as MariaDB gives them for
// these rows (recorded; equal ORDER BY values give equal rows), and as the
// same join sorted whole gives them (IGNORE INDEX on the first table).
TEST_F(IndexOrderAnswers, JoinsReadTheFirstTableInOrderAndStopAtTheLimit) {
  MakeRows();
  if (HasFatalFailure()) return;
  // x: two rows for each t.id up to 501, one for the others up to 2000,
  // none for multiples of 9; w follows t_id.
  ASSERT_EQ(Run("CREATE TABLE x (id INT PRIMARY KEY, t_id INT, w INT, KEY tid (t_id))").error, 0u);
  std::string insert = "INSERT INTO x VALUES ";
  for (int i = 1, n = 0; i <= 3000; ++i) {
    const int t_id = i % 2500 + 1;
    if (t_id % 9 == 0) continue;
    insert += (n++ > 0 ? ",(" : "(") + std::to_string(i) + "," + std::to_string(t_id) + "," +
              std::to_string(t_id % 17) + ")";
  }
  ASSERT_EQ(Run(insert).error, 0u);
  const Expected cases[] = {
      {"SELECT t.id, x.w FROM t JOIN x ON x.t_id = t.id ORDER BY t.id LIMIT 7", "1|1;2|2;2|2;3|3;3|3;4|4;4|4"},
      {"SELECT t.id, x.w FROM t JOIN x ON x.t_id = t.id ORDER BY t.id DESC LIMIT 5",
       "2000|11;1999|10;1997|8;1996|7;1995|6"},
      {"SELECT t.id, x.w FROM t JOIN x ON x.t_id = t.id ORDER BY t.id LIMIT 10, 5", "6|6;7|7;7|7;8|8;8|8"},
      {"SELECT t.id, x.w FROM t LEFT JOIN x ON x.t_id = t.id ORDER BY t.id LIMIT 12",
       "1|1;2|2;2|2;3|3;3|3;4|4;4|4;5|5;5|5;6|6;6|6;7|7"},
      {"SELECT t.k, x.w FROM t JOIN x ON x.t_id = t.id ORDER BY t.k DESC LIMIT 8",
       "9997|2;9997|2;9996|5;9987|4;9986|7;9978|3;9978|3;9968|5"},
      {"SELECT t.a, t.b FROM t JOIN x ON x.t_id = t.id ORDER BY t.a, t.b LIMIT 9",
       "0|NULL;0|NULL;0|NULL;0|17;0|21;0|23;0|27;0|29;0|31"},
      {"SELECT t.a, t.b FROM t JOIN x ON x.t_id = t.id ORDER BY t.a DESC, t.b DESC LIMIT 6",
       "49|95;49|93;49|91;49|89;49|85;49|83"},
      {"SELECT t.id, x.w FROM t JOIN x ON x.t_id = t.id WHERE x.w > 14 ORDER BY t.id LIMIT 6",
       "15|15;15|15;16|16;16|16;32|15;32|15"},
      {"SELECT t.id, x.id FROM t JOIN x ON x.t_id = t.id WHERE t.id > 1990 ORDER BY t.id DESC, x.id LIMIT 4",
       "2000|1999;1999|1998;1997|1996;1996|1995"},
      {"SELECT t.id, x.w FROM t JOIN x ON x.t_id = t.id ORDER BY t.id LIMIT 2990, 5", ""},
      // A LEFT JOIN keeps every row of its first table (NULL-extended where
      // x holds none), so the LIMIT still counts rows in t's order; its
      // NULL-supplying side is never read in an order of its own.
      {"SELECT t.id, x.w FROM t LEFT JOIN x ON x.t_id = t.id ORDER BY t.id LIMIT 14, 6",
       "8|8;9|NULL;10|10;10|10;11|11;11|11"},
      {"SELECT t.id, x.w FROM t LEFT JOIN x ON x.t_id = t.id ORDER BY t.id DESC LIMIT 8",
       "2000|11;1999|10;1998|NULL;1997|8;1996|7;1995|6;1994|5;1993|4"},
      {"SELECT t.id, x.w FROM t LEFT JOIN x ON x.t_id = t.id AND x.w > 10 ORDER BY t.id LIMIT 8",
       "1|NULL;2|NULL;3|NULL;4|NULL;5|NULL;6|NULL;7|NULL;8|NULL"},
      {"SELECT t.k, x.w FROM t LEFT JOIN x ON x.t_id = t.id ORDER BY t.k DESC LIMIT 5",
       "9997|2;9997|2;9996|5;9987|4;9986|7"},
      {"SELECT t.id, x.w, y.w FROM t LEFT JOIN x ON x.t_id = t.id LEFT JOIN x y ON y.t_id = t.id + 1 "
       "ORDER BY t.id LIMIT 6",
       "1|1|2;1|1|2;2|2|3;2|2|3;2|2|3;2|2|3"},
      {"SELECT t.id, x.w FROM t LEFT JOIN x ON x.t_id = t.id WHERE x.w IS NULL ORDER BY t.id LIMIT 4",
       "9|NULL;18|NULL;27|NULL;36|NULL"},
      {"SELECT t.id, x.w FROM t LEFT JOIN x ON x.t_id = t.id WHERE t.s = 's4' ORDER BY t.id LIMIT 5",
       "4|4;4|4;41|7;41|7;78|10"},
      {"SELECT x.id, t.id FROM t LEFT JOIN x ON x.t_id = t.id ORDER BY x.id DESC LIMIT 3", "3000|501;2999|500;2998|499"},
      {"SELECT x.id FROM t LEFT JOIN x ON x.t_id = t.id ORDER BY x.id LIMIT 3", "NULL;NULL;NULL"},
      // A join without any condition on its first table.
      {"SELECT t.id, x.w FROM t, x WHERE x.id = 5 ORDER BY t.id DESC LIMIT 3", "2000|6;1999|6;1998|6"},
  };
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(Answer(Run(c.query)), c.answer);
    std::string whole(c.query);
    whole.insert(whole.find(" FROM t") + 7, " IGNORE INDEX (PRIMARY, k, ab)");
    EXPECT_EQ(Answer(Run(whole)), c.answer);
  }
  // The plan reads t first in the index's order, with no sort; an order
  // over both tables still sorts.
  const ClientReply served = Run("EXPLAIN SELECT t.id, x.w FROM t JOIN x ON x.t_id = t.id ORDER BY t.id LIMIT 7");
  ASSERT_EQ(served.error, 0u) << served.message;
  ASSERT_EQ(served.rows.size(), 2u);
  EXPECT_EQ(served.rows[0][2], "t");
  EXPECT_EQ(served.rows[0][4], "index");
  EXPECT_EQ(served.rows[0][11].find("filesort"), std::string::npos) << served.rows[0][11];
  const ClientReply sorted =
      Run("EXPLAIN SELECT t.id, x.id FROM t JOIN x ON x.t_id = t.id ORDER BY t.id DESC, x.id LIMIT 4");
  ASSERT_EQ(sorted.error, 0u) << sorted.message;
  ASSERT_FALSE(sorted.rows.empty());
  EXPECT_NE(sorted.rows[0][11].find("Using temporary; Using filesort"), std::string::npos) << sorted.rows[0][11];
  // So does a LEFT JOIN without a condition on t (MariaDB: t read as
  // index, PRIMARY); ordered by its NULL-supplying side it sorts.
  for (const char* query : {"EXPLAIN SELECT t.id, x.w FROM t LEFT JOIN x ON x.t_id = t.id ORDER BY t.id LIMIT 7",
                            "EXPLAIN SELECT t.id, x.w FROM t LEFT JOIN x ON x.t_id = t.id ORDER BY t.id DESC LIMIT 7",
                            "EXPLAIN SELECT t.id FROM t LEFT JOIN x ON x.t_id = t.id LEFT JOIN x y ON y.t_id = t.id "
                            "ORDER BY t.id LIMIT 7"}) {
    SCOPED_TRACE(query);
    const ClientReply left = Run(query);
    ASSERT_EQ(left.error, 0u) << left.message;
    ASSERT_GE(left.rows.size(), 2u);
    EXPECT_EQ(left.rows[0][2], "t");
    EXPECT_EQ(left.rows[0][4], "index");
    EXPECT_EQ(left.rows[0][6], "PRIMARY");
    EXPECT_EQ(left.rows[0][11].find("filesort"), std::string::npos) << left.rows[0][11];
  }
  const ClientReply inner_order = Run("EXPLAIN SELECT t.id, x.w FROM t LEFT JOIN x ON x.t_id = t.id ORDER BY x.w LIMIT 7");
  ASSERT_EQ(inner_order.error, 0u) << inner_order.message;
  ASSERT_EQ(inner_order.rows.size(), 2u);
  EXPECT_EQ(inner_order.rows[0][2], "t");
  EXPECT_NE(inner_order.rows[0][11].find("Using temporary; Using filesort"), std::string::npos)
      << inner_order.rows[0][11];
  EXPECT_NE(inner_order.rows[1][4], "index");
}

// The planner's row estimate of a one-sided range after an equality on
// the key's first column stays inside that equality's keys: at least the
// rows the range holds (NULLs of b share keys with the smallest values,
// so they may count too) and never more than the equality alone, where
// it used to count every key to the end (or from the start) of the index.
TEST_F(IndexOrderAnswers, RangeEstimatesAfterAnEqualityStayInsideItsKeys) {
  MakeRows();
  if (HasFatalFailure()) return;
  auto estimate = [&](const std::string& where) {
    const ClientReply plan = Run("EXPLAIN SELECT id FROM t WHERE " + where);
    EXPECT_EQ(plan.error, 0u) << plan.message;
    EXPECT_EQ(plan.rows.size(), 1u);
    return plan.rows.empty() ? std::string() : plan.rows[0][9];
  };
  auto count = [&](const std::string& where) {
    return std::stoll(Answer(Run("SELECT COUNT(*) FROM t IGNORE INDEX (PRIMARY, k, ab) WHERE " + where)));
  };
  const char* cases[][2] = {
      {"a = 3", "b > 50"}, {"a = 3", "b < 20"},      {"a = 49", "b >= 10"}, {"a = 0", "b IS NULL"},
      {"a = 25", "b <= 90"}, {"a = 1", "b > 1000"}, {"a = 48", "b IS NOT NULL"},
  };
  for (const auto& c : cases) {
    const std::string where = std::string(c[0]) + " AND " + c[1];
    SCOPED_TRACE(where);
    const long long rows = std::stoll(estimate(where));
    EXPECT_GE(rows, count(where));
    EXPECT_LE(rows, std::max(1LL, count(c[0])));
  }
}

// Integer keys keep NULL in the bytes of the smallest value (0 unsigned),
// so an index read meets NULLs and those values mixed. ORDER BY ... LIMIT
// over such keys still sorts the rows it reads and reads on past the
// mixed keys: for every offset and count, both directions, one and two
// columns and several widths, the keys come as a whole-table sort gives
// them (the key values only: equal keys may come in any order).
TEST_F(IndexOrderAnswers, NullsAmongTheSmallestIntegersSortAsTheWholeTable) {
  struct Table {
    const char* create;
    const char* k[8];
    const char* a[4];
    const char* b[8];
  };
  const Table tables[] = {
      {"CREATE TABLE n (id INT PRIMARY KEY, k INT, a INT, b INT, KEY k (k), KEY ab (a, b))",
       {"NULL", "-2147483648", "-2147483647", "-1", "0", "1", "7", "2147483647"},
       {"NULL", "-2147483648", "0", "1"},
       {"NULL", "-2147483648", "-1", "0", "1", "NULL", "2147483647", "5"}},
      {"CREATE TABLE n (id INT PRIMARY KEY, k TINYINT, a BIGINT, b SMALLINT, KEY k (k), KEY ab (a, b))",
       {"NULL", "-128", "-127", "0", "1", "NULL", "127", "-1"},
       {"NULL", "-9223372036854775808", "0", "5"},
       {"NULL", "-32768", "-1", "0", "1", "NULL", "32767", "2"}},
      {"CREATE TABLE n (id INT PRIMARY KEY, k INT UNSIGNED, a INT UNSIGNED, b INT, KEY k (k), KEY ab (a, b))",
       {"NULL", "0", "1", "2", "4294967295", "NULL", "0", "3"},
       {"NULL", "0", "1", "7"},
       {"NULL", "-2147483648", "0", "1", "NULL", "0", "2", "-1"}},
  };
  for (const Table& table : tables) {
    SCOPED_TRACE(table.create);
    ASSERT_EQ(Run("DROP TABLE IF EXISTS n").error, 0u);
    ASSERT_EQ(Run(table.create).error, 0u);
    std::string insert = "INSERT INTO n VALUES ";
    for (int i = 1; i <= 300; ++i) {
      const char* k = table.k[i * 7 % 8];
      const char* a = table.a[i * 5 % 4];
      const char* b = table.b[i * 3 % 8];
      insert += (i > 1 ? ",(" : "(") + std::to_string(i) + "," + k + "," + a + "," + b + ")";
    }
    const ClientReply filled = Run(insert);
    ASSERT_EQ(filled.error, 0u) << filled.message;
    for (const char* order : {"k", "k DESC", "a, b", "a DESC, b DESC"}) {
      const std::string columns = order[0] == 'k' ? "k" : "a, b";
      const ClientReply whole = Run("SELECT " + columns + " FROM n IGNORE INDEX (k, ab) ORDER BY " + order);
      ASSERT_EQ(whole.rows.size(), 300u);
      for (const auto& [offset, count] : {std::pair{0, 1}, {0, 10}, {30, 5}, {35, 40}, {70, 3}, {290, 20}}) {
        const std::string limit = " LIMIT " + std::to_string(offset) + ", " + std::to_string(count);
        SCOPED_TRACE(std::string(order) + limit);
        const ClientReply limited = Run("SELECT " + columns + " FROM n ORDER BY " + order + limit);
        ASSERT_EQ(limited.error, 0u) << limited.message;
        std::vector<std::vector<std::string>> expected;
        for (size_t r = offset; r < whole.rows.size() && expected.size() < static_cast<size_t>(count); ++r) {
          expected.push_back(whole.rows[r]);
        }
        EXPECT_EQ(limited.rows, expected);
      }
    }
  }
  const ClientReply plan = Run("EXPLAIN SELECT k FROM n ORDER BY k LIMIT 10");
  ASSERT_EQ(plan.rows.size(), 1u);
  EXPECT_EQ(plan.rows[0][4], "index");
}

}  // namespace
}  // namespace trelun::e2e
