// Everyday INSERT, UPDATE and DELETE forms through a stock client library
// against both services of a new instance, on cached tables and their key
// files: each answers the rows and counts MySQL answers, and a refused
// statement leaves the rows as they were. Every case is a statement and
// the rows it answers (cells joined by '|', rows by ','), or the MySQL
// error number.
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>
#include <vector>

#include "tests/service_host/answer_cases.h"
#include "tests/service_host/connected_instance.h"

namespace trelun::e2e {
namespace {

class DmlStatements : public ConnectedInstance {
 protected:
  void SetUp() override {
    ConnectedInstance::SetUp();
    if (HasFatalFailure()) return;
    Prepare({"ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M",
             "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M", "CREATE DATABASE d", "USE d"});
  }

  void Prepare(const std::vector<std::string>& statements) {
    for (const std::string& statement : statements) {
      if (AddedBefore(statement)) continue;
      ASSERT_EQ(RunStatement(client_, statement), 0u) << statement << ": " << mysql_error(client_);
    }
  }

  // The OK packet's affected rows and info line of a statement that must
  // succeed.
  std::string Told(const std::string& statement) {
    if (RunStatement(client_, statement) != 0) return "error " + std::string(mysql_error(client_));
    const char* info = mysql_info(client_);
    return std::to_string(mysql_affected_rows(client_)) + (info != nullptr ? std::string(" ") + info : "");
  }
};

// A unique key on a text column, with and without NOT NULL and a default:
// its column changed, another column changed, a duplicate refused, and
// every key found by the index afterwards, also after the rows went back
// and forth.
TEST_F(DmlStatements, UpdatesKeepAUniqueTextKeyWhole) {
  for (const char* column : {"name VARCHAR(10) NOT NULL DEFAULT ''", "name VARCHAR(10) NOT NULL",
                             "name VARCHAR(10)", "name CHAR(10) NOT NULL"}) {
    SCOPED_TRACE(column);
    Prepare({"DROP TABLE IF EXISTS a",
             std::string("CREATE TABLE a (id INT PRIMARY KEY, ") + column + ", v INT, UNIQUE KEY (name))",
             "INSERT INTO a VALUES (1, 'a', 0), (2, 'b', 0)"});
    EXPECT_EQ(Told("UPDATE a SET name = 'c' WHERE id = 1"), "1 Rows matched: 1  Changed: 1  Warnings: 0");
    EXPECT_EQ(Told("UPDATE a SET v = 5 WHERE id = 2"), "1 Rows matched: 1  Changed: 1  Warnings: 0");
    CheckAnswers(client_, {
        {"UPDATE a SET name = 'b' WHERE id = 1", nullptr, 1062},
        {"UPDATE a SET name = 'c', v = 7 WHERE id = 2", nullptr, 1062},
        {"SELECT id, name, v FROM a ORDER BY id", "1|c|0,2|b|5", 0},
        {"SELECT id FROM a WHERE name = 'c'", "1", 0},
        {"SELECT id FROM a WHERE name = 'b'", "2", 0},
        {"SELECT id FROM a WHERE name = 'a'", "", 0},
        // The freed key is taken by the other row, then given back.
        {"UPDATE a SET name = 'a' WHERE id = 2", "", 0},
        {"UPDATE a SET name = 'b' WHERE id = 1", "", 0},
        {"UPDATE a SET name = 'c' WHERE id = 1", "", 0},
        {"UPDATE a SET name = 'b' WHERE id = 2", "", 0},
        {"UPDATE a SET id = 3 WHERE id = 1", "", 0},
        {"INSERT INTO a VALUES (4, 'a', 0)", "", 0},
        {"INSERT INTO a VALUES (5, 'c', 0)", nullptr, 1062},
        {"SELECT id FROM a WHERE name = 'a'", "4", 0},
        {"SELECT id FROM a WHERE name = 'b'", "2", 0},
        {"SELECT id FROM a WHERE name = 'c'", "3", 0},
        {"SELECT name FROM a ORDER BY name", "a,b,c", 0},
        {"SELECT COUNT(*) FROM a", "3", 0},
    });
  }
}

// Inside one transaction a key moves between rows and the statement that
// meets a taken key is undone alone; ROLLBACK brings every key back.
TEST_F(DmlStatements, AUniqueTextKeyMovesInsideATransaction) {
  Prepare({"CREATE TABLE a (id INT PRIMARY KEY, name VARCHAR(10) NOT NULL, UNIQUE KEY (name))",
           "INSERT INTO a VALUES (1, 'a'), (2, 'b')"});
  CheckAnswers(client_, {
      {"BEGIN", "", 0},
      {"UPDATE a SET name = 'x' WHERE id = 1", "", 0},
      {"UPDATE a SET name = 'a' WHERE id = 2", "", 0},
      {"UPDATE a SET name = 'a' WHERE id = 1", nullptr, 1062},
      {"SELECT id FROM a WHERE name = 'a'", "2", 0},
      {"SELECT id FROM a WHERE name = 'x'", "1", 0},
      {"ROLLBACK", "", 0},
      {"SELECT id FROM a WHERE name = 'a'", "1", 0},
      {"SELECT id FROM a WHERE name = 'b'", "2", 0},
      {"SELECT id FROM a WHERE name = 'x'", "", 0},
  });
}

// ON UPDATE CURRENT_TIMESTAMP (TIMESTAMP and DATETIME) takes the
// statement's time on a row whose other columns change, keeps its value
// on a row that stays as it was, and gives way to an explicit value; also
// in INSERT … ON DUPLICATE KEY UPDATE, and in a table read back from the
// dictionary by a restart.
TEST_F(DmlStatements, OnUpdateColumnsFollowARealChange) {
  Prepare({"CREATE TABLE o (id INT PRIMARY KEY, name VARCHAR(10), "
           "ts TIMESTAMP DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP, dt DATETIME ON UPDATE NOW())"});
  const char* kFill =
      "INSERT INTO o VALUES (1, 'a', '2001-01-01 00:00:00', '2001-01-01 00:00:00'), "
      "(2, 'b', '2001-01-01 00:00:00', '2001-01-01 00:00:00')";
  // Which rows took a new time in each column.
  const char* kNewTimes = "SELECT id, name, ts > '2020-01-01', dt > '2020-01-01' FROM o ORDER BY id";
  for (bool restarted : {false, true}) {
    SCOPED_TRACE(restarted ? "after a restart" : "as created");
    if (restarted) {
      ASSERT_NO_FATAL_FAILURE(Restart());
      Prepare({"USE d"});
    }
    Prepare({"DELETE FROM o", kFill});
    EXPECT_EQ(Told("UPDATE o SET name = 'b'"), "1 Rows matched: 2  Changed: 1  Warnings: 0");
    CheckAnswers(client_, {{kNewTimes, "1|b|1|1,2|b|0|0", 0}});
    EXPECT_EQ(Told("UPDATE o SET name = 'c', ts = '2002-02-02 00:00:00' WHERE id = 2"),
              "1 Rows matched: 1  Changed: 1  Warnings: 0");
    CheckAnswers(client_, {{"SELECT ts, dt > '2020-01-01' FROM o WHERE id = 2", "2002-02-02 00:00:00|1", 0}});
    // Assigning one time column is a change like any other: the other
    // follows it.
    EXPECT_EQ(Told("UPDATE o SET dt = '2003-03-03 00:00:00' WHERE id = 2"),
              "1 Rows matched: 1  Changed: 1  Warnings: 0");
    CheckAnswers(client_, {{"SELECT ts > '2020-01-01', dt FROM o WHERE id = 2", "1|2003-03-03 00:00:00", 0}});
    EXPECT_EQ(Told("UPDATE o SET dt = '2003-03-03 00:00:00' WHERE id = 2"),
              "0 Rows matched: 1  Changed: 0  Warnings: 0");
    // A duplicate key that leaves the row alone counts 0 and keeps the
    // times; one that changes it counts 2 and takes new ones.
    Prepare({"DELETE FROM o", kFill});
    EXPECT_EQ(Told("INSERT INTO o (id, name) VALUES (2, 'b') ON DUPLICATE KEY UPDATE name = VALUES(name)"), "0");
    CheckAnswers(client_, {{kNewTimes, "1|a|0|0,2|b|0|0", 0}});
    EXPECT_EQ(Told("INSERT INTO o (id, name) VALUES (2, 'z') ON DUPLICATE KEY UPDATE name = VALUES(name)"), "2");
    CheckAnswers(client_, {{kNewTimes, "1|a|0|0,2|z|1|1", 0}});
  }
}

// A single-table UPDATE assigns from left to right: a value reads the
// columns assigned before it as they now are, also inside a sub-query and
// in ON DUPLICATE KEY UPDATE; a joined UPDATE keeps reading the joined row.
TEST_F(DmlStatements, AssignmentsReadTheValuesAssignedBeforeThem) {
  Prepare({"CREATE TABLE w (id INT PRIMARY KEY, a INT, b INT, s VARCHAR(10))",
           "CREATE TABLE k (id INT PRIMARY KEY, a INT)", "INSERT INTO k VALUES (1, 11), (2, 11), (3, 2)"});
  struct Case {
    const char* update;
    const char* rows;  // SELECT * FROM w ORDER BY id afterwards
  };
  const Case cases[] = {
      {"UPDATE w SET a = a + 10, b = a", "1|11|11|x,2|12|12|y"},
      {"UPDATE w SET b = a, a = a + 10", "1|11|1|x,2|12|2|y"},
      {"UPDATE w SET s = CONCAT(s, 'z'), b = LENGTH(s)", "1|1|2|xz,2|2|2|yz"},
      {"UPDATE w SET a = NULL, b = a IS NULL", "1|NULL|1|x,2|NULL|1|y"},
      {"UPDATE w SET a = a + 10, b = (SELECT COUNT(*) FROM k WHERE k.a = w.a)", "1|11|2|x,2|12|0|y"},
      {"UPDATE w SET id = id + 10, b = id ORDER BY id DESC", "11|1|11|x,12|2|12|y"},
      {"INSERT INTO w VALUES (1, 5, 5, 'q') ON DUPLICATE KEY UPDATE a = 100, b = a + 1", "1|100|101|x,2|2|0|y"},
      {"UPDATE w JOIN k ON k.id = w.id SET w.a = 7, w.b = w.a", "1|7|1|x,2|7|2|y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.update);
    Prepare({"DELETE FROM w", "INSERT INTO w VALUES (1, 1, 0, 'x'), (2, 2, 0, 'y')"});
    ASSERT_EQ(RunStatement(client_, c.update), 0u) << mysql_error(client_);
    CheckAnswers(client_, {{"SELECT * FROM w ORDER BY id", c.rows, 0}});
  }
}

// A fraction stored into a column of whole numbers is rounded, never cut:
// an exact number or a text half away from zero, a DOUBLE to the nearest
// even, whether the value is a constant or computed per row; only the
// rounded number is held against the column's range.
TEST_F(DmlStatements, FractionsStoredAsWholeNumbersAreRounded) {
  Prepare({"CREATE TABLE r (id INT PRIMARY KEY, i INT, b BIGINT, t TINYINT, u INT UNSIGNED)"});
  CheckAnswers(client_, {
      {"INSERT INTO r VALUES (1, 2.5, 2.5, 2.5, 0.5), (2, -2.5, -2.5, -2.5, 1.49), (3, 2.4, 2.49, 126.5, 4294967294.5),"
       " (4, '2.5', '3.5', '-1.5', '0.5'), (5, 2.5e0, 3.5e0, 1.5e0, 0.5e0), (6, 0 - 2.5, -(2.5), -2.5e0, 1 / 2),"
       " (7, -2.6, -3.5e0, -0.5, CONCAT('1', '.5'))",
       "", 0},
      {"SELECT * FROM r ORDER BY id",
       "1|3|3|3|1,2|-3|-3|-3|1,3|2|2|127|4294967295,4|3|4|-2|1,5|2|4|2|0,6|-3|-3|-2|1,7|-3|-4|-1|2", 0},
      {"UPDATE r SET i = -2.6, b = i * 0 + 7.5, t = t + 0.5 WHERE id = 1", "", 0},
      {"SELECT i, b, t FROM r WHERE id = 1", "-3|8|4", 0},
      {"INSERT INTO r (id, t) VALUES (8, 127.5)", nullptr, 1264},
      {"INSERT INTO r (id, t) VALUES (8, 127.4)", "", 0},
      {"SELECT t FROM r WHERE id = 8", "127", 0},
  });
}

// INSERT … SELECT without a column list: a `*` (or `t.*`) gives a value
// for each column it stands for, by position; a count that does not match
// the table is refused. A table made LIKE another keeps its defaults, ON
// UPDATE values and ENUM and SET members.
TEST_F(DmlStatements, InsertSelectStarAndTablesMadeLikeAnother) {
  Prepare({"CREATE TABLE a (id INT PRIMARY KEY, name VARCHAR(10) NOT NULL DEFAULT '', UNIQUE KEY (name))",
           "INSERT INTO a VALUES (1, 'a'), (2, 'b')", "CREATE TABLE f LIKE a",
           "CREATE TABLE w (id INT PRIMARY KEY, name VARCHAR(10), n INT DEFAULT 9)"});
  CheckAnswers(client_, {
      {"INSERT INTO f SELECT * FROM a", "", 0},
      {"SELECT id, name FROM f ORDER BY id", "1|a,2|b", 0},
      {"INSERT INTO w SELECT *, 7 FROM a", "", 0},
      {"INSERT INTO w SELECT a.id + 10, a.*, 8, 9 FROM a", nullptr, 1136},
      {"INSERT INTO w SELECT a.id + 10, a.name, a.id FROM a", "", 0},
      {"INSERT INTO w SELECT * FROM a", nullptr, 1136},
      {"INSERT INTO w (id, name) SELECT a.id + 20, a.* FROM a", nullptr, 1136},
      {"INSERT INTO w (name, id) SELECT * FROM (SELECT name, id + 30 FROM a) s", "", 0},
      {"SELECT * FROM w ORDER BY id", "1|a|7,2|b|7,11|a|1,12|b|2,31|a|9,32|b|9", 0},
      // f's name keeps its DEFAULT '': left out, it is ''.
      {"INSERT INTO f (id) VALUES (3)", "", 0},
      {"INSERT INTO f (id) VALUES (4)", nullptr, 1062},
      {"SELECT id, name FROM f WHERE name = ''", "3|", 0},
  });
  Prepare({"CREATE TABLE l1 (a INT DEFAULT 5, b VARCHAR(5) NOT NULL DEFAULT 'x', "
           "e TIMESTAMP DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP COMMENT 'hi', f INT NOT NULL, "
           "s SET('p', 'q') NOT NULL DEFAULT 'q', KEY (f))",
           "CREATE TABLE l2 LIKE l1"});
  CheckAnswers(client_, {
      {"SHOW CREATE TABLE l2",
       "l2|CREATE TABLE `l2` (\n  `a` int(11) DEFAULT 5,\n  `b` varchar(5) NOT NULL DEFAULT 'x',\n"
       "  `e` timestamp NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP COMMENT 'hi',\n"
       "  `f` int(11) NOT NULL,\n  `s` set('p','q') NOT NULL DEFAULT 'q',\n  KEY `f` (`f`)\n"
       ") ENGINE=InnoDB DEFAULT CHARSET=utf8",
       0},
      {"INSERT INTO l2 (f) VALUES (1)", "", 0},
      {"SELECT a, b, e > '2020-01-01', f, s + 0 FROM l2", "5|x|1|1|2", 0},
      {"UPDATE l2 SET e = '2001-01-01 00:00:00'", "", 0},
      {"UPDATE l2 SET a = 6", "", 0},
      {"SELECT a, e > '2020-01-01' FROM l2", "6|1", 0},
      {"INSERT INTO l2 (f, s) VALUES (2, 'q,p')", "", 0},
      {"INSERT INTO l2 (f, s) VALUES (3, 'r')", nullptr, 1265},
      {"SELECT f, s + 0 FROM l2 ORDER BY f", "1|2,2|3", 0},
      // A generated column is not copied yet: refused, nothing made.
      {"CREATE TABLE g1 (a INT, g INT AS (a + 1))", "", 0},
      {"CREATE TABLE g2 LIKE g1", nullptr, 1235},
      {"SELECT * FROM g2", nullptr, 1146},
  });
}

// UPDATE over joined tables: the SET values read the joined row that
// found each target row (the first, when several find it), each target
// row changes once, and the counts are MySQL's.
TEST_F(DmlStatements, AJoinedUpdateReadsTheJoinedRows) {
  const std::vector<std::string> fill = {
      "DELETE FROM t1", "DELETE FROM t2", "DELETE FROM m", "INSERT INTO t1 VALUES (1, 'a'), (2, 'b')",
      "INSERT INTO t2 (id, name) VALUES (1, 'x'), (2, 'y'), (3, 'z')", "INSERT INTO m VALUES (1), (1), (2)"};
  Prepare({"CREATE TABLE t1 (id INT PRIMARY KEY, name VARCHAR(10))",
           "CREATE TABLE t2 (id INT PRIMARY KEY, name VARCHAR(10), n INT DEFAULT 0)", "CREATE TABLE m (k INT)"});
  struct Case {
    const char* statement;
    const char* told;
    const char* t1;
    const char* t2;
  };
  const Case cases[] = {
      {"UPDATE t2 JOIN t1 ON t1.id = t2.id SET t2.name = CONCAT(t1.name, '!')",
       "2 Rows matched: 2  Changed: 2  Warnings: 0", "1|a,2|b", "1|a!|0,2|b!|0,3|z|0"},
      {"UPDATE t1, t2 SET t2.name = t1.name, t2.n = t2.n + t1.id WHERE t1.id = t2.id",
       "2 Rows matched: 2  Changed: 2  Warnings: 0", "1|a,2|b", "1|a|1,2|b|2,3|z|0"},
      // Both tables change, each from the joined row.
      {"UPDATE t1 JOIN t2 ON t1.id = t2.id SET t1.name = CONCAT(t1.name, t2.id), t2.n = t2.n + 10",
       "4 Rows matched: 4  Changed: 4  Warnings: 0", "1|a1,2|b2", "1|x|10,2|y|10,3|z|0"},
      // Row 1 of t2 is found twice: it changes once.
      {"UPDATE t2 JOIN m ON m.k = t2.id SET t2.n = t2.n + 100", "2 Rows matched: 2  Changed: 2  Warnings: 0",
       "1|a,2|b", "1|x|100,2|y|100,3|z|0"},
      {"UPDATE t2 JOIN m ON m.k = t2.id SET t2.n = t2.n + m.k", "2 Rows matched: 2  Changed: 2  Warnings: 0",
       "1|a,2|b", "1|x|1,2|y|2,3|z|0"},
      // The NULL row of an outer join is read as NULLs.
      {"UPDATE t2 LEFT JOIN t1 ON t1.id = t2.id SET t2.name = IFNULL(t1.name, 'none')",
       "3 Rows matched: 3  Changed: 3  Warnings: 0", "1|a,2|b", "1|a|0,2|b|0,3|none|0"},
      // A value equal to the old one is matched only.
      {"UPDATE t2 JOIN t1 ON t1.id = t2.id SET t2.name = IF(t1.id = 1, 'x', 'q')",
       "1 Rows matched: 2  Changed: 1  Warnings: 0", "1|a,2|b", "1|x|0,2|q|0,3|z|0"},
      {"UPDATE t2 JOIN t1 ON t1.id = t2.id SET t2.name = t1.name WHERE t1.name = 'b'",
       "1 Rows matched: 1  Changed: 1  Warnings: 0", "1|a,2|b", "1|x|0,2|b|0,3|z|0"},
      // A derived table supplies rows only; the named table changes.
      {"UPDATE t2 JOIN (SELECT id, MAX(name) mx FROM t1 GROUP BY id) d ON d.id = t2.id SET t2.name = d.mx",
       "2 Rows matched: 2  Changed: 2  Warnings: 0", "1|a,2|b", "1|a|0,2|b|0,3|z|0"},
      {"UPDATE t2, (SELECT 3 AS id) d SET n = 7 WHERE t2.id = d.id", "1 Rows matched: 1  Changed: 1  Warnings: 0",
       "1|a,2|b", "1|x|0,2|y|0,3|z|7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    Prepare(fill);
    EXPECT_EQ(Told(c.statement), c.told);
    CheckAnswers(client_, {{"SELECT * FROM t1 ORDER BY id", c.t1, 0}, {"SELECT * FROM t2 ORDER BY id", c.t2, 0}});
  }
  // A refused value changes no row of any table.
  Prepare(fill);
  CheckAnswers(client_, {
      {"UPDATE t1 JOIN t2 ON t1.id = t2.id SET t1.name = 'c', t2.id = NULL", nullptr, 1048},
      {"UPDATE t1 JOIN t2 ON t1.id = t2.id SET t1.name = 'c', t2.id = 3", nullptr, 1062},
      {"UPDATE t1 JOIN t2 ON t1.id = t2.id SET t1.name = CONCAT(t2.name, 'toolongtext')", nullptr, 1406},
      {"SELECT * FROM t1 ORDER BY id", "1|a,2|b", 0},
      {"SELECT * FROM t2 ORDER BY id", "1|x|0,2|y|0,3|z|0", 0},
      {"UPDATE t2 JOIN t1 ON t1.id = t2.id SET t2.name = 'q' LIMIT 1", nullptr, 1064},
      {"UPDATE t2 JOIN (SELECT 1 AS id) d ON d.id = t2.id SET d.id = 2", nullptr, 1288},
      {"SELECT * FROM t2 ORDER BY id", "1|x|0,2|y|0,3|z|0", 0},
  });
}

// A table joined with itself under two aliases is two targets: each alias
// changes the rows it finds with its own items, the values read the joined
// row as it was found (a row both aliases change keeps both changes), and
// a column left unqualified is ambiguous (every answer is MariaDB's). The
// list was refused with 1110 naming no column.
TEST_F(DmlStatements, ATableJoinedWithItselfChangesAsEachAliasSays) {
  Prepare({"CREATE TABLE g (id INT PRIMARY KEY, t VARCHAR(10), n INT, KEY kt (t), KEY kn (n))",
           "CREATE TABLE h (id INT PRIMARY KEY, t VARCHAR(5), "
           "u TIMESTAMP NOT NULL DEFAULT '2000-01-01 00:00:00' ON UPDATE CURRENT_TIMESTAMP)"});
  struct Case {
    const char* statement;
    const char* told;  // null: refused with `error`
    const char* rows;
    unsigned error;
  };
  const Case cases[] = {
      {"UPDATE g a JOIN g b ON b.id = a.id + 1 SET a.t = 'x', b.t = 'y'", "4 Rows matched: 4  Changed: 4  Warnings: 0",
       "1|x|1,2|y|2,3|y|3", 0},
      {"UPDATE g a JOIN g b ON b.id = a.id + 1 SET a.n = b.n + 10, b.t = CONCAT(a.t, '!')",
       "4 Rows matched: 4  Changed: 4  Warnings: 0", "1|a|12,2|a!|13,3|b!|3", 0},
      {"UPDATE g a JOIN g b ON b.id = a.id SET a.n = 100, b.n = 200", "6 Rows matched: 6  Changed: 6  Warnings: 0",
       "1|a|200,2|b|200,3|c|200", 0},
      {"UPDATE g a JOIN g b ON b.id = a.id + 1 SET b.n = a.n * 10", "2 Rows matched: 2  Changed: 2  Warnings: 0",
       "1|a|1,2|b|10,3|c|20", 0},
      {"UPDATE g a, g b SET a.n = a.n + 1, b.t = 'z' WHERE a.id = 1 AND b.id = 3",
       "2 Rows matched: 2  Changed: 2  Warnings: 0", "1|a|2,2|b|2,3|z|3", 0},
      {"UPDATE g a JOIN g b ON b.id = a.id + 1 SET n = 5", nullptr, "1|a|1,2|b|2,3|c|3", 1052},
      // The ON UPDATE column follows only the alias that changes its rows.
      {"UPDATE h a JOIN h b ON b.id = a.id + 1 SET a.t = 'x'", "2 Rows matched: 2  Changed: 2  Warnings: 0",
       "1|x|1,2|x|1,3|c|0", 0},
      {"UPDATE h a JOIN h b ON b.id = a.id + 1 SET b.t = 'y'", "2 Rows matched: 2  Changed: 2  Warnings: 0",
       "1|a|0,2|y|1,3|y|1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    Prepare({"DELETE FROM g", "INSERT INTO g VALUES (1, 'a', 1), (2, 'b', 2), (3, 'c', 3)", "DELETE FROM h",
             "INSERT INTO h (id, t) VALUES (1, 'a'), (2, 'b'), (3, 'c')"});
    const bool on_h = std::string(c.statement).find(" h ") != std::string::npos;
    if (c.told != nullptr) {
      EXPECT_EQ(Told(c.statement), c.told);
    } else {
      EXPECT_EQ(RunStatement(client_, c.statement), c.error);
    }
    CheckAnswers(client_, {{on_h ? "SELECT id, t, u > '2001-01-01' FROM h ORDER BY id" : "SELECT * FROM g ORDER BY id",
                            c.rows, 0}});
    // Each row has one key in each index, for its values of now.
    CheckAnswers(client_, {{"SELECT COUNT(*) FROM g FORCE INDEX (kt) WHERE t > ''", "3", 0},
                           {"SELECT COUNT(*) FROM g FORCE INDEX (kn) WHERE n > 0", "3", 0},
                           {"SELECT COUNT(*) FROM g a JOIN g b FORCE INDEX (kt) ON b.t = a.t AND b.id = a.id", "3", 0},
                           {"SELECT COUNT(*) FROM g a JOIN g b FORCE INDEX (kn) ON b.n = a.n AND b.id = a.id", "3", 0}});
  }
}

// DELETE over joined tables in each of its forms: the rows the join finds
// go from each named table, once, and the count is the rows deleted.
TEST_F(DmlStatements, AJoinedDeleteInEveryForm) {
  const std::vector<std::string> fill = {"DELETE FROM d1", "DELETE FROM d2", "INSERT INTO d1 VALUES (1), (2), (3)",
                                         "INSERT INTO d2 VALUES (1, 1), (2, 1), (3, 2), (4, 9)"};
  Prepare({"CREATE TABLE d1 (id INT PRIMARY KEY)", "CREATE TABLE d2 (id INT PRIMARY KEY, k INT)"});
  struct Case {
    const char* statement;
    const char* told;
    const char* d1;
    const char* d2;
  };
  const Case cases[] = {
      {"DELETE d2 FROM d2 JOIN d1 ON d1.id = d2.k WHERE d1.id = 1", "2", "1,2,3", "3|2,4|9"},
      {"DELETE FROM d2 USING d2 JOIN d1 ON d1.id = d2.k WHERE d1.id = 1", "2", "1,2,3", "3|2,4|9"},
      {"DELETE FROM d2 USING d2, d1 WHERE d1.id = d2.k", "3", "1,2,3", "4|9"},
      {"DELETE FROM d2.* USING d1 JOIN d2 ON d1.id = d2.k", "3", "1,2,3", "4|9"},
      {"DELETE d1, d2 FROM d1 JOIN d2 ON d2.k = d1.id WHERE d1.id = 1", "3", "2,3", "3|2,4|9"},
      {"DELETE FROM d1, d2 USING d1 JOIN d2 ON d2.k = d1.id", "5", "3", "4|9"},
      {"DELETE a FROM d2 AS a LEFT JOIN d1 ON d1.id = a.k WHERE d1.id IS NULL", "1", "1,2,3", "1|1,2|1,3|2"},
      {"DELETE d2 FROM d2 JOIN d1 USING (id)", "3", "1,2,3", "4|9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    Prepare(fill);
    EXPECT_EQ(Told(c.statement), c.told);
    CheckAnswers(client_, {{"SELECT * FROM d1 ORDER BY id", c.d1, 0}, {"SELECT * FROM d2 ORDER BY id", c.d2, 0}});
  }
  CheckAnswers(client_, {
      {"DELETE FROM x USING d2 JOIN d1 ON d1.id = d2.k", nullptr, 1064},
      {"DELETE d2 FROM d2 USING d2", nullptr, 1064},
  });
}

// An UPDATE or DELETE whose LIMIT stops its row query inside a key range:
// the stopped scan lets go of its index leaf before the rows change, so the
// statement never waits for its own read (it waited out the lock timeout).
TEST_F(DmlStatements, ALimitStoppingTheScanOfAKeyRangeChangesItsRows) {
  Prepare({"CREATE TABLE l (id INT PRIMARY KEY, a INT, KEY a (a))"});
  std::string fill = "INSERT INTO l VALUES ";
  for (int i = 1; i <= 300; ++i) fill += (i > 1 ? "," : "") + ("(" + std::to_string(i) + "," + std::to_string(i % 7) + ")");
  struct Case {
    const char* statement;
    const char* told;
    const char* check;
    const char* rows;
  };
  const Case cases[] = {
      {"DELETE FROM l WHERE id BETWEEN 60 AND 179 LIMIT 1", "1", "SELECT MIN(id), COUNT(*) FROM l WHERE id BETWEEN 60 AND 179", "61|119"},
      {"DELETE FROM l WHERE id BETWEEN 60 AND 179 ORDER BY id DESC LIMIT 2", "2", "SELECT MAX(id), COUNT(*) FROM l WHERE id BETWEEN 60 AND 179", "177|118"},
      {"DELETE FROM l WHERE a = 3 ORDER BY id LIMIT 3", "3", "SELECT MIN(id), COUNT(*) FROM l WHERE a = 3", "24|40"},
      {"UPDATE l SET a = 100 WHERE id > 250 LIMIT 4", "4", "SELECT GROUP_CONCAT(id) FROM l WHERE a = 100", "251,252,253,254"},
      {"UPDATE l SET a = a + 10 WHERE a = 2 ORDER BY id DESC LIMIT 2", "2", "SELECT GROUP_CONCAT(id ORDER BY id) FROM l WHERE a = 12", "289,296"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    Prepare({"DELETE FROM l", fill});
    EXPECT_EQ(Told(c.statement).substr(0, 1), c.told);
    CheckAnswers(client_, {{c.check, c.rows, 0}});
  }
}

// CREATE TABLE … [AS] SELECT: the table takes the select list's columns
// behind the declared ones and the rows of the SELECT, with INSERT's
// counts; a refused row leaves no table; a table that was there (IF NOT
// EXISTS) takes no rows; the rows are committed whatever autocommit says.
TEST_F(DmlStatements, CreateTableSelectFillsTheNewTable) {
  Prepare({"CREATE TABLE t1 (id INT PRIMARY KEY, name VARCHAR(10))", "INSERT INTO t1 VALUES (1, 'a'), (2, 'b')"});
  EXPECT_EQ(Told("CREATE TABLE k1 AS SELECT * FROM t1"), "2 Records: 2  Duplicates: 0  Warnings: 0");
  CheckAnswers(client_, {
      {"SELECT * FROM k1 ORDER BY id", "1|a,2|b", 0},
      {"SHOW CREATE TABLE k1",
       "k1|CREATE TABLE `k1` (\n  `id` int(11) NOT NULL,\n  `name` varchar(10) DEFAULT NULL\n"
       ") ENGINE=InnoDB DEFAULT CHARSET=utf8",
       0},
      {"CREATE TABLE k2 (extra INT DEFAULT 7) AS SELECT id, name, id * 2 AS twice, 1/2 AS half FROM t1", "", 0},
      {"SELECT extra, id, name, twice, half = 0.5 FROM k2 ORDER BY id", "7|1|a|2|1,7|2|b|4|1", 0},
      {"CREATE TABLE k3 SELECT name FROM t1 WHERE id > 1", "", 0},
      {"CREATE TABLE IF NOT EXISTS k3 SELECT name FROM t1", "", 0},
      {"SELECT * FROM k3", "b", 0},
      {"CREATE TABLE k3 SELECT name FROM t1", nullptr, 1050},
      {"CREATE TABLE k4 (SELECT id FROM t1 WHERE id = 1)", "", 0},
      {"SELECT * FROM k4", "1", 0},
      // A row the new table refuses: no table is left.
      {"CREATE TABLE k5 (must INT NOT NULL) SELECT id FROM t1", nullptr, 1364},
      {"SELECT * FROM k5", nullptr, 1146},
      {"CREATE TABLE k5 SELECT CONCAT(name, REPEAT('x', 300)) AS big FROM t1", nullptr, 1406},
      {"SELECT * FROM k5", nullptr, 1146},
      {"CREATE TABLE k5 SELECT nope FROM t1", nullptr, 1054},
      // Committed as every schema statement is.
      {"SET autocommit = 0", "", 0},
      {"CREATE TABLE k6 SELECT id FROM t1", "", 0},
      {"ROLLBACK", "", 0},
      {"SET autocommit = 1", "", 0},
      {"SELECT COUNT(*) FROM k6", "2", 0},
  });
  MYSQL* other = mysql_init(nullptr);
  ASSERT_NE(mysql_real_connect(other, "127.0.0.1", "root", password_.c_str(), "d", port_, nullptr, 0), nullptr);
  CheckAnswers(other, {{"SELECT id FROM k6 ORDER BY id", "1,2", 0}});
  mysql_close(other);
}

// UNSIGNED integer columns of every width keep values above the signed
// range: read back, compared, summed, changed and refused past their top.
TEST_F(DmlStatements, UnsignedColumnsKeepTheirWholeRange) {
  Prepare({"CREATE TABLE u (a TINYINT UNSIGNED, b SMALLINT UNSIGNED, c MEDIUMINT UNSIGNED, d INT UNSIGNED, "
           "e BIGINT UNSIGNED)",
           "INSERT INTO u VALUES (255, 65535, 16777215, 4294967295, 18446744073709551615), "
           "(200, 40000, 10000000, 3000000000, 10000000000000000000), (1, 1, 1, 1, 1)"});
  CheckAnswers(client_, {
      {"SELECT * FROM u ORDER BY a",
       "1|1|1|1|1,200|40000|10000000|3000000000|10000000000000000000,"
       "255|65535|16777215|4294967295|18446744073709551615", 0},
      {"SELECT a FROM u WHERE b > 30000 AND d >= 3000000000 ORDER BY a", "200,255", 0},
      {"SELECT SUM(a), SUM(b), MAX(d), MIN(d) FROM u", "456|105536|4294967295|1", 0},
      {"SELECT d + 1, b * 2 FROM u WHERE a = 255", "4294967296|131070", 0},
      {"UPDATE u SET b = b + 1, d = d - 1 WHERE a = 200", nullptr, 0},
      {"SELECT b, d FROM u WHERE a = 200", "40001|2999999999", 0},
      {"UPDATE u SET b = b + 1 WHERE a = 255", nullptr, 1264},
      {"INSERT INTO u (a) VALUES (256)", nullptr, 1264},
      {"INSERT INTO u (d) VALUES (-1)", nullptr, 1264},
      {"SELECT COUNT(*) FROM u", "3", 0},
  });
}

// An index over an UNSIGNED column of every width finds the values above
// the signed range as a full scan does: ranges from both ends, the index's
// own MIN and MAX, its order read back alone, and a unique key.
// An UNSIGNED column's keys are written in their own form: a column that
// changes to or from UNSIGNED gets its index written anew.
TEST_F(DmlStatements, ChangingAKeyColumnsSignednessKeepsItsIndexRight) {
  Prepare({"CREATE TABLE k (id INT PRIMARY KEY, v INT, KEY (v))", "INSERT INTO k VALUES (1, 5), (3, NULL), (4, 0), (5, 100)",
           "ALTER TABLE k MODIFY v INT UNSIGNED", "INSERT INTO k VALUES (6, 4000000000)"});
  CheckAnswers(client_, {{"SELECT id FROM k FORCE INDEX (v) WHERE v > 4 ORDER BY v", "1,5,6", 0},
                         {"SELECT id FROM k FORCE INDEX (v) WHERE v = 100", "5", 0},
                         {"ALTER TABLE k MODIFY v BIGINT", nullptr, 0},
                         {"SELECT id FROM k FORCE INDEX (v) WHERE v > 4 ORDER BY v", "1,5,6", 0},
                         {"SELECT id FROM k FORCE INDEX (v) WHERE v = 4000000000", "6", 0}});
}

TEST_F(DmlStatements, UnsignedKeysFindTheirWholeRange) {
  struct Width {
    const char* type;
    const char* signed_max;
    const char* above;  // signed_max + 1
    const char* top;
  } widths[] = {
      {"TINYINT UNSIGNED", "127", "128", "255"},
      {"SMALLINT UNSIGNED", "32767", "32768", "65535"},
      {"INT UNSIGNED", "2147483647", "2147483648", "4294967295"},
      {"BIGINT UNSIGNED", "9223372036854775807", "9223372036854775808", "18446744073709551615"},
  };
  for (const Width& w : widths) {
    SCOPED_TRACE(w.type);
    const std::string max = w.signed_max;
    const std::string above = w.above;
    const std::string top = w.top;
    Prepare({"DROP TABLE IF EXISTS k", std::string("CREATE TABLE k (id INT PRIMARY KEY, v ") + w.type + ", KEY (v))",
             "INSERT INTO k VALUES (1, " + top + "), (2, " + above + "), (3, NULL), (4, 0), (5, " + max +
                 "), (6, 1)"});
    struct Query {
      std::string where;  // after WHERE, or ORDER BY / aggregate text
      std::string rows;
    } queries[] = {
        {"SELECT id FROM k @ WHERE v > " + max + " ORDER BY v", "2,1"},
        {"SELECT id FROM k @ WHERE v >= " + above + " ORDER BY v DESC", "1,2"},
        {"SELECT id FROM k @ WHERE v = " + top, "1"},
        {"SELECT id FROM k @ WHERE v BETWEEN 1 AND " + above + " ORDER BY v", "6,5,2"},
        {"SELECT id FROM k @ WHERE v < " + above + " ORDER BY v", "4,6,5"},
        {"SELECT id FROM k @ WHERE v > -1 AND v < " + top + " ORDER BY v", "4,6,5,2"},
        {"SELECT id FROM k @ WHERE v < 0", ""},
        {"SELECT id FROM k @ WHERE v IS NULL", "3"},
        {"SELECT v FROM k @ WHERE v IS NOT NULL ORDER BY v DESC", top + "," + above + "," + max + ",1,0"},
        {"SELECT MIN(v), MAX(v) FROM k @", "0|" + top},
        {"SELECT MAX(v) FROM k @ WHERE v < " + top, above},
    };
    for (const Query& q : queries) {
      for (const char* hint : {"FORCE INDEX (v)", "IGNORE INDEX (v)"}) {
        std::string statement = q.where;
        statement.replace(statement.find('@'), 1, hint);
        SCOPED_TRACE(statement);
        unsigned error = 0;
        EXPECT_EQ(AnswerText(client_, statement, error), q.rows);
        EXPECT_EQ(error, 0u) << mysql_error(client_);
      }
    }
    Prepare({"DROP TABLE IF EXISTS q", std::string("CREATE TABLE q (v ") + w.type + ", UNIQUE KEY (v))",
             "INSERT INTO q VALUES (" + top + "), (" + above + "), (0), (NULL), (NULL)"});
    CheckAnswers(client_, {
        {("INSERT INTO q VALUES (" + top + ")").c_str(), nullptr, 1062},
        {("INSERT INTO q VALUES (" + above + ")").c_str(), nullptr, 1062},
        {"INSERT INTO q VALUES (0)", nullptr, 1062},
        {("INSERT INTO q VALUES (" + max + ")").c_str(), nullptr, 0},
        {("UPDATE q SET v = " + top + " WHERE v = 0").c_str(), nullptr, 1062},
        {"SELECT COUNT(*), COUNT(v) FROM q", "6|4", 0},
    });
  }
}

// A BIGINT UNSIGNED above 2^63-1 compares, orders, sums and refuses an
// overflow as a number of its own range.
TEST_F(DmlStatements, BigintUnsignedAboveTheSignedRangeIsItsNumber) {
  Prepare({"CREATE TABLE e (id INT, e BIGINT UNSIGNED)",
           "INSERT INTO e VALUES (1, 18446744073709551615), (2, 10), (3, 9223372036854775808), (4, 11)"});
  CheckAnswers(client_, {
      {"SELECT id FROM e WHERE e > 10 ORDER BY id", "1,3,4", 0},
      {"SELECT id FROM e WHERE e < 9223372036854775807 ORDER BY id", "2,4", 0},
      {"SELECT id FROM e WHERE e = 18446744073709551615", "1", 0},
      {"SELECT id FROM e WHERE e = 9223372036854775808.0", "3", 0},
      {"SELECT id FROM e WHERE e IN (10, 18446744073709551615) ORDER BY id", "1,2", 0},
      {"SELECT id FROM e ORDER BY e", "2,4,3,1", 0},
      {"SELECT id FROM e ORDER BY e DESC", "1,3,4,2", 0},
      {"SELECT SUM(e) FROM e", "27670116110564327444", 0},
      {"SELECT MAX(e), MIN(e) FROM e", "18446744073709551615|10", 0},
      {"SELECT e - 1 FROM e WHERE id = 1", "18446744073709551614", 0},
      {"SELECT e + 1 FROM e WHERE id = 1", nullptr, 1690},
      {"SELECT COUNT(*) FROM e a JOIN e b ON a.e = b.e", "4", 0},
  });
}

// Result columns of UNSIGNED integer columns carry the UNSIGNED flag, and
// the binary rows of a prepared statement hold their whole range.
TEST_F(DmlStatements, UnsignedColumnsReachClientsAsUnsigned) {
  Prepare({"CREATE TABLE p (a TINYINT UNSIGNED, b SMALLINT UNSIGNED, d INT UNSIGNED, e BIGINT UNSIGNED, s INT)",
           "INSERT INTO p VALUES (255, 65535, 4294967295, 18446744073709551615, -1)"});
  ASSERT_EQ(mysql_query(client_, "SELECT a, b, d, e, s FROM p"), 0) << mysql_error(client_);
  MYSQL_RES* result = mysql_store_result(client_);
  ASSERT_NE(result, nullptr);
  const bool flagged[] = {true, true, true, true, false};
  for (unsigned i = 0; i < 5; ++i) {
    const MYSQL_FIELD* field = mysql_fetch_field_direct(result, i);
    EXPECT_EQ((field->flags & UNSIGNED_FLAG) != 0, flagged[i]) << field->name;
  }
  mysql_free_result(result);

  MYSQL_STMT* statement = mysql_stmt_init(client_);
  ASSERT_NE(statement, nullptr);
  const std::string text = "SELECT a, b, d, e, s FROM p";
  ASSERT_EQ(mysql_stmt_prepare(statement, text.c_str(), text.size()), 0) << mysql_stmt_error(statement);
  ASSERT_EQ(mysql_stmt_execute(statement), 0) << mysql_stmt_error(statement);
  MYSQL_RES* meta = mysql_stmt_result_metadata(statement);
  ASSERT_NE(meta, nullptr);
  const enum_field_types wire[] = {MYSQL_TYPE_TINY, MYSQL_TYPE_SHORT, MYSQL_TYPE_LONG, MYSQL_TYPE_LONGLONG,
                                   MYSQL_TYPE_LONG};
  for (unsigned i = 0; i < 5; ++i) {
    const MYSQL_FIELD* field = mysql_fetch_field_direct(meta, i);
    EXPECT_EQ(field->type, wire[i]) << field->name;
    EXPECT_EQ((field->flags & UNSIGNED_FLAG) != 0, flagged[i]) << field->name;
  }
  mysql_free_result(meta);
  // Each column into an 8-byte integer and into text, as clients bind them.
  uint64_t numbers[5] = {};
  char texts[5][32] = {};
  unsigned long lengths[5] = {};
  MYSQL_BIND binds[10] = {};
  for (unsigned i = 0; i < 5; ++i) {
    binds[i].buffer_type = MYSQL_TYPE_LONGLONG;
    binds[i].buffer = &numbers[i];
    binds[i].is_unsigned = flagged[i] ? 1 : 0;
  }
  ASSERT_EQ(mysql_stmt_bind_result(statement, binds), 0) << mysql_stmt_error(statement);
  ASSERT_EQ(mysql_stmt_fetch(statement), 0) << mysql_stmt_error(statement);
  EXPECT_EQ(numbers[0], 255u);
  EXPECT_EQ(numbers[1], 65535u);
  EXPECT_EQ(numbers[2], UINT64_C(4294967295));
  EXPECT_EQ(numbers[3], UINT64_MAX);
  EXPECT_EQ(static_cast<int64_t>(numbers[4]), -1);
  EXPECT_EQ(mysql_stmt_fetch(statement), MYSQL_NO_DATA);
  ASSERT_EQ(mysql_stmt_execute(statement), 0) << mysql_stmt_error(statement);
  for (unsigned i = 0; i < 5; ++i) {
    binds[5 + i].buffer_type = MYSQL_TYPE_STRING;
    binds[5 + i].buffer = texts[i];
    binds[5 + i].buffer_length = sizeof texts[i];
    binds[5 + i].length = &lengths[i];
  }
  ASSERT_EQ(mysql_stmt_bind_result(statement, binds + 5), 0) << mysql_stmt_error(statement);
  ASSERT_EQ(mysql_stmt_fetch(statement), 0) << mysql_stmt_error(statement);
  const char* expected[] = {"255", "65535", "4294967295", "18446744073709551615", "-1"};
  for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(std::string(texts[i], lengths[i]), expected[i]) << i;
  mysql_stmt_close(statement);
}

}  // namespace
}  // namespace trelun::e2e

namespace trelun::e2e {
namespace {

// A column set twice takes the last value, as in MySQL (refused with 1110
// before). A joined UPDATE's sub-query may read a table of the join that
// is only read (1093 before, as MySQL 5.7 and MariaDB accept it), never
// one the list assigns. A (+) mark is no syntax of MySQL's: 1064 quoting
// where its grammar stops, the ")" of what reads as a call after a
// qualified name, else the "(" (it gave the rows of an inner join). Rows, counts and
// quotes are MariaDB 10.11's; 1093 is MySQL 5.7's rule (MariaDB reads such
// a table before it writes).
TEST_F(DmlStatements, RepeatedColumnsJoinedSubqueriesAndOuterMarksAnswerAsMySqlDoes) {
  Prepare({"CREATE TABLE p1 (id INT PRIMARY KEY, a INT, b VARCHAR(5), KEY ka (a))",
           "CREATE TABLE p2 (id INT PRIMARY KEY, n INT)",
           "INSERT INTO p1 VALUES (1, 1, 'x'), (2, 2, 'y'), (3, 3, 'z')", "INSERT INTO p2 VALUES (1, 10), (2, 20)"});
  EXPECT_EQ(Told("UPDATE p1 SET a = 5, a = 6 WHERE id = 1"), "1 Rows matched: 1  Changed: 1  Warnings: 0");
  EXPECT_EQ(Told("UPDATE p1 SET b = 'q', a = 7, b = 'r' WHERE id = 2"), "1 Rows matched: 1  Changed: 1  Warnings: 0");
  EXPECT_EQ(Told("UPDATE p1 JOIN p2 ON p2.id = p1.id SET p1.a = (SELECT MAX(n) FROM p2) WHERE p1.id = 1"),
            "1 Rows matched: 1  Changed: 1  Warnings: 0");
  EXPECT_EQ(Told("UPDATE p1 JOIN p2 ON p2.id = p1.id SET p1.a = 0 WHERE p1.id IN (SELECT id FROM p2 WHERE n > 15)"),
            "1 Rows matched: 1  Changed: 1  Warnings: 0");
  CheckAnswers(client_, {
      {"SELECT * FROM p1 ORDER BY id", "1|20|x,2|0|r,3|3|z", 0},
      // The key follows the last value.
      {"SELECT id FROM p1 WHERE a = 20", "1", 0},
      {"SELECT id FROM p1 WHERE a = 6", "", 0},
      {"UPDATE p1 JOIN p2 ON p2.id = p1.id SET p1.a = (SELECT MAX(a) FROM p1)", nullptr, 1093},
      {"UPDATE p1 JOIN p2 ON p2.id = p1.id SET p2.n = 1 WHERE p2.id IN (SELECT id FROM p2)", nullptr, 1093},
      {"SELECT p1.id, p2.n FROM p1 LEFT JOIN p2 ON p1.id = p2.id ORDER BY p1.id", "1|10,2|20,3|NULL", 0},
      {"SELECT * FROM p1 ORDER BY id", "1|20|x,2|0|r,3|3|z", 0},
  });
  const std::string head =
      "You have an error in your SQL syntax; check the manual that corresponds to your MySQL server version for "
      "the right syntax to use near '";
  const std::pair<const char*, const char*> marks[] = {
      {"SELECT p1.id, p2.n FROM p1, p2 WHERE p1.id = p2.id (+)", ")' at line 1"},
      {"SELECT p1.id, p2.n FROM p1, p2 WHERE p2.id (+) = p1.id", ") = p1.id' at line 1"},
      {"SELECT p1.id FROM p1, p2 WHERE p2.id(+) = p1.id AND p1.a > 1", ") = p1.id AND p1.a > 1' at line 1"},
      {"UPDATE p1 SET a = 1 WHERE id (+) = 2", "(+) = 2' at line 1"},
  };
  for (const auto& [statement, near] : marks) {
    SCOPED_TRACE(statement);
    EXPECT_NE(RunStatement(client_, statement), 0u);
    EXPECT_EQ(mysql_errno(client_), 1064u);
    EXPECT_EQ(std::string(mysql_error(client_)), head + near);
  }
}

// A single-table UPDATE and ON DUPLICATE KEY UPDATE evaluate their SET
// items left to right, each reading what the items before it assigned,
// also when a column is named twice (it answered 1110); keys follow the
// last value and a NULL an item assigns to a NOT NULL column is refused
// though a later item sets a value. Rows are MariaDB 10.11's, which
// follows MySQL here.
TEST_F(DmlStatements, SetItemsAreEvaluatedLeftToRight) {
  Prepare({"CREATE TABLE o1 (id INT PRIMARY KEY, a INT, b INT, c VARCHAR(20), KEY ka (a))",
           "INSERT INTO o1 VALUES (1, 1, 10, 'x'), (2, 2, 20, 'y'), (3, 3, 30, 'z')",
           "CREATE TABLE nn (id INT PRIMARY KEY, a INT NOT NULL)", "INSERT INTO nn VALUES (1, 1)"});
  for (const char* statement : {"UPDATE o1 SET a = a + 1, a = a * 2 WHERE id = 1",
                                "UPDATE o1 SET a = b, b = a WHERE id = 2",
                                "UPDATE o1 SET c = CONCAT(c, 'z'), c = CONCAT(c, c), a = LENGTH(c) WHERE id = 3",
                                "UPDATE o1 SET b = a * 2, a = b + 1 WHERE id = 1"}) {
    EXPECT_EQ(Told(statement), "1 Rows matched: 1  Changed: 1  Warnings: 0") << statement;
  }
  CheckAnswers(client_, {
      {"SELECT * FROM o1 ORDER BY id", "1|9|8|x,2|20|20|y,3|4|30|zzzz", 0},
      {"SELECT id FROM o1 WHERE a = 4", "3", 0},
      {"SELECT id FROM o1 WHERE a = 9", "1", 0},
      {"SELECT id FROM o1 WHERE a = 2", "", 0},
      {"UPDATE o1 SET a = a + 1, a = a * 2 WHERE a > 5", nullptr, 0},
      {"SELECT * FROM o1 ORDER BY id", "1|20|8|x,2|42|20|y,3|4|30|zzzz", 0},
      {"INSERT INTO o1 VALUES (2, 0, 0, 'q') ON DUPLICATE KEY UPDATE a = a + 1, a = a * 2, c = CONCAT(c, a)",
       nullptr, 0},
      {"INSERT INTO o1 (id, a) VALUES (3, 7) ON DUPLICATE KEY UPDATE a = VALUES(a), b = a + 1", nullptr, 0},
      {"UPDATE o1 SET a = NULL, a = COALESCE(a, 5) WHERE id = 1", nullptr, 0},
      {"SELECT * FROM o1 ORDER BY id", "1|5|8|x,2|86|20|y86,3|7|8|zzzz", 0},
      {"SELECT id FROM o1 FORCE INDEX (ka) WHERE a IN (5, 7, 86) ORDER BY id", "1,2,3", 0},
      {"UPDATE nn SET a = NULL, a = 5 WHERE id = 1", nullptr, 1048},
      {"UPDATE nn SET a = 5, a = NULL WHERE id = 1", nullptr, 1048},
      {"SELECT * FROM nn", "1|1", 0},
  });
}

// A JSON column set twice in one UPDATE: the later item edits the document
// the earlier one made (it saw the row's old document, or failed to read
// the new one, so only the last edit stayed); a column set from it takes
// the new document, and one read as a JSON argument is a JSON value.
// Documents are MariaDB 10.11's.
TEST_F(DmlStatements, LaterSetItemsEditTheDocumentEarlierItemsMade) {
  Prepare({"CREATE TABLE jd (id INT PRIMARY KEY, d JSON, e JSON)",
           R"(INSERT INTO jd VALUES (1, '{"x": 0}', NULL), (2, NULL, '[1]'))"});
  CheckAnswers(client_, {
      {R"(UPDATE jd SET d = JSON_SET(d, '$.a', 1), d = JSON_SET(d, '$.b', 2) WHERE id = 1)", nullptr, 0},
      {R"(UPDATE jd SET d = JSON_SET(d, '$.c', 3), e = d WHERE id = 1)", nullptr, 0},
      {R"(UPDATE jd SET d = '[]', d = JSON_ARRAY_APPEND(d, '$', 3), e = JSON_ARRAY_APPEND(e, '$', d) WHERE id = 2)",
       nullptr, 0},
      {"SELECT id, d, e FROM jd ORDER BY id",
       R"(1|{"a": 1, "b": 2, "c": 3, "x": 0}|{"a": 1, "b": 2, "c": 3, "x": 0},2|[3]|[1, [3]])", 0},
  });
}

}  // namespace
}  // namespace trelun::e2e
