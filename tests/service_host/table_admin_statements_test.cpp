// LOCK TABLES, RENAME TABLE, TRUNCATE and ANALYZE TABLE as a stock client
// meets them, against both services of a new instance; and a database
// dumped by mariadb-dump and read back by the mariadb client into a fresh
// database, every row and every SHOW CREATE TABLE compared.
#include <gtest/gtest.h>
#include <mysql.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/service_host/connected_instance.h"

namespace trelun::e2e {
namespace {

struct Step {
  const char* statement;
  unsigned error;  // 0: OK
};

class TableAdminStatements : public ConnectedInstance {
 protected:
  // The slow-statement test sets a global variable for all sessions: it
  // gets an instance of its own.
  bool SharesInstance() const override {
    return !CurrentTestIs({"SlowStatementsAreListedWithTheirPasswordsMasked"});
  }
  void SetUp() override {
    ConnectedInstance::SetUp();
    if (HasFatalFailure()) return;
    std::string failure;
    ASSERT_TRUE(RunSetupStatements({"ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M",
                                    "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M",
                                    "CREATE DATABASE shop", "USE shop"},
                                   &failure))
        << failure;
  }
  void TearDown() override {
    for (MYSQL*& other : others_) Close(other);
    ConnectedInstance::TearDown();
  }

  // A new connection as root in database `shop` (null: none).
  MYSQL* Connect(const char* database = nullptr) {
    MYSQL* client = mysql_init(nullptr);
    if (mysql_real_connect(client, "127.0.0.1", "root", password_.c_str(), database, port_, nullptr, 0) != nullptr) {
      return client;
    }
    mysql_close(client);
    return nullptr;
  }
  MYSQL* Other() {
    others_.push_back(Connect("shop"));
    return others_.back();
  }
  static void Close(MYSQL*& client) {
    if (client != nullptr) mysql_close(client);
    client = nullptr;
  }
  // Runs one statement: 0, or the MySQL error number.
  static unsigned Run(MYSQL* client, const std::string& statement) {
    if (mysql_query(client, statement.c_str()) == 0) {
      if (MYSQL_RES* rows = mysql_store_result(client); rows != nullptr) mysql_free_result(rows);
      return 0;
    }
    return mysql_errno(client);
  }
  template <size_t N>
  static void RunSteps(MYSQL* client, const Step (&steps)[N]) {
    for (const Step& step : steps) {
      SCOPED_TRACE(step.statement);
      EXPECT_EQ(Run(client, step.statement), step.error) << mysql_error(client);
    }
  }
  // mariadb-dump of `database` with its default options, the database
  // dropped, then the dump read back by the mariadb client.
  void DumpDropAndRestore(const std::string& database) {
    const std::string file = home_ + "dump.sql";
    const CommandResult dump = RunCommand("mariadb-dump --no-defaults -h127.0.0.1 -P" + std::to_string(port_) +
                                          " -uroot -p" + password_ + " --databases " + database +
                                          " --result-file=" + file);
    ASSERT_EQ(dump.exit_code, 0) << dump.output;
    // The dump's own queries (its tablespace query groups by some columns
    // only, under the sql_mode '' it sets) raise nothing it would print.
    EXPECT_EQ(dump.output.find("Error"), std::string::npos) << dump.output;
    ASSERT_EQ(Run(client_, "DROP DATABASE " + database), 0u) << mysql_error(client_);
    const CommandResult restore = Client(password_, "< " + file);
    ASSERT_EQ(restore.exit_code, 0) << restore.output;
  }
  // The rows of a query, cells joined by '|', rows by '\n'.
  static std::string Rows(MYSQL* client, const std::string& query) {
    if (mysql_query(client, query.c_str()) != 0) return "error " + std::to_string(mysql_errno(client));
    MYSQL_RES* result = mysql_store_result(client);
    if (result == nullptr) return "no result";
    std::string text;
    const unsigned columns = mysql_num_fields(result);
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
      const unsigned long* lengths = mysql_fetch_lengths(result);
      for (unsigned c = 0; c < columns; ++c) {
        if (c != 0) text += '|';
        text += row[c] != nullptr ? std::string(row[c], lengths[c]) : "NULL";
      }
      text += '\n';
    }
    mysql_free_result(result);
    return text;
  }
  // Whether the session with this id waits for a table lock now.
  bool WaitsForTableLock(unsigned long id) { return StateOf(id) == "Waiting for table level lock\n"; }
  bool WaitsForRowLock(unsigned long id) { return StateOf(id) == "Waiting for row lock\n"; }
  std::string StateOf(unsigned long id) {
    return Rows(client_, "SELECT STATE FROM INFORMATION_SCHEMA.PROCESSLIST WHERE ID = " + std::to_string(id));
  }

