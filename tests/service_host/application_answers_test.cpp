// Answers an application meets in its first minutes, through libmariadb
// against both services of a new instance, each as MySQL 5.7 gives it:
// user-level named locks (job queues and migration tools take one first),
// the column types CREATE TABLE ... AS SELECT makes of aggregates and text
// functions, and the smaller answers of table copies, TIME_FORMAT, notes
// and index names. Every case is a statement and the rows it answers
// (cells joined by '|', rows by ','), or the MySQL error number.
#include <gtest/gtest.h>
#include <mysql.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/service_host/answer_cases.h"
#include "tests/service_host/connected_instance.h"

namespace trelun::e2e {
namespace {

class ApplicationAnswers : public ConnectedInstance {
 protected:
  void SetUp() override {
    ConnectedInstance::SetUp();
    if (HasFatalFailure()) return;
    for (const char* statement : {
             "ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M",
             "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M",
             "CREATE DATABASE app",
             "USE app",
         }) {
      if (AddedBefore(statement)) continue;
      ASSERT_EQ(RunStatement(client_, statement), 0u) << statement << ": " << mysql_error(client_);
    }
  }
  void TearDown() override {
    for (MYSQL* other : others_) mysql_close(other);
    others_.clear();
    ConnectedInstance::TearDown();
  }

  // A further connection as root, closed at the end of the test.
  MYSQL* Connect() {
    MYSQL* other = mysql_init(nullptr);
    if (mysql_real_connect(other, "127.0.0.1", "root", password_.c_str(), "app", port_, nullptr, 0) == nullptr) {
      ADD_FAILURE() << mysql_error(other);
      mysql_close(other);
      return nullptr;
    }
    others_.push_back(other);
    return other;
  }
  void Close(MYSQL* other) {
    std::erase(others_, other);
    mysql_close(other);
  }
  std::string One(MYSQL* client, const std::string& statement) {
    unsigned error = 0;
    const std::string text = AnswerText(client, statement, error);
    EXPECT_EQ(error, 0u) << statement << ": " << mysql_error(client);
    return text;
  }