  std::vector<MYSQL*> others_;
};

// One session under LOCK TABLES: what it may use and change.
TEST_F(TableAdminStatements, LockTablesLimitsTheSessionToWhatItLocked) {
  const Step steps[] = {
      {"CREATE TABLE t1 (id INT PRIMARY KEY, v INT)", 0},
      {"CREATE TABLE t2 (id INT PRIMARY KEY)", 0},
      {"CREATE TABLE t3 (id INT PRIMARY KEY)", 0},
      {"INSERT INTO t1 VALUES (1, 10)", 0},
      // Every word is read: no lock kind, a missing comma, an unknown kind.
      {"LOCK TABLES t1", 1064},
      {"LOCK TABLES t1 READ, t2", 1064},
      {"LOCK TABLES t1 READ t2 WRITE", 1064},
      {"LOCK TABLES t1 SHARE", 1064},
      {"LOCK TABLES nosuch READ", 1146},
      {"LOCK TABLES t1 READ, t2 AS x WRITE, shop.t3 READ LOCAL", 0},
      {"SELECT * FROM t1", 0},
      {"SELECT * FROM t3", 0},
      // t2 is locked as x: that is the name the session may use.
      {"INSERT INTO t2 VALUES (1)", 1100},
      {"UPDATE t2 AS x SET id = id + 1", 0},
      {"SELECT * FROM t2 AS x", 0},
      {"INSERT INTO t1 VALUES (2, 20)", 1099},
      {"UPDATE t3 SET id = 2", 1099},
      {"TRUNCATE TABLE t1", 1099},
      {"TRUNCATE TABLE t2", 1100},
      {"LOCK TABLES t2 WRITE", 0},
      {"TRUNCATE TABLE t2", 0},
      // A new LOCK TABLES replaces the old locks.
      {"LOCK TABLES t1 WRITE", 0},
      {"SELECT * FROM t2", 1100},
      {"INSERT INTO t1 VALUES (2, 20)", 0},
      {"UNLOCK TABLES", 0},
      {"SELECT * FROM t2", 0},
      {"UNLOCK TABLES", 0},
      // A built-in table reads under any lock (a dump's --routines locks
      // mysql.proc): locking it for reading holds nothing.
      {"LOCK TABLES mysql.proc READ, t1 READ", 0},
      {"SELECT COUNT(*) FROM mysql.proc", 0},
      {"SELECT * FROM t1", 0},
      {"SELECT * FROM t2", 1100},
      {"UNLOCK TABLES", 0},
      // START TRANSACTION lets the locks go.
      {"LOCK TABLES t1 READ", 0},
      {"START TRANSACTION", 0},
      {"INSERT INTO t3 VALUES (5)", 0},
      {"COMMIT", 0},
  };
  RunSteps(client_, steps);
  EXPECT_EQ(Rows(client_, "SELECT id, v FROM t1 ORDER BY id"), "1|10\n2|20\n");
}

// LOCK TABLES with aliases, as MySQL takes them: a table locked under an
// alias is reached by that alias alone, a table locked by its name by its
// name alone; the refusal names the table as the statement names it.
TEST_F(TableAdminStatements, LockTablesAliasesAreTheNamesTheSessionMayUse) {
  const Step setup[] = {
      {"CREATE TABLE t (id INT PRIMARY KEY, v INT)", 0},
      {"INSERT INTO t VALUES (1, 10), (2, 20)", 0},
  };
  RunSteps(client_, setup);
  const struct {
    const char* statement;
    unsigned error;
    const char* message;  // what the refusal's text says, when one is expected
  } steps[] = {
      {"LOCK TABLES t AS a READ", 0, nullptr},
      {"SELECT COUNT(*) FROM t AS a", 0, nullptr},
      {"SELECT COUNT(*) FROM t a WHERE a.v > 10", 0, nullptr},
      {"SELECT COUNT(*) FROM t", 1100, "Table 't' was not locked with LOCK TABLES"},
      {"SELECT COUNT(*) FROM t AS b", 1100, "Table 'b' was not locked with LOCK TABLES"},
      {"LOCK TABLES t READ", 0, nullptr},
      {"SELECT COUNT(*) FROM t", 0, nullptr},
      {"SELECT COUNT(*) FROM t AS a", 1100, "Table 'a' was not locked with LOCK TABLES"},
      // One table under two names: each name keeps its own mode.
      {"LOCK TABLES t AS a READ, t WRITE", 0, nullptr},
      {"INSERT INTO t VALUES (3, 30)", 0, nullptr},
      {"SELECT COUNT(*) FROM t JOIN t AS a ON a.id = t.id", 0, nullptr},
      {"UPDATE t AS a SET v = 0", 1099, "Table 'a' was locked with a READ lock and can't be updated"},
      {"UNLOCK TABLES", 0, nullptr},
      {"SELECT COUNT(*) FROM t AS b", 0, nullptr},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.statement);
    EXPECT_EQ(Run(client_, step.statement), step.error) << mysql_error(client_);
    if (step.message != nullptr) {
      EXPECT_NE(std::string(mysql_error(client_)).find(step.message), std::string::npos) << mysql_error(client_);
    }
  }
  EXPECT_EQ(Rows(client_, "SELECT id, v FROM t ORDER BY id"), "1|10\n2|20\n3|30\n");
}

// LOCK TABLES commits the open transaction first.
TEST_F(TableAdminStatements, LockTablesCommitsTheOpenTransaction) {
  ASSERT_EQ(Run(client_, "CREATE TABLE t (id INT PRIMARY KEY)"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "START TRANSACTION"), 0u);
  ASSERT_EQ(Run(client_, "INSERT INTO t VALUES (1)"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "LOCK TABLES t WRITE"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "ROLLBACK"), 0u);
  ASSERT_EQ(Run(client_, "UNLOCK TABLES"), 0u);
  EXPECT_EQ(Rows(Other(), "SELECT id FROM t"), "1\n");
}

// Two sessions: what B may do while A holds a lock, and how B's waiting
// statement goes on once A lets go (by UNLOCK TABLES, or by ending).
TEST_F(TableAdminStatements, OtherSessionsWaitForAWriteLockAndReadUnderAReadLock) {
  ASSERT_EQ(Run(client_, "CREATE TABLE t (id INT PRIMARY KEY)"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "INSERT INTO t VALUES (1)"), 0u);
  struct Case {
    const char* lock;
    const char* statement;  // B's
    bool waits;
    bool by_disconnect;     // A ends its session in place of UNLOCK TABLES
  };
  const Case cases[] = {
      {"LOCK TABLES t READ", "SELECT COUNT(*) FROM t", false, false},
      {"LOCK TABLES t READ", "INSERT INTO t VALUES (2)", true, false},
      {"LOCK TABLES t WRITE", "SELECT COUNT(*) FROM t", true, false},
      {"LOCK TABLES t WRITE", "INSERT INTO t VALUES (3)", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lock) + " / " + c.statement);
    MYSQL* a = Connect("shop");
    MYSQL* b = Connect("shop");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(Run(a, c.lock), 0u) << mysql_error(a);
    ASSERT_EQ(mysql_send_query(b, c.statement, std::strlen(c.statement)), 0) << mysql_error(b);
    if (c.waits) {
      const unsigned long id = mysql_thread_id(b);
      EXPECT_TRUE(WaitUntil([&] { return WaitsForTableLock(id); }));
      if (c.by_disconnect) {
        Close(a);
      } else {
        EXPECT_EQ(Run(a, "UNLOCK TABLES"), 0u) << mysql_error(a);
      }
    }
    EXPECT_EQ(mysql_read_query_result(b), 0) << mysql_error(b);
    if (MYSQL_RES* rows = mysql_store_result(b); rows != nullptr) mysql_free_result(rows);
    Close(a);
    Close(b);
  }
  EXPECT_EQ(Rows(client_, "SELECT id FROM t ORDER BY id"), "1\n2\n3\n");
}

// A LOCK TABLES waits for another session's lock in its way.
TEST_F(TableAdminStatements, LockTablesWaitsForAnotherSessionsWriteLock) {
  ASSERT_EQ(Run(client_, "CREATE TABLE t (id INT PRIMARY KEY)"), 0u) << mysql_error(client_);
  MYSQL* a = Other();
  MYSQL* b = Other();
  ASSERT_EQ(Run(a, "LOCK TABLES t WRITE"), 0u) << mysql_error(a);
  const char* lock = "LOCK TABLES t READ";
  ASSERT_EQ(mysql_send_query(b, lock, std::strlen(lock)), 0);
  const unsigned long id = mysql_thread_id(b);
  EXPECT_TRUE(WaitUntil([&] { return WaitsForTableLock(id); }));
  ASSERT_EQ(Run(a, "INSERT INTO t VALUES (7)"), 0u) << mysql_error(a);
  ASSERT_EQ(Run(a, "UNLOCK TABLES"), 0u);
  EXPECT_EQ(mysql_read_query_result(b), 0) << mysql_error(b);
  EXPECT_EQ(Rows(b, "SELECT id FROM t"), "7\n");
  EXPECT_EQ(Run(b, "INSERT INTO t VALUES (8)"), 1099u);
}