  std::vector<MYSQL*> others_;
};

TEST_F(ApplicationAnswers, NamedLocksAnswerOneZeroOrNullAcrossSessions) {
  MYSQL* other = Connect();
  ASSERT_NE(other, nullptr);
  CheckAnswers(client_, {
      {"SELECT IS_FREE_LOCK('job'), IS_USED_LOCK('job')", "1|NULL", 0},
      {"SELECT GET_LOCK('job', 0)", "1", 0},
      {"SELECT GET_LOCK('job', 0)", "1", 0},  // held again by its owner
      {"SELECT IS_USED_LOCK('job') = CONNECTION_ID(), IS_FREE_LOCK('JOB')", "1|0", 0},
      {"SELECT GET_LOCK('other', 5)", "1", 0},
      {"SELECT GET_LOCK('', 0)", nullptr, 3057},
      {"SELECT GET_LOCK(NULL, 0)", nullptr, 3057},
      {"SELECT IS_FREE_LOCK(NULL)", nullptr, 3057},
      {"SELECT RELEASE_LOCK(REPEAT('n', 65))", nullptr, 3058},
      {"SELECT GET_LOCK(REPEAT('n', 64), 0), RELEASE_LOCK(REPEAT('n', 64))", "1|1", 0},
  });
  CheckAnswers(other, {
      {"SELECT GET_LOCK('job', 0)", "0", 0},       // another owner's: no wait
      {"SELECT GET_LOCK('job', 1)", "0", 0},       // the time-out passes
      {"SELECT RELEASE_LOCK('job')", "0", 0},      // not this session's
      {"SELECT RELEASE_LOCK('never')", "NULL", 0}, // no such lock
      {"SELECT IS_USED_LOCK('never'), IS_FREE_LOCK('never')", "NULL|1", 0},
      {"SELECT RELEASE_ALL_LOCKS()", "0", 0},
  });
  CheckAnswers(client_, {
      {"SELECT RELEASE_LOCK('job')", "1", 0},  // one hold of two
      {"SELECT IS_FREE_LOCK('job')", "0", 0},
      {"SELECT GET_LOCK('job', 0), RELEASE_ALL_LOCKS()", "1|3", 0},  // every hold counts
      {"SELECT IS_FREE_LOCK('job'), IS_FREE_LOCK('other'), RELEASE_ALL_LOCKS()", "1|1|0", 0},
  });
}

TEST_F(ApplicationAnswers, NamedLocksGoWithTheirSessionAndAWaitEndsByKill) {
  MYSQL* holder = Connect();
  MYSQL* waiter = Connect();
  ASSERT_TRUE(holder != nullptr && waiter != nullptr);
  EXPECT_EQ(One(holder, "SELECT GET_LOCK('held', 0)"), "1");
  // The waiter stands in line without a bound until KILL QUERY ends its
  // statement (1317); its connection stays.
  const std::string waiter_id = One(waiter, "SELECT CONNECTION_ID()");
  std::atomic<bool> done{false};
  unsigned waited_error = 0;
  std::thread wait([&] {
    waited_error = RunStatement(waiter, "SELECT GET_LOCK('held', -1)");
    done = true;
  });
  EXPECT_TRUE(WaitUntil([&] {
    return One(client_, "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + waiter_id +
                            " AND INFO LIKE 'SELECT GET_LOCK%'") == "1";
  }));
  // A kill that lands before the wait begins is not lost: it is asked again
  // until the statement has ended.
  EXPECT_TRUE(WaitUntil([&] {
    if (!done) (void)RunStatement(client_, "KILL QUERY " + waiter_id);
    return done.load();
  }));
  wait.join();
  EXPECT_EQ(waited_error, 1317u);
  EXPECT_EQ(One(waiter, "SELECT IS_USED_LOCK('held') = CONNECTION_ID()"), "0");
  // A session that ends releases what it holds.
  Close(holder);
  EXPECT_TRUE(WaitUntil([&] { return One(client_, "SELECT IS_FREE_LOCK('held')") == "1"; }));
  EXPECT_EQ(One(waiter, "SELECT GET_LOCK('held', 0), RELEASE_LOCK('held')"), "1|1");
}

TEST_F(ApplicationAnswers, CreateTableAsSelectTypesColumnsAsMySqlDerivesThem) {
  for (const char* statement : {
           "CREATE TABLE src (d DECIMAL(10,2), i INT, st ENUM('new','shipped'), name VARCHAR(20) NOT NULL)",
           "INSERT INTO src VALUES (1.25, 2, 'new', 'ab'), (2.50, 3, 'shipped', 'cd')",
           "CREATE TABLE agg AS SELECT SUM(d) AS sd, AVG(d) AS ad, COUNT(*) AS c, SUM(i) AS si, AVG(i) AS ai, "
           "MAX(d) AS xd, COUNT(st) AS cs FROM src",
           "CREATE TABLE txt AS SELECT CONCAT(st, 'x') AS sx, UPPER(name) AS un, CONCAT(name, i) AS ni, "
           "CONCAT(name, '-', name) AS nn FROM src",
           "CREATE TABLE kept AS SELECT st, name, MAX(d) AS md FROM src GROUP BY st, name",
       }) {
    ASSERT_EQ(RunStatement(client_, statement), 0u) << statement << ": " << mysql_error(client_);
  }
  const std::string columns =
      "SELECT COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = 'app' "
      "AND TABLE_NAME = '%' ORDER BY ORDINAL_POSITION";
  const auto of = [&](const std::string& table) {
    std::string text = columns;
    text.replace(text.find('%'), 1, table);
    return text;
  };
  CheckAnswers(client_, {
      {of("agg").c_str(),
       "sd|decimal(32,2)|YES,ad|decimal(14,6)|YES,c|bigint(21)|NO,si|decimal(32,0)|YES,ai|decimal(14,4)|YES,"
       "xd|decimal(10,2)|YES,cs|bigint(21)|NO",
       0},
      {"SELECT * FROM agg", "3.75|1.875000|2|5|2.5000|2.50|2", 0},
      {of("txt").c_str(), "sx|varchar(8)|YES,un|varchar(20)|NO,ni|varchar(31)|YES,nn|varchar(41)|NO", 0},
      {"SELECT * FROM txt ORDER BY sx", "newx|AB|ab2|ab-ab,shippedx|CD|cd3|cd-cd", 0},
      // A column alone keeps its definition, an ENUM its members.
      {of("kept").c_str(), "st|enum('new','shipped')|YES,name|varchar(20)|NO,md|decimal(10,2)|YES", 0},
      {"SELECT * FROM kept ORDER BY st", "new|ab|1.25,shipped|cd|2.50", 0},
  });
}

TEST_F(ApplicationAnswers, SmallerAnswersAsMySqlGivesThem) {
  CheckAnswers(client_, {
      // A copy made LIKE another starts its counter afresh.
      {"CREATE TABLE a (id INT AUTO_INCREMENT PRIMARY KEY, k INT, KEY kk (k))", "", 0},
      {"INSERT INTO a (k) VALUES (1), (2), (3)", "", 0},
      {"CREATE TABLE b LIKE a", "", 0},
      {"INSERT INTO b (k) VALUES (9)", "", 0},
      {"SELECT id, k FROM b", "1|9", 0},
      // The hour forms of a TIME, with its meridian.
      {"SELECT TIME_FORMAT('13:05:09', '%h:%i %p')", "01:05 PM", 0},
      {"SELECT TIME_FORMAT('00:30:00', '%l:%i %p'), TIME_FORMAT('12:00:00', '%I %p')", "12:30 AM|12 PM", 0},
      {"SELECT TIME_FORMAT('100:05:07', '%H %k %h %l %r')", "100 100 04 4 04:05:07 AM", 0},
      // A date text moved by an interval is a date, read without a warning.
      {"SELECT '2024-02-28' + INTERVAL 2 DAY, INTERVAL 1 MONTH + '2024-01-31', '2024-03-01' - INTERVAL 1 DAY",
       "2024-03-01|2024-02-29|2024-02-29", 0},
      {"SHOW WARNINGS", "", 0},
      // The primary key keeps its name.
      {"ALTER TABLE a RENAME INDEX `PRIMARY` TO p", nullptr, 1280},
      {"ALTER TABLE a RENAME INDEX kk TO `PRIMARY`", nullptr, 1280},
      {"ALTER TABLE a RENAME INDEX kk TO `primary`, ADD COLUMN z INT", nullptr, 1280},
      {"ALTER TABLE a RENAME INDEX kk TO k2", "", 0},
      // SHOW INDEX gives each key's cardinality from ANALYZE TABLE's statistics.
      {"INSERT INTO a (k) VALUES (1), (2)", "", 0},
      {"ANALYZE TABLE a", "app.a|analyze|status|OK", 0},
      {"SELECT INDEX_NAME, CARDINALITY FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = 'app' AND "
       "TABLE_NAME = 'a' ORDER BY INDEX_NAME",
       "k2|3,PRIMARY|5", 0},
      // Defaults show the value their column keeps, not the text written.
      {"CREATE TABLE dflt (n INT DEFAULT '1', p DECIMAL(5,2) DEFAULT 1.5, r INT DEFAULT 1.5, f BOOL DEFAULT true, "
       "dt DATETIME DEFAULT '2024-01-01', d DATE DEFAULT '2024-1-2', ts TIMESTAMP NULL DEFAULT CURRENT_TIMESTAMP, "
       "s VARCHAR(5) DEFAULT '01', e ENUM('x','y') DEFAULT 'y')",
       "", 0},
      {"SELECT GROUP_CONCAT(COLUMN_DEFAULT ORDER BY ORDINAL_POSITION SEPARATOR '|') FROM information_schema.COLUMNS "
       "WHERE TABLE_SCHEMA = 'app' AND TABLE_NAME = 'dflt'",
       "1|1.50|2|1|2024-01-01 00:00:00|2024-01-02|CURRENT_TIMESTAMP|01|y", 0},
      {"SHOW COLUMNS FROM dflt LIKE 'dt'", "dt|datetime|YES||2024-01-01 00:00:00|", 0},
      // BOOL is a signed TINYINT(1).
      {"CREATE TABLE flags (f BOOL, g BOOLEAN)", "", 0},
      {"SELECT COLUMN_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = 'app' AND TABLE_NAME = 'flags'",
       "tinyint(1),tinyint(1)", 0},
  });
  // An existing table under IF NOT EXISTS: OK with MySQL's note.
  ASSERT_EQ(RunStatement(client_, "CREATE TABLE IF NOT EXISTS a (x INT)"), 0u) << mysql_error(client_);
  EXPECT_EQ(mysql_warning_count(client_), 1u);
  CheckAnswers(client_, {
      {"SHOW WARNINGS", "Note|1050|Table 'a' already exists", 0},
      {"SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = 'app' AND TABLE_NAME = 'a'", "2", 0},
  });
}

TEST_F(ApplicationAnswers, TextColumnsAndConnectionsNameTheirOwnSetAndCollation) {
  CheckAnswers(client_, {
      {"CREATE TABLE u (id INT PRIMARY KEY, a VARCHAR(10), b VARCHAR(10) COLLATE utf8mb4_bin, "
       "c VARCHAR(5) CHARACTER SET latin1) DEFAULT CHARSET=utf8mb4",
       "", 0},
      {"INSERT INTO u VALUES (1, 'x', 'y', 'z')", "", 0},
      {"SELECT COLUMN_NAME, CHARACTER_SET_NAME, COLLATION_NAME FROM information_schema.COLUMNS "
       "WHERE TABLE_SCHEMA = 'app' AND TABLE_NAME = 'u' ORDER BY ORDINAL_POSITION",
       "id|NULL|NULL,a|utf8mb4|utf8mb4_general_ci,b|utf8mb4|utf8mb4_bin,c|latin1|latin1_swedish_ci", 0},
      {"SHOW FULL COLUMNS FROM u LIKE 'c'", "c|varchar(5)|latin1_swedish_ci|YES||NULL||select,insert,update,references|",
       0},
      {"SELECT COLLATION(a), CHARSET(a), COLLATION(b), CHARSET(b), COLLATION(c), CHARSET(c) FROM u",
       "utf8mb4_general_ci|utf8mb4|utf8mb4_bin|utf8mb4|latin1_swedish_ci|latin1", 0},
      {"SELECT COLLATION(1), CHARSET(1), COLLATION(CAST('x' AS BINARY))", "binary|binary|binary", 0},
      // A column of the table's set takes the table's collation.
      {"CREATE TABLE uc (a VARCHAR(5), b VARCHAR(5) CHARACTER SET latin1) CHARSET utf8mb4 COLLATE utf8mb4_unicode_ci",
       "", 0},
      {"INSERT INTO uc VALUES ('x', 'y')", "", 0},
      {"SELECT COLLATION(a), COLLATION(b) FROM uc", "utf8mb4_unicode_ci|latin1_swedish_ci", 0},
      {"SELECT GROUP_CONCAT(COLLATION_NAME ORDER BY ORDINAL_POSITION) FROM information_schema.COLUMNS "
       "WHERE TABLE_SCHEMA = 'app' AND TABLE_NAME = 'uc'",
       "utf8mb4_unicode_ci,latin1_swedish_ci", 0},
      {"SELECT TABLE_NAME, TABLE_COLLATION FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'app' ORDER BY 1",
       "u|utf8mb4_general_ci,uc|utf8mb4_unicode_ci", 0},
      // 2 a column, 4 a literal text, 5 a number, 6 NULL.
      {"SELECT COERCIBILITY(a), COERCIBILITY('x'), COERCIBILITY(1), COERCIBILITY(NULL), COERCIBILITY(id) FROM u",
       "2|4|5|6|5", 0},
      // A literal has the connection's collation.
      {"SET NAMES utf8mb4", "", 0},
      {"SELECT COLLATION('x'), CHARSET('x'), @@collation_connection", "utf8mb4_general_ci|utf8mb4|utf8mb4_general_ci",
       0},
      {"SET NAMES latin1", "", 0},
      {"SELECT COLLATION('x'), CHARSET('x')", "latin1_swedish_ci|latin1", 0},
  });
}

}  // namespace
}  // namespace trelun::e2e