// The first LOCK TABLES waits for a statement of another session that is
// already running on its table (here one waiting for a row another
// transaction holds), and the statement's change comes first.
TEST_F(TableAdminStatements, TheFirstLockTablesWaitsForARunningStatement) {
  ASSERT_EQ(Run(client_, "CREATE TABLE t (id INT PRIMARY KEY, v INT)"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "INSERT INTO t VALUES (1, 0)"), 0u) << mysql_error(client_);
  MYSQL* holder = Other();
  MYSQL* writer = Other();
  MYSQL* locker = Other();
  ASSERT_EQ(Run(holder, "START TRANSACTION"), 0u);
  ASSERT_EQ(Run(holder, "UPDATE t SET v = 1 WHERE id = 1"), 0u) << mysql_error(holder);
  const char* update = "UPDATE t SET v = v + 10 WHERE id = 1";
  ASSERT_EQ(mysql_send_query(writer, update, std::strlen(update)), 0);
  const unsigned long writer_id = mysql_thread_id(writer);
  ASSERT_TRUE(WaitUntil([&] { return WaitsForRowLock(writer_id); }));
  const char* lock = "LOCK TABLES t WRITE";
  ASSERT_EQ(mysql_send_query(locker, lock, std::strlen(lock)), 0);
  const unsigned long locker_id = mysql_thread_id(locker);
  EXPECT_TRUE(WaitUntil([&] { return WaitsForTableLock(locker_id); }));
  ASSERT_EQ(Run(holder, "COMMIT"), 0u);
  EXPECT_EQ(mysql_read_query_result(writer), 0) << mysql_error(writer);
  EXPECT_EQ(mysql_read_query_result(locker), 0) << mysql_error(locker);
  EXPECT_EQ(Rows(locker, "SELECT v FROM t"), "11\n");
  ASSERT_EQ(Run(locker, "UNLOCK TABLES"), 0u);
}

TEST_F(TableAdminStatements, RenameTableIsOneChangeAndSurvivesARestart) {
  const Step steps[] = {
      {"CREATE DATABASE other", 0},
      {"CREATE TABLE a (id INT PRIMARY KEY, name VARCHAR(10), KEY k_name (name))", 0},
      {"CREATE TABLE b (id INT PRIMARY KEY)", 0},
      {"CREATE TABLE m (id INT)", 0},
      {"CREATE TABLE b1 (id INT)", 0},
      {"INSERT INTO a VALUES (1, 'x'), (2, 'y')", 0},
      {"INSERT INTO b VALUES (10)", 0},
      // A swap through a third name.
      {"RENAME TABLE a TO tmp, b TO a, tmp TO b", 0},
      // The second pair's target exists: nothing is renamed.
      {"RENAME TABLE m TO c1, m TO b1", 1146},
      {"RENAME TABLE m TO c1, a TO b1", 1050},
      {"RENAME TABLE nosuch TO c2", 1146},
      {"RENAME TABLE m TO nodb.m", 1049},
      {"RENAME TABLE a b", 1064},
      // Across databases.
      {"RENAME TABLE m TO other.moved", 0},
  };
  RunSteps(client_, steps);
  const auto check = [&] {
    EXPECT_EQ(Rows(client_, "SELECT id FROM shop.a"), "10\n");
    EXPECT_EQ(Rows(client_, "SELECT id, name FROM shop.b WHERE name = 'y'"), "2|y\n");
    EXPECT_EQ(Rows(client_, "SELECT COUNT(*) FROM shop.b"), "2\n");
    EXPECT_EQ(Rows(client_, "SELECT COUNT(*) FROM other.moved"), "0\n");
    EXPECT_EQ(Rows(client_, "SELECT * FROM shop.c1"), "error 1146");
    EXPECT_EQ(Rows(client_, "SELECT * FROM shop.m"), "error 1146");
    EXPECT_EQ(Rows(client_, "SELECT * FROM shop.tmp"), "error 1146");
  };
  check();
  Close(client_);
  ASSERT_EQ(Config("stop").exit_code, 0);
  const CommandResult start = Config("start");
  ASSERT_EQ(start.exit_code, 0) << start.output;
  client_ = Connect("shop");
  ASSERT_NE(client_, nullptr);
  check();
  // The names taken are free again, and the new ones taken.
  EXPECT_EQ(Run(client_, "CREATE TABLE tmp (id INT)"), 0u) << mysql_error(client_);
  EXPECT_EQ(Run(client_, "CREATE TABLE b (id INT)"), 1050u);
}

TEST_F(TableAdminStatements, TruncateEmptiesTheTableAndRestartsItsCounter) {
  const Step steps[] = {
      {"CREATE TABLE n (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20), UNIQUE KEY u (name))", 0},
      {"INSERT INTO n (name) VALUES ('a'), ('b'), ('c')", 0},
      {"TRUNCATE TABLE n", 0},
      // The unique key's entries went with the rows.
      {"INSERT INTO n (name) VALUES ('a')", 0},
      // Inside a transaction TRUNCATE commits it first: the ROLLBACK after
      // it takes back nothing, and the rows stay gone.
      {"START TRANSACTION", 0},
      {"INSERT INTO n (name) VALUES ('b')", 0},
      {"TRUNCATE TABLE n", 0},
      {"ROLLBACK", 0},
      {"INSERT INTO n (name) VALUES ('a')", 0},
  };
  RunSteps(client_, steps);
  EXPECT_EQ(Rows(client_, "SELECT id, name FROM n"), "1|a\n");
  Close(client_);
  ASSERT_EQ(Config("stop").exit_code, 0);
  ASSERT_EQ(Config("start").exit_code, 0);
  client_ = Connect("shop");
  ASSERT_NE(client_, nullptr);
  EXPECT_EQ(Rows(client_, "SELECT id, name FROM n"), "1|a\n");
}

TEST_F(TableAdminStatements, AnalyzeAnswersARowPerTable) {
  const Step steps[] = {
      {"CREATE TABLE t1 (id INT PRIMARY KEY, k INT, s VARCHAR(20))", 0},
      {"CREATE TABLE t2 (id INT)", 0},
      {"INSERT INTO t1 VALUES (1, 5, 'a'), (2, 5, 'b'), (3, 7, NULL)", 0},
      {"ANALYZE t1", 1064},
      {"ANALYZE TABLE a.b.c", 1064},
  };
  RunSteps(client_, steps);
  EXPECT_EQ(Rows(client_, "ANALYZE TABLE t1"), "shop.t1|analyze|status|OK\n");
  EXPECT_EQ(Rows(client_, "ANALYZE LOCAL TABLE shop.t1, nosuch, t2"),
            "shop.t1|analyze|status|OK\n"
            "shop.nosuch|analyze|Error|Table 'shop.nosuch' doesn't exist\n"
            "shop.nosuch|analyze|status|Operation failed\n"
            "shop.t2|analyze|status|OK\n");
  // Two sessions at once both succeed.
  MYSQL* b = Other();
  const char* analyze = "ANALYZE TABLE t1";
  ASSERT_EQ(mysql_send_query(b, analyze, std::strlen(analyze)), 0);
  EXPECT_EQ(Rows(client_, analyze), "shop.t1|analyze|status|OK\n");
  ASSERT_EQ(mysql_read_query_result(b), 0) << mysql_error(b);
  MYSQL_RES* rows = mysql_store_result(b);
  ASSERT_NE(rows, nullptr);
  MYSQL_ROW row = mysql_fetch_row(rows);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row[3], "OK");
  mysql_free_result(rows);
}

// CHECKSUM TABLE: equal rows give equal numbers whatever their order or
// history, before and after a restart; a missing table reads NULL with
// its error as a warning.
TEST_F(TableAdminStatements, ChecksumTableFollowsTheRowsAlone) {
  const Step steps[] = {
      {"CREATE TABLE a (id INT PRIMARY KEY, s VARCHAR(20), d DECIMAL(6,2), j JSON, KEY k_s (s))", 0},
      {"CREATE TABLE b (id INT PRIMARY KEY, s VARCHAR(20), d DECIMAL(6,2), j JSON, KEY k_s (s))", 0},
      {"CREATE TABLE e (id INT)", 0},
      {"INSERT INTO a VALUES (1, 'x', 1.50, '{\"k\": [1, 2]}'), (2, NULL, 2.00, NULL), (3, '', NULL, '[]')", 0},
      {"INSERT INTO b VALUES (3, '', NULL, '[]'), (1, 'y', 1.50, '{\"k\": [1, 2]}')", 0},
      {"UPDATE b SET s = 'x' WHERE id = 1", 0},
      {"INSERT INTO b VALUES (2, NULL, 2.00, NULL)", 0},
      {"CHECKSUM TABLE a FAST", 1064},
      {"CHECKSUM a", 1064},
  };
  RunSteps(client_, steps);
  const std::string sum = Rows(client_, "CHECKSUM TABLE a");
  ASSERT_EQ(sum.rfind("shop.a|", 0), 0u) << sum;
  const std::string number = sum.substr(7);
  EXPECT_NE(number, "NULL\n");
  EXPECT_EQ(Rows(client_, "CHECKSUM TABLE b EXTENDED"), "shop.b|" + number);
  EXPECT_EQ(Rows(client_, "CHECKSUM TABLE e"), "shop.e|0\n");
  // NULL and '' differ, so do a changed value and a row gone.
  const Step changes[] = {{"UPDATE b SET s = NULL WHERE id = 3", 0}};
  RunSteps(client_, changes);
  const std::string changed = Rows(client_, "CHECKSUM TABLE b");
  EXPECT_NE(changed, "shop.b|" + number);
  const Step back[] = {{"UPDATE b SET s = '' WHERE id = 3", 0}, {"DELETE FROM a WHERE id = 2", 0}};
  RunSteps(client_, back);
  EXPECT_EQ(Rows(client_, "CHECKSUM TABLE b"), "shop.b|" + number);
  EXPECT_NE(Rows(client_, "CHECKSUM TABLE a"), "shop.a|" + number);
  EXPECT_EQ(Rows(client_, "CHECKSUM TABLES b, nosuch QUICK"), "shop.b|" + number + "shop.nosuch|NULL\n");
  EXPECT_EQ(Rows(client_, "SHOW WARNINGS"), "Error|1146|Table 'shop.nosuch' doesn't exist\n");
  Close(client_);
  ASSERT_EQ(Config("stop").exit_code, 0);
  const CommandResult start = Config("start");
  ASSERT_EQ(start.exit_code, 0) << start.output;
  client_ = Connect("shop");
  ASSERT_NE(client_, nullptr);
  EXPECT_EQ(Rows(client_, "CHECKSUM TABLE shop.b"), "shop.b|" + number);
}

// CHECK, OPTIMIZE and REPAIR TABLE answer MySQL's four columns: CHECK reads
// every cached index of the table, OPTIMIZE renews its statistics, REPAIR
// says it has nothing to repair; a missing table is named and the
// statement goes on.
TEST_F(TableAdminStatements, CheckOptimizeAndRepairAnswerARowPerTable) {
  const Step steps[] = {
      {"CREATE TABLE t1 (id INT PRIMARY KEY, k INT, s VARCHAR(40), KEY k_k (k), KEY k_s (s))", 0},
      {"CHECK t1", 1064},
      {"CHECK TABLE t1 SLOW", 1064},
      {"OPTIMIZE TABLE t1 QUICK", 1064},
  };
  RunSteps(client_, steps);
  // Enough rows for trees of more than one level.
  std::string insert = "INSERT INTO t1 VALUES ";
  for (int n = 0; n < 3000; ++n) {
    insert += (n != 0 ? ",(" : "(") + std::to_string(n) + "," + std::to_string(n % 97) + ",'row " +
              std::to_string(n * 7919 % 3001) + " of the table')";
  }
  ASSERT_EQ(Run(client_, insert), 0u) << mysql_error(client_);
  EXPECT_EQ(Rows(client_, "CHECK TABLE t1"), "shop.t1|check|status|OK\n");
  EXPECT_EQ(Rows(client_, "CHECK TABLES t1, nosuch FOR UPGRADE EXTENDED"),
            "shop.t1|check|status|OK\n"
            "shop.nosuch|check|Error|Table 'shop.nosuch' doesn't exist\n"
            "shop.nosuch|check|status|Operation failed\n");
  EXPECT_EQ(Rows(client_, "OPTIMIZE NO_WRITE_TO_BINLOG TABLE t1"), "shop.t1|optimize|status|OK\n");
  EXPECT_EQ(Rows(client_, "REPAIR TABLE t1 QUICK USE_FRM"),
            "shop.t1|repair|note|The storage engine for the table doesn't support repair\n");
  // The rows are as they were.
  EXPECT_EQ(Rows(client_, "SELECT COUNT(*), SUM(k) FROM t1 WHERE k < 97"), "3000|143685\n");
}

// mariadb-dump of a database with its default options, then the dump read
// back by the mariadb client after the database is dropped: the same rows
// and the same SHOW CREATE TABLE, and the counters go on where they were.
TEST_F(TableAdminStatements, ADumpRestoresEveryRowAndDefinition) {
  const Step steps[] = {
      {"CREATE DATABASE src", 0},
      {"USE src", 0},
      {"CREATE TABLE items (id INT AUTO_INCREMENT PRIMARY KEY, big BIGINT, price DECIMAL(10,2), "
       "name VARCHAR(100), made DATE, seen DATETIME, ts TIMESTAMP NULL, KEY k_name (name))", 0},
      {"INSERT INTO items (big, price, name, made, seen, ts) VALUES "
       "(9000000000, 12.50, 'it''s a \\\\ test \\\"q\\\"', '2024-01-31', '2024-01-31 12:34:56', '2024-02-01 00:00:01'), "
       "(NULL, NULL, NULL, NULL, NULL, NULL), "
       "(-5, 0.00, '北京 café', '1999-12-31', '2000-01-01 00:00:00', NULL), "
       "(0, -99999999.99, '', '2000-02-29', '2038-01-19 03:14:07', '1970-01-02 00:00:00')", 0},
      {"CREATE TABLE people (pid BIGINT PRIMARY KEY, nick VARCHAR(20) NOT NULL, score INT DEFAULT 7, "
       "UNIQUE KEY u_nick (nick)) DEFAULT CHARSET=utf8mb4", 0},
      {"INSERT INTO people VALUES (1, 'a\\tb', 3), (2, 'x', NULL), (3, '🙂', 0)", 0},
      {"CREATE TABLE empty_one (id INT)", 0},
      {"CREATE TABLE orders (id INT PRIMARY KEY, status ENUM('new','paid','void') NOT NULL DEFAULT 'new', "
       "tags SET('a','b','c'), kind ENUM('x','y'))", 0},
      {"INSERT INTO orders VALUES (1, 'paid', 'a,c', 'y'), (2, DEFAULT, '', NULL), (3, 0, NULL, 'x'), "
       "(4, 'void', 'c,b,a', NULL)", 0},
  };
  RunSteps(client_, steps);
  const char* tables[] = {"items", "people", "empty_one", "orders"};
  const auto snapshot = [&] {
    std::string text;
    for (const char* table : tables) {
      text += Rows(client_, std::string("SHOW CREATE TABLE src.") + table);
      text += Rows(client_, std::string("SELECT * FROM src.") + table + " ORDER BY 1");
    }
    return text + Rows(client_, "SELECT status + 0, tags + 0, kind + 0 FROM src.orders ORDER BY id");
  };
  const std::string before = snapshot();
  ASSERT_EQ(before.find("error"), std::string::npos) << before;
  // ENUM and SET values show their members (0 is the ENUM's error value '').
  EXPECT_NE(before.find("1|paid|a,c|y\n2|new||NULL\n3||NULL|x\n4|void|a,b,c|NULL\n2|5|2\n1|0|NULL\n0|NULL|1\n"),
            std::string::npos)
      << before;
  ASSERT_NO_FATAL_FAILURE(DumpDropAndRestore("src"));
  EXPECT_EQ(snapshot(), before);
  // The counter goes on past the restored keys.
  ASSERT_EQ(Run(client_, "INSERT INTO src.items (name) VALUES ('next')"), 0u) << mysql_error(client_);
  EXPECT_EQ(Rows(client_, "SELECT id FROM src.items WHERE name = 'next'"), "5\n");
}

// A column neither grouped nor fixed by the grouped ones is refused only
// while the session's sql_mode holds ONLY_FULL_GROUP_BY.
TEST_F(TableAdminStatements, UngroupedColumnsFollowTheSqlMode) {
  const Step steps[] = {
      {"CREATE DATABASE grp", 0},
      {"CREATE TABLE grp.t (id INT PRIMARY KEY, g INT, v INT)", 0},
      {"INSERT INTO grp.t VALUES (1, 1, 5), (2, 1, 5), (3, 2, 7)", 0},
      {"SET sql_mode = 'ONLY_FULL_GROUP_BY'", 0},
      {"SELECT g, v FROM grp.t GROUP BY g", 1055},
      {"SELECT id, v FROM grp.t GROUP BY id", 0},
      {"SET sql_mode = ''", 0},
  };
  RunSteps(client_, steps);
  EXPECT_EQ(Rows(client_, "SELECT g, v, COUNT(*) FROM grp.t GROUP BY g ORDER BY g"), "1|5|2\n2|7|1\n");
  EXPECT_EQ(Run(client_, "DROP DATABASE grp"), 0u) << mysql_error(client_);
}

// Views go through the same round trip: mariadb-dump writes a stand-in
// for each view before the tables and the view itself after them; the
// restored views read the restored rows and show the same definition.
TEST_F(TableAdminStatements, ADumpRestoresViews) {
  const Step steps[] = {
      {"CREATE DATABASE vsrc", 0},
      {"USE vsrc", 0},
      {"CREATE TABLE t (a INT PRIMARY KEY, b VARCHAR(10))", 0},
      {"INSERT INTO t VALUES (1, 'one'), (2, 'two'), (3, NULL)", 0},
      {"CREATE TABLE u (a INT, n INT)", 0},
      {"INSERT INTO u VALUES (1, 10), (1, 11), (3, 30)", 0},
      {"CREATE VIEW a_joined AS SELECT t.a, t.b, u.n FROM t JOIN u ON u.a = t.a", 0},
      {"CREATE VIEW counted (k, total) AS SELECT a, SUM(n) FROM u GROUP BY a", 0},
      {"CREATE VIEW over_view AS SELECT b FROM a_joined WHERE n > 10", 0},
  };
  RunSteps(client_, steps);
  const auto snapshot = [&] {
    std::string text = Rows(client_, "SHOW FULL TABLES FROM vsrc");
    const std::pair<const char*, const char*> views[] = {{"a_joined", "n"}, {"counted", "k"}, {"over_view", "b"}};
    for (const auto& [view, order] : views) {
      text += Rows(client_, std::string("SHOW CREATE VIEW vsrc.") + view);
      text += Rows(client_, std::string("SELECT * FROM vsrc.") + view + " ORDER BY " + order);
    }
    // The columns keep the names the column list gave them.
    text += Rows(client_, "SELECT total FROM vsrc.counted WHERE k = 1");
    return text + Rows(client_, "SELECT * FROM vsrc.t ORDER BY 1");
  };
  const std::string before = snapshot();
  ASSERT_EQ(before.find("error"), std::string::npos) << before;
  ASSERT_NO_FATAL_FAILURE(DumpDropAndRestore("vsrc"));
  EXPECT_EQ(snapshot(), before);
}

// The slow-statement list with system parameter 10 at 0: every statement
// is kept, its text masked; the same text twice on a table is one entry.
TEST_F(TableAdminStatements, SlowStatementsAreListedWithTheirPasswordsMasked) {
  const Step steps[] = {
      {"ALTER SYSTEM SET SERVER_EXECUTETIME_MONITOR = 'soon'", 1064},
      // Read, then refused when it runs: not a syntax error of the text.
      {"ALTER SYSTEM SET NO_SUCH_PARAMETER = 1", 1149},
      {"ALTER SYSTEM SET BLOCK_DATA_SIZE = 1", 1235},
      {"ALTER SYSTEM SET SERVER_EXECUTETIME_MONITOR = 99999999999", 1064},
      {"ALTER SYSTEM SET SERVER_EXECUTETIME_MONITOR = 0", 0},
      {"CREATE TABLE slow (id INT PRIMARY KEY, v INT)", 0},
      {"INSERT INTO slow VALUES (1, 1)", 0},
      {"UPDATE slow SET v = v + 1 WHERE id = 1", 0},
      {"UPDATE slow SET v = v + 1 WHERE id = 1", 0},
      {"SET PASSWORD FOR nobody = PASSWORD('pw-never-shown')", 1133},  // no such account
  };
  RunSteps(client_, steps);
  EXPECT_EQ(Rows(client_, "SELECT VALUE FROM V$PARAMETER WHERE NAME = 'SERVER_EXECUTETIME_MONITOR'"), "0\n");
  EXPECT_EQ(Rows(client_, "SELECT COUNT(*) FROM V$PARAMETER"), "59\n");
  EXPECT_EQ(Rows(client_, "SELECT VALUE FROM V$PARAMETER WHERE NAME = 'TCP_LISTEN_PORT'"),
            std::to_string(native_port_) + "\n");
  EXPECT_EQ(Rows(client_, "SELECT RUNCOUNT, OBJECTNAME FROM V$STATISTICS WHERE SQLTEXT LIKE 'UPDATE slow%'"), "2|slow\n");
  EXPECT_EQ(Rows(client_, "SELECT RUNCOUNT, OBJECTNAME FROM V$STATISTICS WHERE SQLTEXT LIKE 'INSERT INTO slow%'"),
            "1|slow\n");
  EXPECT_EQ(Rows(client_, "SELECT SQLTEXT FROM V$STATISTICS WHERE SQLTEXT LIKE 'SET PASSWORD%'"),
            "SET PASSWORD FOR nobody = PASSWORD('***')\n");
  EXPECT_EQ(Rows(client_, "SELECT COUNT(*) FROM V$STATISTICS WHERE SQLTEXT LIKE '%pw-never-shown%'"), "0\n");
  // A threshold no statement here reaches, even on a loaded machine: a
  // statement below it is no longer kept.
  ASSERT_EQ(Run(client_, "ALTER SYSTEM SET SERVER_EXECUTETIME_MONITOR = 2000000000"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "SELECT v FROM slow WHERE id = 1"), 0u);
  EXPECT_EQ(Rows(client_, "SELECT COUNT(*) FROM V$STATISTICS WHERE SQLTEXT LIKE 'SELECT v FROM slow%'"), "0\n");
}

}  // namespace
}  // namespace trelun::e2e
