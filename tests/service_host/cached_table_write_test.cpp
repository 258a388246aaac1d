// INSERT into a cached table as MySQL clients meet it, against both
// services of a new instance: rows written through the statement path read
// back by scan and counted, a duplicate key leaves the table as it was,
// transactions show their rows to others only once committed and take them
// back on ROLLBACK, and committed rows outlive a restart of both services.
#include <gtest/gtest.h>
#include <mysql.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/service_host/service_instance.h"

namespace trelun::e2e {
namespace {

// What the OK packet told the client of the last statement.
struct Told {
  uint64_t affected;
  std::string info;
  bool operator==(const Told&) const = default;
};
void PrintTo(const Told& told, std::ostream* out) { *out << told.affected << " \"" << told.info << "\""; }

Told TellOf(MYSQL* client) {
  const char* info = mysql_info(client);
  return Told{mysql_affected_rows(client), info != nullptr ? info : ""};
}

// What the second session's statement ended with.
struct SecondSession {
  unsigned error = 0;
  std::string message;
  Told told;
};

// The table the keyed-row tests write: a primary key and a unique key.
constexpr const char* kKeyedTable = "CREATE TABLE r (id INT PRIMARY KEY, u INT, v VARCHAR(8), UNIQUE KEY uk (u))";

// A statement on r, holding rows (1, 10, 'a') and (2, 20, 'b') before it,
// what it told and the rows it left.
struct KeyedCase {
  const char* statement;
  Told told;
  std::vector<std::string> rows;
};

class CachedTableWrite : public ServiceInstance {
 protected:
  void SetUp() override {
    ServiceInstance::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartServices());
    // A new instance has no file for tables and keys yet.
    ASSERT_EQ(Run(client_, "ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M"), 0u)
        << mysql_error(client_);
    ASSERT_EQ(Run(client_, "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M"), 0u) << mysql_error(client_);
    ASSERT_EQ(Run(client_, "CREATE DATABASE shop"), 0u) << mysql_error(client_);
    ASSERT_EQ(Run(client_, "USE shop"), 0u);
    ASSERT_EQ(Run(client_, "CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20), n INT)"), 0u) << mysql_error(client_);
  }
  void TearDown() override {
    Close(other_);
    Close(client_);
    (void)Config("stop");
    ServiceInstance::TearDown();
  }

  void StartServices() {
    const CommandResult run = Config("start");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    client_ = Connect("");
    ASSERT_NE(client_, nullptr);
  }
  // A clean stop (every block written) and a start of both services, with
  // a new connection in "shop".
  void RestartCleanly() {
    Close(client_);
    const CommandResult stop = Config("stop");
    ASSERT_EQ(stop.exit_code, 0) << stop.output;
    ASSERT_NO_FATAL_FAILURE(StartServices());
    ASSERT_EQ(Run(client_, "USE shop"), 0u) << mysql_error(client_);
  }
  // A new connection as root, in `database` when one is named.
  MYSQL* Connect(const char* database) {
    MYSQL* client = mysql_init(nullptr);
    const char* db = database != nullptr && database[0] != '\0' ? database : nullptr;
    if (mysql_real_connect(client, "127.0.0.1", "root", password_.c_str(), db, port_, nullptr, 0) != nullptr) {
      return client;
    }
    ADD_FAILURE() << mysql_error(client);
    mysql_close(client);
    return nullptr;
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
  // The rows of a query, each as its cells joined by '|', sorted.
  static std::vector<std::string> Rows(MYSQL* client, const std::string& query) {
    std::vector<std::string> rows;
    if (mysql_query(client, query.c_str()) != 0) {
      ADD_FAILURE() << query << ": " << mysql_error(client);
      return rows;
    }
    MYSQL_RES* result = mysql_store_result(client);
    if (result == nullptr) return rows;
    const unsigned columns = mysql_num_fields(result);
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
      std::string text;
      for (unsigned c = 0; c < columns; ++c) text += (c == 0 ? "" : "|") + std::string(row[c] ? row[c] : "NULL");
      rows.push_back(text);
    }
    mysql_free_result(result);
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  static std::string Count(MYSQL* client, const char* table = "t") {
    const std::vector<std::string> rows = Rows(client, std::string("SELECT COUNT(*) FROM ") + table);
    return rows.size() == 1 ? rows[0] : "?";
  }
  // Runs `statement` over r (id, u UNIQUE, v) holding the rows (1, 10, 'a')
  // and (2, 20, 'b'): what the client was told, and the rows r holds then,
  // each found through both keys, no stale key naming a row.
  // r, keyed by id and by u, and s, a source of rows for r holding
  // `source_rows`.
  void CreateKeyedTables(const char* source_rows) {
    ASSERT_EQ(Run(client_, kKeyedTable), 0u) << mysql_error(client_);
    ASSERT_EQ(Run(client_, "CREATE TABLE s (id INT PRIMARY KEY, u INT, v VARCHAR(8))"), 0u) << mysql_error(client_);
    ASSERT_EQ(Run(client_, std::string("INSERT INTO s VALUES ") + source_rows), 0u) << mysql_error(client_);
  }

  void ExpectKeyedRowsAfter(const char* statement, const Told& told, const std::vector<std::string>& rows) {
    SCOPED_TRACE(statement);
    ASSERT_EQ(Run(client_, "DELETE FROM r"), 0u) << mysql_error(client_);
    ASSERT_EQ(Run(client_, "INSERT INTO r VALUES (1, 10, 'a'), (2, 20, 'b')"), 0u) << mysql_error(client_);
    ASSERT_EQ(Run(client_, statement), 0u) << mysql_error(client_);
    EXPECT_EQ(TellOf(client_), told);
    EXPECT_EQ(Rows(client_, "SELECT id, u, v FROM r"), rows);
    for (const std::string& row : rows) {
      const std::string id = row.substr(0, row.find('|'));
      const std::string u = row.substr(id.size() + 1, row.find('|', id.size() + 1) - id.size() - 1);
      EXPECT_EQ(Rows(client_, "SELECT id, u, v FROM r WHERE id = " + id), std::vector<std::string>{row});
      if (u != "NULL") {
        EXPECT_EQ(Rows(client_, "SELECT id, u, v FROM r WHERE u = " + u), std::vector<std::string>{row});
      }
    }
    EXPECT_EQ(Count(client_, "r"), std::to_string(rows.size()));
  }

  // Runs `statement` on `session` in a thread and returns once the process
  // list `watcher` reads shows it in a query (or it already ended), so it
  // then waits for a lock another session holds (a safety bound only: a
  // statement that came late has the same outcome). *error is its outcome,
  // ~0 while it runs; *told what its OK packet said.
  static std::thread StartWaitingStatement(MYSQL* session, MYSQL* watcher, const char* statement,
                                           std::atomic<unsigned>* error, Told* told) {
    error->store(~0u);
    std::thread thread([=] {
      const unsigned code = Run(session, statement);
      *told = TellOf(session);
      error->store(code);
    });
    const std::string running = std::to_string(mysql_thread_id(session)) + "|";
    (void)WaitUntil([&] {
      for (const std::string& row : Rows(watcher, "SHOW PROCESSLIST")) {
        if (row.rfind(running, 0) == 0 && row.find("|Query|") != std::string::npos) return true;
      }
      return error->load() != ~0u;
    }, 60000);
    return thread;
  }

  // Runs `statement` in other_ while client_ holds what it waits for; once
  // it waits, client_ runs `first_end`.
  SecondSession RunWhileFirstEnds(const char* statement, const char* first_end, MYSQL* watcher) {
    std::atomic<unsigned> error{~0u};
    SecondSession second;
    std::thread b = StartWaitingStatement(other_, watcher, statement, &error, &second.told);
    EXPECT_EQ(Run(client_, first_end), 0u) << mysql_error(client_);
    b.join();
    second.error = error.load();
    second.message = mysql_error(other_);
    return second;
  }

  MYSQL* client_ = nullptr;
  MYSQL* other_ = nullptr;
};

using RowList = std::vector<std::string>;

TEST_F(CachedTableWrite, InsertedRowsReadBackAndADuplicateKeyChangesNothing) {
  ASSERT_EQ(Run(client_, "INSERT INTO t VALUES (1, 'one', 10), (2, 'two', 20), (3, NULL, 30)"), 0u)
      << mysql_error(client_);
  EXPECT_EQ(mysql_affected_rows(client_), 3u);
  ASSERT_EQ(Run(client_, "INSERT INTO t (id, v) VALUES (4, 'four')"), 0u) << mysql_error(client_);
  const RowList expected = {"1|one|10", "2|two|20", "3|NULL|30", "4|four|NULL"};
  EXPECT_EQ(Rows(client_, "SELECT id, v, n FROM t"), expected);
  EXPECT_EQ(Count(client_), "4");
  EXPECT_EQ(Rows(client_, "SELECT v FROM t WHERE n = 20"), RowList{"two"});

  // A duplicate in the middle of a list: none of the list's rows stay.
  EXPECT_EQ(Run(client_, "INSERT INTO t VALUES (5, 'five', 50), (2, 'again', 0), (6, 'six', 60)"), 1062u);
  EXPECT_EQ(Run(client_, "INSERT INTO t VALUES (1, 'dup', 0)"), 1062u);
  // The message names the key and its index, as MySQL's does.
  EXPECT_NE(std::string(mysql_error(client_)).find("Duplicate entry '1' for key 'PRIMARY'"), std::string::npos)
      << mysql_error(client_);
  EXPECT_EQ(Rows(client_, "SELECT id, v, n FROM t"), expected);
  EXPECT_EQ(Count(client_), "4");
  // The keys of the refused rows are gone too: they can be inserted now.
  ASSERT_EQ(Run(client_, "INSERT INTO t VALUES (5, 'five', 50), (6, 'six', 60)"), 0u) << mysql_error(client_);
  EXPECT_EQ(Count(client_), "6");
}

TEST_F(CachedTableWrite, GeneratedKeysFollowTheCounterAndTheFirstIsTheLastInsertId) {
  ASSERT_EQ(Run(client_, "CREATE TABLE a (id INT AUTO_INCREMENT PRIMARY KEY, v INT)"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "INSERT INTO a (v) VALUES (1), (2), (3)"), 0u) << mysql_error(client_);
  EXPECT_EQ(Rows(client_, "SELECT id, v FROM a"), (RowList{"1|1", "2|2", "3|3"}));
  EXPECT_EQ(Rows(client_, "SELECT LAST_INSERT_ID()"), RowList{"1"});
  // An explicit value is kept and the counter goes on past it.
  ASSERT_EQ(Run(client_, "INSERT INTO a VALUES (7, 7)"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "INSERT INTO a (id, v) VALUES (NULL, 8)"), 0u) << mysql_error(client_);
  EXPECT_EQ(Rows(client_, "SELECT id FROM a WHERE v = 8"), RowList{"8"});
  EXPECT_EQ(Run(client_, "INSERT INTO a VALUES (7, 0)"), 1062u);
  EXPECT_EQ(Count(client_, "a"), "5");
}

TEST_F(CachedTableWrite, RowsOfATransactionShowOnlyOnceCommittedAndRollbackTakesThemBack) {
  ASSERT_EQ(Run(client_, "INSERT INTO t VALUES (1, 'kept', 1)"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "BEGIN"), 0u);
  ASSERT_EQ(Run(client_, "INSERT INTO t VALUES (2, 'gone', 2), (3, 'gone', 3)"), 0u) << mysql_error(client_);
  EXPECT_EQ(Count(client_), "3");  // its own rows
  ASSERT_EQ(Run(client_, "ROLLBACK"), 0u) << mysql_error(client_);
  EXPECT_EQ(Rows(client_, "SELECT id, v FROM t"), RowList{"1|kept"});
  // The rolled-back keys are free again.
  ASSERT_EQ(Run(client_, "INSERT INTO t VALUES (2, 'two', 2)"), 0u) << mysql_error(client_);

  other_ = Connect("shop");
  ASSERT_NE(other_, nullptr);
  ASSERT_EQ(Run(client_, "SET autocommit = 0"), 0u);
  ASSERT_EQ(Run(client_, "INSERT INTO t VALUES (7, 'later', 7)"), 0u) << mysql_error(client_);
  EXPECT_EQ(Count(client_), "3");
  EXPECT_EQ(Rows(other_, "SELECT id FROM t"), (RowList{"1", "2"}));
  ASSERT_EQ(Run(client_, "COMMIT"), 0u) << mysql_error(client_);
  EXPECT_EQ(Rows(other_, "SELECT id FROM t"), (RowList{"1", "2", "7"}));
  EXPECT_EQ(Count(other_), "3");

  // A savepoint keeps what came before it; a second rollback changes nothing.
  ASSERT_EQ(Run(client_, "INSERT INTO t VALUES (10, 'before', 10)"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "SAVEPOINT s"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "INSERT INTO t VALUES (11, 'after', 11), (12, 'after', 12)"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "ROLLBACK TO SAVEPOINT s"), 0u) << mysql_error(client_);
  EXPECT_EQ(Rows(client_, "SELECT id FROM t WHERE n >= 10"), RowList{"10"});
  ASSERT_EQ(Run(client_, "INSERT INTO t VALUES (11, 'again', 11)"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "COMMIT"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "ROLLBACK"), 0u) << mysql_error(client_);
  EXPECT_EQ(Rows(other_, "SELECT id, v FROM t WHERE n >= 10"), (RowList{"10|before", "11|again"}));
}

// A row changed by statements on both sides of a savepoint: the rollback
// to it puts back the row as the statements before it left it (they
// changed it too), with its keys; an earlier savepoint and the whole
// rollback go further back. The rows are read by scan and through the
// secondary key after each step.
TEST_F(CachedTableWrite, ARollbackToASavepointKeepsWhatEarlierStatementsDidToTheSameRows) {
  ASSERT_EQ(Run(client_, "CREATE INDEX kn ON t (n)"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "INSERT INTO t VALUES (1, 'one', 10), (2, 'two', 20)"), 0u) << mysql_error(client_);
  struct Step {
    const char* statement;
    RowList rows;  // id, v, n afterwards
  };
  const RowList at_start = {"1|one|10", "2|two|20"};
  const RowList at_a = {"1|first|11", "2|two|21"};
  const RowList at_b = {"1|second|12", "2|two|21"};
  const Step steps[] = {
      {"BEGIN", at_start},
      {"UPDATE t SET v = 'first', n = 11 WHERE id = 1", {"1|first|11", "2|two|20"}},
      {"UPDATE t SET n = 21 WHERE id = 2", at_a},
      {"SAVEPOINT a", at_a},
      {"UPDATE t SET v = 'second', n = 12 WHERE id = 1", at_b},
      {"SAVEPOINT b", at_b},
      {"UPDATE t SET v = 'third', n = 13 WHERE id = 1", {"1|third|13", "2|two|21"}},
      {"DELETE FROM t WHERE id = 2", {"1|third|13"}},
      {"ROLLBACK TO SAVEPOINT b", at_b},
      {"DELETE FROM t WHERE id = 1", {"2|two|21"}},
      {"ROLLBACK TO SAVEPOINT a", at_a},
      {"UPDATE t SET n = 22 WHERE id = 2", {"1|first|11", "2|two|22"}},
      {"ROLLBACK TO SAVEPOINT a", at_a},
      {"ROLLBACK", at_start},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.statement);
    ASSERT_EQ(Run(client_, step.statement), 0u) << mysql_error(client_);
    EXPECT_EQ(Rows(client_, "SELECT id, v, n FROM t IGNORE INDEX (kn)"), step.rows);
    EXPECT_EQ(Rows(client_, "SELECT id, v, n FROM t FORCE INDEX (kn) WHERE n > 0"), step.rows);
  }
  // The same once committed, and the keys still follow the rows.
  ASSERT_EQ(Run(client_, "BEGIN"), 0u);
  ASSERT_EQ(Run(client_, "UPDATE t SET v = 'kept', n = 30 WHERE id = 1"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "SAVEPOINT c"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "UPDATE t SET v = 'dropped', n = 31 WHERE id = 1"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "ROLLBACK TO SAVEPOINT c"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "COMMIT"), 0u) << mysql_error(client_);
  other_ = Connect("shop");
  ASSERT_NE(other_, nullptr);
  EXPECT_EQ(Rows(other_, "SELECT id, v, n FROM t FORCE INDEX (kn) WHERE n > 0"), (RowList{"1|kept|30", "2|two|20"}));
  EXPECT_EQ(Rows(other_, "SELECT id FROM t WHERE n = 10 OR n = 31"), RowList{});
  ASSERT_EQ(Run(other_, "UPDATE t SET n = 40 WHERE n = 30"), 0u) << mysql_error(other_);
  EXPECT_EQ(Rows(other_, "SELECT id, v, n FROM t FORCE INDEX (kn) WHERE n > 0"), (RowList{"1|kept|40", "2|two|20"}));
}

TEST_F(CachedTableWrite, CommittedRowsOutliveARestartOfBothServices) {
  ASSERT_EQ(Run(client_, "INSERT INTO t VALUES (1, 'one', 1), (2, 'two', 2)"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "BEGIN"), 0u);
  ASSERT_EQ(Run(client_, "INSERT INTO t VALUES (3, 'three', 3)"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "COMMIT"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "BEGIN"), 0u);
  ASSERT_EQ(Run(client_, "INSERT INTO t VALUES (4, 'never', 4)"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "ROLLBACK"), 0u) << mysql_error(client_);
  ASSERT_NO_FATAL_FAILURE(RestartCleanly());
  EXPECT_EQ(Rows(client_, "SELECT id, v, n FROM t"), (RowList{"1|one|1", "2|two|2", "3|three|3"}));
  EXPECT_EQ(Count(client_), "3");
  // The key of every row came back with it.
  EXPECT_EQ(Run(client_, "INSERT INTO t VALUES (3, 'again', 0)"), 1062u);
  ASSERT_EQ(Run(client_, "INSERT INTO t VALUES (4, 'four', 4)"), 0u) << mysql_error(client_);
}


// UPDATEs, DELETEs and INSERTs of a keyed table in committed, rolled-back
// and single-statement transactions, then a clean stop (every block written)
// and a start of both services: exactly the committed rows read back, by a
// full scan and through each key, and no key of a rolled-back change is
// left.
TEST_F(CachedTableWrite, CommittedChangesOutliveARestartAndRolledBackOnesLeaveNothing) {
  ASSERT_EQ(Run(client_, kKeyedTable), 0u) << mysql_error(client_);
  const char* statements[] = {
      "INSERT INTO r VALUES (1, 10, 'a'), (2, 20, 'b'), (3, 30, 'c'), (4, 40, 'd')",
      "BEGIN",
      "UPDATE r SET u = 11, v = 'a1' WHERE id = 1",
      "DELETE FROM r WHERE id = 2",
      "INSERT INTO r VALUES (5, 50, 'e')",
      "COMMIT",
      "BEGIN",
      "UPDATE r SET u = 31, v = 'c1' WHERE id = 3",
      "DELETE FROM r WHERE id = 4",
      "INSERT INTO r VALUES (6, 60, 'f')",
      "UPDATE r SET u = 12 WHERE id = 1",
      "ROLLBACK",
      "UPDATE r SET v = 'd1' WHERE id = 4",
  };
  for (const char* statement : statements) ASSERT_EQ(Run(client_, statement), 0u) << statement << mysql_error(client_);
  const std::vector<std::string> committed = {"1|11|a1", "3|30|c", "4|40|d1", "5|50|e"};
  ASSERT_NO_FATAL_FAILURE(RestartCleanly());
  EXPECT_EQ(Rows(client_, "SELECT id, u, v FROM r IGNORE INDEX (PRIMARY, uk)"), committed);
  EXPECT_EQ(Rows(client_, "SELECT id, u, v FROM r FORCE INDEX (PRIMARY) WHERE id > 0"), committed);
  EXPECT_EQ(Rows(client_, "SELECT id, u, v FROM r FORCE INDEX (uk) WHERE u > 0"), committed);
  for (const std::string& row : committed) {
    const std::string id = row.substr(0, row.find('|'));
    const std::string u = row.substr(id.size() + 1, row.find('|', id.size() + 1) - id.size() - 1);
    EXPECT_EQ(Rows(client_, "SELECT id, u, v FROM r WHERE id = " + id), std::vector<std::string>{row});
    EXPECT_EQ(Rows(client_, "SELECT id, u, v FROM r WHERE u = " + u), std::vector<std::string>{row});
  }
  for (const char* gone : {"10", "12", "20", "31", "60"}) {
    EXPECT_EQ(Rows(client_, std::string("SELECT id FROM r WHERE u = ") + gone), std::vector<std::string>{}) << gone;
  }
  // The keys the committed state holds refuse a second row; the freed ones
  // take one.
  EXPECT_EQ(Run(client_, "INSERT INTO r VALUES (7, 11, 'x')"), 1062u);
  EXPECT_EQ(Run(client_, "INSERT INTO r VALUES (2, 70, 'x')"), 0u) << mysql_error(client_);
  EXPECT_EQ(Run(client_, "INSERT INTO r VALUES (6, 20, 'x')"), 0u) << mysql_error(client_);
}

// UPDATE and DELETE find their rows through the statement's query, change
// them and their keys, and tell the client what they did as MySQL does.
TEST_F(CachedTableWrite, UpdateAndDeleteChangeTheRowsTheirQueryFinds) {
  ASSERT_EQ(Run(client_, "INSERT INTO t VALUES (1, 'one', 10), (2, 'two', 20), (3, 'three', 30), (4, 'four', 40), "
                         "(5, 'five', 50)"),
            0u)
      << mysql_error(client_);
  EXPECT_EQ(TellOf(client_), (Told{5, "Records: 5  Duplicates: 0  Warnings: 0"}));
  struct Step {
    const char* statement;
    Told told;
    RowList rows;  // id, v, n afterwards
  };
  const Step steps[] = {
      {"UPDATE t SET n = n + 1 WHERE n = 20",
       {1, "Rows matched: 1  Changed: 1  Warnings: 0"},
       {"1|one|10", "2|two|21", "3|three|30", "4|four|40", "5|five|50"}},
      // The new image equals the old one: matched, not changed.
      {"UPDATE t SET v = 'two' WHERE n = 21",
       {0, "Rows matched: 1  Changed: 0  Warnings: 0"},
       {"1|one|10", "2|two|21", "3|three|30", "4|four|40", "5|five|50"}},
      {"UPDATE t SET n = 0, v = 'last' ORDER BY n DESC LIMIT 2",
       {2, "Rows matched: 2  Changed: 2  Warnings: 0"},
       {"1|one|10", "2|two|21", "3|three|30", "4|last|0", "5|last|0"}},
      {"UPDATE t SET v = 'longer than it was' WHERE v = 'one'",
       {1, "Rows matched: 1  Changed: 1  Warnings: 0"},
       {"1|longer than it was|10", "2|two|21", "3|three|30", "4|last|0", "5|last|0"}},
      {"UPDATE t SET n = 7 WHERE n = 99", {0, "Rows matched: 0  Changed: 0  Warnings: 0"},
       {"1|longer than it was|10", "2|two|21", "3|three|30", "4|last|0", "5|last|0"}},
      // The primary key changes with its column.
      {"UPDATE t SET id = id + 100 WHERE n = 30", {1, "Rows matched: 1  Changed: 1  Warnings: 0"},
       {"103|three|30", "1|longer than it was|10", "2|two|21", "4|last|0", "5|last|0"}},
      {"DELETE FROM t WHERE n = 0", {2, ""}, {"103|three|30", "1|longer than it was|10", "2|two|21"}},
      {"DELETE FROM t WHERE n > 10 ORDER BY n DESC LIMIT 1", {1, ""}, {"1|longer than it was|10", "2|two|21"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.statement);
    ASSERT_EQ(Run(client_, step.statement), 0u) << mysql_error(client_);
    EXPECT_EQ(TellOf(client_), step.told);
    EXPECT_EQ(Rows(client_, "SELECT id, v, n FROM t"), step.rows);
  }
  // The keys went with their rows: the old key is free, the new one taken.
  EXPECT_EQ(Run(client_, "INSERT INTO t VALUES (2, 'again', 0)"), 1062u);
  ASSERT_EQ(Run(client_, "INSERT INTO t VALUES (3, 'three', 3), (5, 'five', 5)"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "DELETE FROM t"), 0u) << mysql_error(client_);
  EXPECT_EQ(TellOf(client_), (Told{4, ""}));
  EXPECT_EQ(Count(client_), "0");
}

TEST_F(CachedTableWrite, InsertSelectAndTheGeneratedIds) {
  ASSERT_EQ(Run(client_, "CREATE TABLE s (k INT, n INT)"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "CREATE TABLE b (x INT, y INT)"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "INSERT INTO s VALUES (1, 5), (2, 6), (3, 7)"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "INSERT INTO b SELECT k * 10, n FROM s WHERE n > 5"), 0u) << mysql_error(client_);
  EXPECT_EQ(TellOf(client_), (Told{2, "Records: 2  Duplicates: 0  Warnings: 0"}));
  EXPECT_EQ(Rows(client_, "SELECT x, y FROM b"), (RowList{"20|6", "30|7"}));
  ASSERT_EQ(Run(client_, "INSERT INTO b (y) SELECT n FROM s ORDER BY n DESC LIMIT 1"), 0u) << mysql_error(client_);
  EXPECT_EQ(TellOf(client_), (Told{1, "Records: 1  Duplicates: 0  Warnings: 0"}));
  EXPECT_EQ(Rows(client_, "SELECT x, y FROM b"), (RowList{"20|6", "30|7", "NULL|7"}));

  // The first generated value, as the client and the session both tell it.
  ASSERT_EQ(Run(client_, "CREATE TABLE a (id INT AUTO_INCREMENT PRIMARY KEY, n INT)"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "INSERT INTO a (n) VALUES (5), (6), (7)"), 0u) << mysql_error(client_);
  EXPECT_EQ(mysql_insert_id(client_), 1u);
  EXPECT_EQ(Rows(client_, "SELECT LAST_INSERT_ID()"), RowList{"1"});
  ASSERT_EQ(Run(client_, "INSERT INTO a (n) VALUES (8)"), 0u) << mysql_error(client_);
  EXPECT_EQ(mysql_insert_id(client_), 4u);
  EXPECT_EQ(Rows(client_, "SELECT LAST_INSERT_ID()"), RowList{"4"});
}

// Rows a query gives go through the rules VALUES rows meet: a left-out
// auto-increment column takes the next generated value (the first of them
// is the insert id), a left-out column its default, a NULL selected into
// an auto-increment column a generated value too.
TEST_F(CachedTableWrite, RowsFromAQueryTakeGeneratedKeysAndDefaults) {
  ASSERT_EQ(Run(client_, "CREATE TABLE other (name VARCHAR(10), k INT)"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "INSERT INTO other VALUES ('x', 1), ('y', NULL), ('z', 7)"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_,
                "CREATE TABLE a (id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(10), d INT NOT NULL DEFAULT 4)"),
            0u)
      << mysql_error(client_);
  ASSERT_EQ(Run(client_, "INSERT INTO a (v) SELECT name FROM other ORDER BY name"), 0u) << mysql_error(client_);
  EXPECT_EQ(TellOf(client_), (Told{3, "Records: 3  Duplicates: 0  Warnings: 0"}));
  EXPECT_EQ(mysql_insert_id(client_), 1u);
  EXPECT_EQ(Rows(client_, "SELECT id, v, d FROM a"), (RowList{"1|x|4", "2|y|4", "3|z|4"}));
  ASSERT_EQ(Run(client_, "INSERT INTO a (v) VALUES ('w')"), 0u) << mysql_error(client_);
  EXPECT_EQ(Rows(client_, "SELECT id FROM a WHERE v = 'w'"), RowList{"4"});

  // Given keys stand and move the counter; a NULL key is generated.
  ASSERT_EQ(Run(client_, "INSERT INTO a (id, v) SELECT k * 10, name FROM other ORDER BY name"), 0u)
      << mysql_error(client_);
  EXPECT_EQ(Rows(client_, "SELECT id, v FROM a WHERE id >= 10"), (RowList{"10|x", "11|y", "70|z"}));
  EXPECT_EQ(Rows(client_, "SELECT LAST_INSERT_ID()"), RowList{"11"});
  // A key already there changes nothing.
  EXPECT_EQ(Run(client_, "INSERT INTO a (id, v) SELECT k, name FROM other WHERE k = 1"), 1062u);
  EXPECT_EQ(Count(client_, "a"), "7");
}

TEST_F(CachedTableWrite, ARolledBackUpdateLeavesTheRowsAsTheyWere) {
  ASSERT_EQ(Run(client_, "INSERT INTO t VALUES (1, 'one', 1), (2, 'two', 2)"), 0u) << mysql_error(client_);
  other_ = Connect("shop");
  ASSERT_NE(other_, nullptr);
  ASSERT_EQ(Run(client_, "BEGIN"), 0u);
  ASSERT_EQ(Run(client_, "UPDATE t SET v = 'changed', n = n + 100"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "DELETE FROM t WHERE n = 101"), 0u) << mysql_error(client_);
  EXPECT_EQ(Rows(client_, "SELECT id, v, n FROM t"), RowList{"2|changed|102"});
  // Another session sees the rows as committed.
  EXPECT_EQ(Rows(other_, "SELECT id, v, n FROM t"), (RowList{"1|one|1", "2|two|2"}));
  ASSERT_EQ(Run(client_, "ROLLBACK"), 0u) << mysql_error(client_);
  EXPECT_EQ(Rows(client_, "SELECT id, v, n FROM t"), (RowList{"1|one|1", "2|two|2"}));
  EXPECT_EQ(Rows(other_, "SELECT id, v, n FROM t"), (RowList{"1|one|1", "2|two|2"}));
}

// Two sessions: B's UPDATE waits for A's lock on row 1; once A ends, B
// looks at the row again and changes it only if it still matches, from its
// latest committed version.
TEST_F(CachedTableWrite, AWaitingChangeLooksAgainAtARowChangedMeanwhile) {
  struct Case {
    const char* a_change;  // A's, inside its transaction
    const char* a_end;
    const char* b_statement;
    Told told;
    RowList rows;
  };
  const Case cases[] = {
      {"UPDATE t SET n = 10 WHERE v = 'a'", "COMMIT", "UPDATE t SET n = n + 100 WHERE n = 1",
       {1, "Rows matched: 1  Changed: 1  Warnings: 0"}, {"1|a|10", "2|b|101"}},
      {"UPDATE t SET n = 10 WHERE v = 'a'", "COMMIT", "DELETE FROM t WHERE n = 1", {1, ""}, {"1|a|10"}},
      {"UPDATE t SET v = 'x' WHERE v = 'a'", "COMMIT", "UPDATE t SET n = n + 100 WHERE n = 1",
       {2, "Rows matched: 2  Changed: 2  Warnings: 0"}, {"1|x|101", "2|b|101"}},
      {"UPDATE t SET n = 10 WHERE v = 'a'", "ROLLBACK", "UPDATE t SET n = n + 100 WHERE n = 1",
       {2, "Rows matched: 2  Changed: 2  Warnings: 0"}, {"1|a|101", "2|b|101"}},
  };
  other_ = Connect("shop");
  ASSERT_NE(other_, nullptr);
  MYSQL* watcher = Connect("shop");
  ASSERT_NE(watcher, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a_change) + " / " + c.a_end + " / " + c.b_statement);
    ASSERT_EQ(Run(client_, "DELETE FROM t"), 0u) << mysql_error(client_);
    ASSERT_EQ(Run(client_, "INSERT INTO t VALUES (1, 'a', 1), (2, 'b', 1)"), 0u) << mysql_error(client_);
    ASSERT_EQ(Run(client_, "BEGIN"), 0u);
    ASSERT_EQ(Run(client_, c.a_change), 0u) << mysql_error(client_);
    const SecondSession b = RunWhileFirstEnds(c.b_statement, c.a_end, watcher);
    EXPECT_EQ(b.error, 0u) << b.message;
    EXPECT_EQ(b.told, c.told);
    EXPECT_EQ(Rows(client_, "SELECT id, v, n FROM t"), c.rows);
  }
  Close(watcher);
}

// REPLACE deletes every row holding a key the new row holds (the primary key
// or any unique key) and inserts the new row; the rows are then read by scan
// and through each key.
TEST_F(CachedTableWrite, ReplaceDeletesEveryRowMeetingAUniqueKey) {
  CreateKeyedTables("(1, 10, 'sel'), (4, 40, 'sel')");
  const KeyedCase cases[] = {
      {"REPLACE INTO r VALUES (3, 30, 'c')", {1, ""}, {"1|10|a", "2|20|b", "3|30|c"}},
      {"REPLACE INTO r (id, u, v) VALUES (1, 11, 'x')", {2, ""}, {"1|11|x", "2|20|b"}},
      {"REPLACE INTO r VALUES (5, 20, 'x')", {2, ""}, {"1|10|a", "5|20|x"}},
      // One new row meets two stored rows, one on each key.
      {"REPLACE INTO r VALUES (1, 20, 'x')", {3, ""}, {"1|20|x"}},
      // The second row replaces the first of the same statement.
      {"REPLACE INTO r VALUES (7, 70, 'p'), (7, 71, 'q')",
       {3, "Records: 2  Duplicates: 1  Warnings: 0"}, {"1|10|a", "2|20|b", "7|71|q"}},
      {"REPLACE INTO r VALUES (7, 70, 'p'), (8, 70, 'q'), (2, 80, 'z')",
       {5, "Records: 3  Duplicates: 2  Warnings: 0"}, {"1|10|a", "2|80|z", "8|70|q"}},
      // NULL in a unique column meets nothing, not even another NULL.
      {"REPLACE INTO r VALUES (8, NULL, 'n'), (9, NULL, 'm')",
       {2, "Records: 2  Duplicates: 0  Warnings: 0"}, {"1|10|a", "2|20|b", "8|NULL|n", "9|NULL|m"}},
      {"REPLACE INTO r SET id = 2, u = 21, v = 's'", {2, ""}, {"1|10|a", "2|21|s"}},
      {"REPLACE INTO r SELECT id, u, v FROM s",
       {3, "Records: 2  Duplicates: 1  Warnings: 0"}, {"1|10|sel", "2|20|b", "4|40|sel"}},
  };
  for (const KeyedCase& c : cases) ExpectKeyedRowsAfter(c.statement, c.told, c.rows);
}

// A REPLACE meeting a row on a secondary unique key gives the new row a new
// generated key; keys equal under the column's collation meet as they do
// for a plain INSERT.
TEST_F(CachedTableWrite, ReplaceTakesAGeneratedKeyAndMeetsKeysAsTheIndexComparesThem) {
  ASSERT_EQ(Run(client_, "CREATE TABLE a (id INT AUTO_INCREMENT PRIMARY KEY, u INT, UNIQUE KEY uk (u))"), 0u)
      << mysql_error(client_);
  ASSERT_EQ(Run(client_, "INSERT INTO a (u) VALUES (10), (20)"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "REPLACE INTO a (u) VALUES (20)"), 0u) << mysql_error(client_);
  EXPECT_EQ(mysql_affected_rows(client_), 2u);
  EXPECT_EQ(mysql_insert_id(client_), 3u);
  EXPECT_EQ(Rows(client_, "SELECT id, u FROM a"), (RowList{"1|10", "3|20"}));

  ASSERT_EQ(Run(client_, "CREATE TABLE c (id INT PRIMARY KEY, name VARCHAR(10), UNIQUE KEY un (name))"), 0u)
      << mysql_error(client_);
  // Whether 'abc' and 'ABC' are one key is the index's word: a plain INSERT
  // of both tells, and REPLACE and INSERT IGNORE must agree with it.
  const unsigned plain = Run(client_, "INSERT INTO c VALUES (1, 'abc'), (2, 'ABC')");
  ASSERT_TRUE(plain == 0u || plain == 1062u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "DELETE FROM c"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "REPLACE INTO c VALUES (1, 'abc'), (2, 'ABC')"), 0u) << mysql_error(client_);
  if (plain == 1062u) {
    EXPECT_EQ(mysql_affected_rows(client_), 3u);
    EXPECT_EQ(Rows(client_, "SELECT id, name FROM c"), RowList{"2|ABC"});
  } else {
    EXPECT_EQ(mysql_affected_rows(client_), 2u);
    EXPECT_EQ(Rows(client_, "SELECT id, name FROM c"), (RowList{"1|abc", "2|ABC"}));
  }
  ASSERT_EQ(Run(client_, "INSERT IGNORE INTO c VALUES (3, 'Abc')"), 0u) << mysql_error(client_);
  EXPECT_EQ(mysql_affected_rows(client_), plain == 1062u ? 0u : 1u);
}

// The rows of one statement meet each other's text keys by value: each row
// is built where the one before was, and a key kept from an earlier row
// must still hold that row's text. Distinct names all go in; a repeated
// name meets its earlier row, whichever rows lie between.
TEST_F(CachedTableWrite, ManyRowsOfOneStatementMeetTextKeysByTheirOwnValues) {
  ASSERT_EQ(Run(client_, "CREATE TABLE names (id INT PRIMARY KEY, name VARCHAR(20), code CHAR(4), UNIQUE KEY un (name), "
                         "UNIQUE KEY uc (code))"),
            0u)
      << mysql_error(client_);
  struct Case {
    const char* statement;
    Told told;
    RowList rows;
  } cases[] = {
      {"INSERT IGNORE INTO names VALUES (1, 'anna', 'A1'), (2, 'bo', 'B2'), (3, 'carl', 'C3')",
       {3, "Records: 3  Duplicates: 0  Warnings: 0"}, {"1|anna|A1", "2|bo|B2", "3|carl|C3"}},
      {"INSERT IGNORE INTO names VALUES (1, 'anna', 'A1'), (2, 'bo', 'B2'), (3, 'bo', 'C3'), (4, 'dee', 'B2')",
       {2, "Records: 4  Duplicates: 2  Warnings: 2"}, {"1|anna|A1", "2|bo|B2"}},
      {"REPLACE INTO names VALUES (1, 'anna', 'A1'), (2, 'bo', 'B2'), (3, 'carl', 'C3')",
       {3, "Records: 3  Duplicates: 0  Warnings: 0"}, {"1|anna|A1", "2|bo|B2", "3|carl|C3"}},
      {"REPLACE INTO names VALUES (1, 'anna', 'A1'), (2, 'bo', 'B2'), (3, 'anna', 'C3')",
       {4, "Records: 3  Duplicates: 1  Warnings: 0"}, {"2|bo|B2", "3|anna|C3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    ASSERT_EQ(Run(client_, "DELETE FROM names"), 0u) << mysql_error(client_);
    ASSERT_EQ(Run(client_, c.statement), 0u) << mysql_error(client_);
    EXPECT_EQ(TellOf(client_), c.told);
    EXPECT_EQ(Rows(client_, "SELECT id, name, code FROM names ORDER BY id"), c.rows);
  }
}

// INSERT IGNORE leaves out each row meeting a stored row's key or an earlier
// row's of the statement, with a warning for each.
TEST_F(CachedTableWrite, InsertIgnoreLeavesOutRowsMeetingAUniqueKey) {
  ASSERT_EQ(Run(client_, kKeyedTable), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "INSERT INTO r VALUES (1, 10, 'a'), (2, 20, 'b')"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "INSERT IGNORE INTO r VALUES (1, 99, 'pk'), (3, 30, 'c'), (4, 20, 'uk'), (3, 31, 'own'), "
                         "(5, NULL, 'n'), (6, NULL, 'm')"),
            0u)
      << mysql_error(client_);
  EXPECT_EQ(TellOf(client_), (Told{3, "Records: 6  Duplicates: 3  Warnings: 3"}));
  EXPECT_EQ(mysql_warning_count(client_), 3u);
  EXPECT_EQ(Rows(client_, "SELECT id, u, v FROM r"),
            (RowList{"1|10|a", "2|20|b", "3|30|c", "5|NULL|n", "6|NULL|m"}));
  // A single duplicate row: nothing inserted, no error.
  ASSERT_EQ(Run(client_, "INSERT IGNORE INTO r VALUES (2, 21, 'again')"), 0u) << mysql_error(client_);
  EXPECT_EQ(mysql_affected_rows(client_), 0u);
  EXPECT_EQ(mysql_warning_count(client_), 1u);
  // Without IGNORE the same row is refused.
  EXPECT_EQ(Run(client_, "INSERT INTO r VALUES (2, 21, 'again')"), 1062u);
  EXPECT_EQ(Count(client_, "r"), "5");

  // What strict mode refuses is let through as a non-strict mode does: a
  // value too long is cut, a NOT NULL column left out takes its default.
  ASSERT_EQ(Run(client_, "CREATE TABLE w (id INT PRIMARY KEY, v VARCHAR(4) NOT NULL, n INT NOT NULL)"), 0u)
      << mysql_error(client_);
  EXPECT_EQ(Run(client_, "INSERT INTO w VALUES (1, 'abcdef', 1)"), 1406u);
  EXPECT_EQ(Run(client_, "INSERT INTO w (id, v) VALUES (1, 'ab')"), 1364u);
  ASSERT_EQ(Run(client_, "INSERT IGNORE INTO w VALUES (1, 'abcdef', 1)"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "INSERT IGNORE INTO w (id, v) VALUES (2, 'ab')"), 0u) << mysql_error(client_);
  EXPECT_EQ(Run(client_, "INSERT INTO w VALUES (4, NULL, NULL)"), 1048u);
  ASSERT_EQ(Run(client_, "INSERT IGNORE INTO w VALUES (4, NULL, NULL)"), 0u) << mysql_error(client_);
  EXPECT_EQ(Rows(client_, "SELECT id, v, n FROM w"), (RowList{"1|abcd|1", "2|ab|0", "4||0"}));
  // The same without IGNORE in a mode that is not strict.
  ASSERT_EQ(Run(client_, "SET SESSION sql_mode = ''"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "INSERT INTO w (id) VALUES (3)"), 0u) << mysql_error(client_);
  EXPECT_EQ(Rows(client_, "SELECT id, v, n FROM w WHERE id = 3"), RowList{"3||0"});
  EXPECT_EQ(Run(client_, "INSERT INTO w VALUES (5, NULL, 5)"), 1048u);
  // A NULL in a row of a multi-row INSERT or of INSERT … SELECT takes the
  // type's implicit default with warning 1048 outside strict mode, as in
  // MySQL; in strict mode it is refused.
  ASSERT_EQ(Run(client_, "INSERT INTO w VALUES (5, NULL, 5), (6, 'x', NULL)"), 0u) << mysql_error(client_);
  EXPECT_EQ(mysql_warning_count(client_), 2u);
  ASSERT_EQ(Run(client_, "INSERT INTO w SELECT 7, NULL, NULL"), 0u) << mysql_error(client_);
  EXPECT_EQ(mysql_warning_count(client_), 2u);
  EXPECT_EQ(Rows(client_, "SELECT id, v, n FROM w WHERE id >= 5"), (RowList{"5||5", "6|x|0", "7||0"}));
  ASSERT_EQ(Run(client_, "SET SESSION sql_mode = 'STRICT_TRANS_TABLES'"), 0u) << mysql_error(client_);
  EXPECT_EQ(Run(client_, "INSERT INTO w VALUES (8, 'y', 8), (9, NULL, 9)"), 1048u);
  EXPECT_EQ(Run(client_, "INSERT INTO w SELECT 10, NULL, 10"), 1048u);
  EXPECT_EQ(Count(client_, "w"), "7");
}

// INSERT ... ON DUPLICATE KEY UPDATE: a row meeting a key (primary or
// secondary) updates the row holding it instead, VALUES() reading the new
// row; later rows of the statement meet what the earlier ones left. Counts
// as MySQL gives them: 1 per row inserted, 2 per row changed, 0 per row
// updated to what it was.
TEST_F(CachedTableWrite, DuplicateKeyUpdateChangesTheRowHoldingTheKey) {
  CreateKeyedTables("(1, 10, 's1'), (4, 40, 's4')");
  const KeyedCase cases[] = {
      {"INSERT INTO r VALUES (3, 30, 'c') ON DUPLICATE KEY UPDATE v = 'upd'", {1, ""},
       {"1|10|a", "2|20|b", "3|30|c"}},
      {"INSERT INTO r VALUES (1, 11, 'x') ON DUPLICATE KEY UPDATE v = 'upd'", {2, ""}, {"1|10|upd", "2|20|b"}},
      // The secondary key meets row 2.
      {"INSERT INTO r VALUES (5, 20, 'x') ON DUPLICATE KEY UPDATE v = VALUES(v)", {2, ""}, {"1|10|a", "2|20|x"}},
      // Both keys meet a row: the primary key's row is the one updated.
      {"INSERT INTO r VALUES (1, 20, 'x') ON DUPLICATE KEY UPDATE v = 'pk'", {2, ""}, {"1|10|pk", "2|20|b"}},
      {"INSERT INTO r VALUES (1, 10, 'a') ON DUPLICATE KEY UPDATE v = 'a'", {0, ""}, {"1|10|a", "2|20|b"}},
      {"INSERT INTO r VALUES (1, 99, 'z') ON DUPLICATE KEY UPDATE u = u + VALUES(u), v = CONCAT(v, VALUES(v))",
       {2, ""}, {"1|109|az", "2|20|b"}},
      // Rows of one statement meet the rows inserted or updated before them.
      {"INSERT INTO r VALUES (7, 70, 'p'), (7, 71, 'q'), (1, 12, 'r') ON DUPLICATE KEY UPDATE v = VALUES(v)",
       {5, "Records: 3  Duplicates: 2  Warnings: 0"}, {"1|10|r", "2|20|b", "7|70|q"}},
      {"INSERT INTO r VALUES (7, 70, 'p'), (7, 71, 'q'), (7, 72, 'p') ON DUPLICATE KEY UPDATE u = u + 1",
       {5, "Records: 3  Duplicates: 2  Warnings: 0"}, {"1|10|a", "2|20|b", "7|72|p"}},
      // An update moving the key frees it for a later row.
      {"INSERT INTO r VALUES (1, 0, ''), (1, 15, 'n') ON DUPLICATE KEY UPDATE id = id + 10",
       {3, "Records: 2  Duplicates: 1  Warnings: 0"}, {"11|10|a", "1|15|n", "2|20|b"}},
      {"INSERT INTO r VALUES (8, NULL, 'n'), (9, NULL, 'm') ON DUPLICATE KEY UPDATE v = 'dup'",
       {2, "Records: 2  Duplicates: 0  Warnings: 0"}, {"1|10|a", "2|20|b", "8|NULL|n", "9|NULL|m"}},
      {"INSERT INTO r SET id = 2, u = 21, v = 's' ON DUPLICATE KEY UPDATE v = VALUES(v)", {2, ""},
       {"1|10|a", "2|20|s"}},
      {"INSERT INTO r SELECT id, u, v FROM s ON DUPLICATE KEY UPDATE v = 'sel'",
       {3, "Records: 2  Duplicates: 1  Warnings: 0"}, {"1|10|sel", "2|20|b", "4|40|s4"}},
      // VALUES() of each row reads that row, wherever it stands in the value.
      {"INSERT INTO r VALUES (1, 5, 'x'), (2, 7, 'y') ON DUPLICATE KEY UPDATE u = VALUES(u) + u, v = VALUES(v)",
       {4, "Records: 2  Duplicates: 2  Warnings: 0"}, {"1|15|x", "2|27|y"}},
      {"INSERT INTO r SELECT id, u + 1, v FROM s ON DUPLICATE KEY UPDATE u = VALUES(u) + u, v = VALUES(v)",
       {3, "Records: 2  Duplicates: 1  Warnings: 0"}, {"1|21|s1", "2|20|b", "4|41|s4"}},
      // A column the statement does not give reads its default.
      {"INSERT INTO r (id) VALUES (2) ON DUPLICATE KEY UPDATE v = VALUES(v), u = VALUES(id) * 100", {2, ""},
       {"1|10|a", "2|200|NULL"}},
      // The second row meets the key the first one's update moved.
      {"INSERT INTO r VALUES (2, 0, 'p'), (4, 0, 'q') ON DUPLICATE KEY UPDATE id = VALUES(id) + id, v = VALUES(v)",
       {4, "Records: 2  Duplicates: 2  Warnings: 0"}, {"1|10|a", "8|20|q"}},
  };
  for (const KeyedCase& c : cases) ExpectKeyedRowsAfter(c.statement, c.told, c.rows);
}

// An update that would take a key another row holds, or a value the
// column refuses, fails the statement, which leaves nothing behind; a
// transaction's updates go with its ROLLBACK. VALUES() outside the update
// is NULL.
TEST_F(CachedTableWrite, DuplicateKeyUpdateFailsWholeAndRollsBack) {
  ASSERT_EQ(Run(client_, kKeyedTable), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "INSERT INTO r VALUES (1, 10, 'a'), (2, 20, 'b')"), 0u) << mysql_error(client_);
  const RowList before{"1|10|a", "2|20|b"};
  struct Refused {
    const char* statement;
    unsigned error;
  };
  const Refused refused[] = {
      {"INSERT INTO r VALUES (1, 0, '') ON DUPLICATE KEY UPDATE u = 20", 1062},
      {"INSERT INTO r VALUES (3, 30, 'c'), (1, 0, '') ON DUPLICATE KEY UPDATE id = 2", 1062},
      {"INSERT INTO r VALUES (3, 30, 'c'), (3, 0, '') ON DUPLICATE KEY UPDATE u = 10", 1062},
      {"INSERT INTO r VALUES (3, 30, 'c'), (1, 0, '') ON DUPLICATE KEY UPDATE v = 'far too long'", 1406},
      {"INSERT INTO r VALUES (1, 0, '') ON DUPLICATE KEY UPDATE nope = 1", 1054},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.statement);
    EXPECT_EQ(Run(client_, r.statement), r.error) << mysql_error(client_);
    EXPECT_EQ(Rows(client_, "SELECT id, u, v FROM r"), before);
    EXPECT_EQ(Rows(client_, "SELECT id FROM r WHERE u = 30"), RowList{});
  }
  EXPECT_EQ(Run(client_, "INSERT INTO r VALUES (1, 0, '') ON DUPLICATE KEY UPDATE u = 20"), 1062u);
  EXPECT_NE(std::string(mysql_error(client_)).find("'20' for key 'uk'"), std::string::npos) << mysql_error(client_);

  ASSERT_EQ(Run(client_, "BEGIN"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "INSERT INTO r VALUES (2, 0, 'tx'), (6, 60, 'f') ON DUPLICATE KEY UPDATE v = VALUES(v)"),
            0u)
      << mysql_error(client_);
  EXPECT_EQ(Rows(client_, "SELECT id, u, v FROM r"), (RowList{"1|10|a", "2|20|tx", "6|60|f"}));
  ASSERT_EQ(Run(client_, "ROLLBACK"), 0u) << mysql_error(client_);
  EXPECT_EQ(Rows(client_, "SELECT id, u, v FROM r"), before);
  EXPECT_EQ(Rows(client_, "SELECT id, v FROM r WHERE u = 20"), RowList{"2|b"});

  // Inside a transaction a refused statement takes back its own rows only:
  // row 3 goes, the earlier update stays and is committed.
  other_ = Connect("shop");
  ASSERT_NE(other_, nullptr);
  ASSERT_EQ(Run(client_, "BEGIN"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "INSERT INTO r VALUES (2, 0, 'tx') ON DUPLICATE KEY UPDATE v = VALUES(v)"), 0u)
      << mysql_error(client_);
  EXPECT_EQ(Run(client_, "INSERT INTO r VALUES (3, 30, 'c'), (1, 20, 'z') ON DUPLICATE KEY UPDATE u = VALUES(u)"),
            1062u);
  EXPECT_EQ(Rows(client_, "SELECT id, u, v FROM r"), (RowList{"1|10|a", "2|20|tx"}));
  ASSERT_EQ(Run(client_, "COMMIT"), 0u) << mysql_error(client_);
  EXPECT_EQ(Rows(other_, "SELECT id, u, v FROM r"), (RowList{"1|10|a", "2|20|tx"}));
  EXPECT_EQ(Rows(other_, "SELECT id FROM r WHERE u = 30"), RowList{});

  EXPECT_EQ(Rows(client_, "SELECT id, VALUES(u) FROM r"), (RowList{"1|NULL", "2|NULL"}));
}

// The counts a client asking for found rows sees, and the insert ids: a
// generated key of a row inserted is LAST_INSERT_ID; a row updated leaves
// LAST_INSERT_ID alone and, when changed, its key is the OK packet's id.
// Every row takes a value from the counter before its key is looked at, so
// a row that turns into an update leaves a gap (ids 3 and 4 here).
TEST_F(CachedTableWrite, DuplicateKeyUpdateFoundRowsAndInsertIds) {
  ASSERT_EQ(Run(client_, "CREATE TABLE a (id INT AUTO_INCREMENT PRIMARY KEY, u INT, n INT, UNIQUE KEY uk (u))"), 0u)
      << mysql_error(client_);
  ASSERT_EQ(Run(client_, "INSERT INTO a (u, n) VALUES (10, 0), (20, 0)"), 0u) << mysql_error(client_);
  struct Case {
    const char* statement;
    uint64_t affected;
    uint64_t insert_id;
    const char* last_insert_id;
  };
  const Case cases[] = {
      {"INSERT INTO a (u, n) VALUES (10, 1) ON DUPLICATE KEY UPDATE n = n + 1", 2, 1, "1"},
      {"INSERT INTO a (u, n) VALUES (20, 0) ON DUPLICATE KEY UPDATE n = n", 0, 0, "1"},
      {"INSERT INTO a (u, n) VALUES (30, 0), (20, 5) ON DUPLICATE KEY UPDATE n = VALUES(n)", 3, 5, "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    ASSERT_EQ(Run(client_, c.statement), 0u) << mysql_error(client_);
    EXPECT_EQ(mysql_affected_rows(client_), c.affected);
    EXPECT_EQ(mysql_insert_id(client_), c.insert_id);
    EXPECT_EQ(Rows(client_, "SELECT LAST_INSERT_ID()"), RowList{c.last_insert_id});
  }
  EXPECT_EQ(Rows(client_, "SELECT id, u, n FROM a"), (RowList{"1|10|1", "2|20|5", "5|30|0"}));

  MYSQL* found = mysql_init(nullptr);
  ASSERT_NE(mysql_real_connect(found, "127.0.0.1", "root", password_.c_str(), "shop", port_, nullptr,
                               CLIENT_FOUND_ROWS),
            nullptr)
      << mysql_error(found);
  ASSERT_EQ(Run(found, "INSERT INTO a (u, n) VALUES (10, 1), (40, 0), (20, 6) ON DUPLICATE KEY UPDATE n = VALUES(n)"),
            0u)
      << mysql_error(found);
  EXPECT_EQ(mysql_affected_rows(found), 4u);  // found 1, inserted 1, changed 2
  mysql_close(found);
}

// Sessions running the same INSERT ... ON DUPLICATE KEY UPDATE on shared
// keys, none of which exists at first: each key is inserted once and every
// other statement updates it, so the counts come out exact, whether the key
// met is the primary one or a unique key beside a generated one.
TEST_F(CachedTableWrite, SessionsCountingOnSharedKeysLoseNoUpdate) {
  constexpr int kKeys = 3;
  constexpr int kSessions = 6;
  constexpr int kRounds = 15;  // per session and key
  struct Case {
    const char* table;
    const char* create;
    const char* insert;  // the key and the VALUES follow
  };
  const Case cases[] = {
      {"c", "CREATE TABLE c (k INT PRIMARY KEY, n INT)", "INSERT INTO c VALUES ("},
      {"g", "CREATE TABLE g (id INT AUTO_INCREMENT PRIMARY KEY, k INT, n INT, UNIQUE KEY uk (k))",
       "INSERT INTO g (k, n) VALUES ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    ASSERT_EQ(Run(client_, c.create), 0u) << mysql_error(client_);
    std::vector<std::string> failures[kSessions];
    std::vector<std::thread> sessions;
    for (int s = 0; s < kSessions; ++s) {
      sessions.emplace_back([&, s] {
        MYSQL* session = Connect("shop");
        if (session == nullptr) return;
        for (int i = 0; i < kRounds * kKeys && failures[s].empty(); ++i) {
          const std::string key = std::to_string(1 + (s + i) % kKeys);
          const std::string text = std::string(c.insert) + key + ", 1) ON DUPLICATE KEY UPDATE n = n + VALUES(n)";
          const unsigned error = Run(session, text);
          const uint64_t affected = mysql_affected_rows(session);
          if (error != 0 || (affected != 1 && affected != 2)) {
            failures[s].push_back(text + ": error " + std::to_string(error) + " " + mysql_error(session) +
                                  ", rows " + std::to_string(affected));
          }
        }
        mysql_close(session);
      });
    }
    for (std::thread& session : sessions) session.join();
    for (int s = 0; s < kSessions; ++s) EXPECT_TRUE(failures[s].empty()) << "session " << s << ": " << failures[s][0];
    const std::string each = std::to_string(kSessions * kRounds);
    EXPECT_EQ(Rows(client_, std::string("SELECT k, n FROM ") + c.table),
              (RowList{"1|" + each, "2|" + each, "3|" + each}));
  }
}

// A REPLACE in a transaction is undone by ROLLBACK, rows and keys; a failing
// REPLACE leaves nothing behind; the committed state comes back after a
// restart through both keys.
TEST_F(CachedTableWrite, ReplaceIsUndoneByRollbackAndItsCommittedRowsOutliveARestart) {
  ASSERT_EQ(Run(client_, kKeyedTable), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "INSERT INTO r VALUES (1, 10, 'a'), (2, 20, 'b')"), 0u) << mysql_error(client_);
  const RowList before = {"1|10|a", "2|20|b"};
  ASSERT_EQ(Run(client_, "BEGIN"), 0u);
  ASSERT_EQ(Run(client_, "REPLACE INTO r VALUES (1, 20, 'x'), (3, 30, 'c')"), 0u) << mysql_error(client_);
  EXPECT_EQ(Rows(client_, "SELECT id, u, v FROM r"), (RowList{"1|20|x", "3|30|c"}));
  // The transaction's own new row is replaced like a stored one.
  ASSERT_EQ(Run(client_, "REPLACE INTO r VALUES (3, 31, 'd')"), 0u) << mysql_error(client_);
  EXPECT_EQ(mysql_affected_rows(client_), 2u);
  EXPECT_EQ(Rows(client_, "SELECT id, u, v FROM r"), (RowList{"1|20|x", "3|31|d"}));
  ASSERT_EQ(Run(client_, "ROLLBACK"), 0u) << mysql_error(client_);
  EXPECT_EQ(Rows(client_, "SELECT id, u, v FROM r"), before);
  EXPECT_EQ(Rows(client_, "SELECT id FROM r WHERE u = 20"), RowList{"2"});
  EXPECT_EQ(Rows(client_, "SELECT id FROM r WHERE u = 31"), RowList{});
  EXPECT_EQ(Rows(client_, "SELECT id FROM r WHERE u = 30"), RowList{});
  // The second row is too long: the first row's deletions and insert go too.
  EXPECT_EQ(Run(client_, "REPLACE INTO r VALUES (1, 20, 'x'), (4, 40, 'far too long')"), 1406u);
  EXPECT_EQ(Rows(client_, "SELECT id, u, v FROM r"), before);
  EXPECT_EQ(Rows(client_, "SELECT id FROM r WHERE u = 10"), RowList{"1"});

  ASSERT_EQ(Run(client_, "REPLACE INTO r VALUES (1, 20, 'x'), (3, 30, 'c')"), 0u) << mysql_error(client_);
  const RowList after = {"1|20|x", "3|30|c"};
  ASSERT_NO_FATAL_FAILURE(RestartCleanly());
  EXPECT_EQ(Rows(client_, "SELECT id, u, v FROM r"), after);
  EXPECT_EQ(Rows(client_, "SELECT id, u, v FROM r WHERE u = 20"), RowList{"1|20|x"});
  EXPECT_EQ(Rows(client_, "SELECT id, u, v FROM r WHERE id = 3"), RowList{"3|30|c"});
  EXPECT_EQ(Rows(client_, "SELECT id FROM r WHERE u = 10"), RowList{});
  EXPECT_EQ(Rows(client_, "SELECT id FROM r WHERE id = 2"), RowList{});
  // The keys of the deleted rows are free again, those of the new ones not.
  EXPECT_EQ(Run(client_, "INSERT INTO r VALUES (5, 20, 'dup')"), 1062u);
  ASSERT_EQ(Run(client_, "INSERT INTO r VALUES (2, 10, 'back')"), 0u) << mysql_error(client_);
}

// Two sessions replace the same key: the second waits for the first's
// transaction and then replaces its committed row; one row stays.
TEST_F(CachedTableWrite, ASecondReplaceOfTheSameKeyWaitsAndReplacesTheCommittedRow) {
  ASSERT_EQ(Run(client_, kKeyedTable), 0u) << mysql_error(client_);
  struct Case {
    const char* a_end;
    Told told;  // B's
    RowList rows;
  };
  const Case cases[] = {
      {"COMMIT", {2, ""}, {"1|12|b"}},
      {"ROLLBACK", {2, ""}, {"1|12|b"}},  // B replaces the row that was there before A
  };
  other_ = Connect("shop");
  ASSERT_NE(other_, nullptr);
  MYSQL* watcher = Connect("shop");
  ASSERT_NE(watcher, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a_end);
    ASSERT_EQ(Run(client_, "DELETE FROM r"), 0u) << mysql_error(client_);
    ASSERT_EQ(Run(client_, "INSERT INTO r VALUES (1, 10, 'old')"), 0u) << mysql_error(client_);
    ASSERT_EQ(Run(client_, "BEGIN"), 0u);
    ASSERT_EQ(Run(client_, "REPLACE INTO r VALUES (1, 11, 'a')"), 0u) << mysql_error(client_);
    const SecondSession b = RunWhileFirstEnds("REPLACE INTO r VALUES (1, 12, 'b')", c.a_end, watcher);
    EXPECT_EQ(b.error, 0u) << b.message;
    EXPECT_EQ(b.told, c.told);
    EXPECT_EQ(Rows(client_, "SELECT id, u, v FROM r"), c.rows);
    EXPECT_EQ(Rows(client_, "SELECT id FROM r WHERE u = 12"), RowList{"1"});
    EXPECT_EQ(Rows(client_, "SELECT id FROM r WHERE u = 11"), RowList{});
  }
  Close(watcher);
}

// B's INSERT ... ON DUPLICATE KEY UPDATE meets the key A's open
// transaction inserted or updated: B waits, then updates A's committed row,
// or, once A rolled back, meets what was there before A.
TEST_F(CachedTableWrite, AWaitingDuplicateKeyUpdateMeetsWhatTheFirstTransactionLeft) {
  ASSERT_EQ(Run(client_, kKeyedTable), 0u) << mysql_error(client_);
  struct Case {
    bool row_before;  // (1, 10, 'old')
    const char* a_end;
    Told told;  // B's
    RowList rows;
  };
  const Case cases[] = {
      {false, "COMMIT", {2, ""}, {"1|10|ab"}},
      {false, "ROLLBACK", {1, ""}, {"1|20|b"}},
      {true, "COMMIT", {2, ""}, {"1|10|ab"}},
      {true, "ROLLBACK", {2, ""}, {"1|10|oldb"}},
  };
  other_ = Connect("shop");
  ASSERT_NE(other_, nullptr);
  MYSQL* watcher = Connect("shop");
  ASSERT_NE(watcher, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a_end) + (c.row_before ? " over a row" : ""));
    ASSERT_EQ(Run(client_, "DELETE FROM r"), 0u) << mysql_error(client_);
    if (c.row_before) {
      ASSERT_EQ(Run(client_, "INSERT INTO r VALUES (1, 10, 'old')"), 0u) << mysql_error(client_);
    }
    ASSERT_EQ(Run(client_, "BEGIN"), 0u);
    ASSERT_EQ(Run(client_, "INSERT INTO r VALUES (1, 10, 'a') ON DUPLICATE KEY UPDATE v = 'a'"), 0u)
        << mysql_error(client_);
    const SecondSession b = RunWhileFirstEnds(
        "INSERT INTO r VALUES (1, 20, 'b') ON DUPLICATE KEY UPDATE v = CONCAT(v, VALUES(v))", c.a_end, watcher);
    EXPECT_EQ(b.error, 0u) << b.message;
    EXPECT_EQ(b.told, c.told);
    EXPECT_EQ(Rows(client_, "SELECT id, u, v FROM r"), c.rows);
    EXPECT_EQ(Count(client_, "r"), "1");
  }
  Close(watcher);
}

// Two sessions delete a row and put it back under the same key, as a
// write load does: B's DELETE finds the row, waits for A's lock, and once A
// commits its row is gone; B then deletes A's new row (the newest committed
// one meeting its condition) and its INSERT of the key meets no duplicate.
TEST_F(CachedTableWrite, AWaitingDeleteTakesTheRowPutBackMeanwhile) {
  struct Case {
    const char* b_delete;
    Told told;
    RowList rows;  // after B commits
  };
  const Case cases[] = {
      {"DELETE FROM t WHERE n >= 1", {2, ""}, {"1|b|2"}},
      // Found by its primary key: the key of the row A deleted is passed
      // over, the key of the row A put back leads to it.
      {"DELETE FROM t WHERE id = 1", {1, ""}, {"1|b|2", "2|two|1"}},
      // The row put back no longer matches: it stays, and B's INSERT meets it.
      {"DELETE FROM t WHERE v = 'one'", {0, ""}, {"1|a|1", "2|two|1"}},
  };
  other_ = Connect("shop");
  ASSERT_NE(other_, nullptr);
  MYSQL* watcher = Connect("shop");
  ASSERT_NE(watcher, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.b_delete);
    ASSERT_EQ(Run(client_, "DELETE FROM t"), 0u) << mysql_error(client_);
    ASSERT_EQ(Run(client_, "INSERT INTO t VALUES (1, 'one', 1), (2, 'two', 1)"), 0u) << mysql_error(client_);
    ASSERT_EQ(Run(client_, "BEGIN"), 0u);
    ASSERT_EQ(Run(client_, "DELETE FROM t WHERE id = 1"), 0u) << mysql_error(client_);
    ASSERT_EQ(Run(client_, "INSERT INTO t VALUES (1, 'a', 1)"), 0u) << mysql_error(client_);
    ASSERT_EQ(Run(other_, "BEGIN"), 0u);
    std::atomic<unsigned> b_error{~0u};
    Told b_told{};
    std::thread b = StartWaitingStatement(other_, watcher, c.b_delete, &b_error, &b_told);
    ASSERT_EQ(Run(client_, "COMMIT"), 0u) << mysql_error(client_);
    b.join();
    EXPECT_EQ(b_error.load(), 0u) << mysql_error(other_);
    EXPECT_EQ(b_told, c.told);
    const unsigned inserted = Run(other_, "INSERT INTO t VALUES (1, 'b', 2)");
    EXPECT_EQ(inserted, c.told.affected == 0 ? 1062u : 0u) << mysql_error(other_);
    ASSERT_EQ(Run(other_, "COMMIT"), 0u) << mysql_error(other_);
    EXPECT_EQ(Rows(client_, "SELECT id, v, n FROM t"), c.rows);
  }
  Close(watcher);
}

// Many sessions each change a few shared keys as a write load does, in
// one transaction per key: UPDATE the row, DELETE it, INSERT it again, and
// UPDATE the new row. Whoever waited for another session's lock acts on
// the row that session left (the newest committed one): every UPDATE and
// DELETE finds exactly one row, no INSERT meets a duplicate, every
// transaction commits (one whose rows kept changing under a statement
// gives up with 1213 and is run again, as clients do after a deadlock),
// and each key ends with exactly one row, the last one put back and
// updated once.
TEST_F(CachedTableWrite, SessionsPuttingBackSharedKeysAllCommit) {
  constexpr int kKeys = 3;
  constexpr int kSessions = 8;
  constexpr int kTransactions = 30;  // per session
  constexpr int kAttempts = 20;      // of one transaction
  for (int key = 1; key <= kKeys; ++key) {
    ASSERT_EQ(Run(client_, "INSERT INTO t VALUES (" + std::to_string(key) + ", 'first', 0)"), 0u)
        << mysql_error(client_);
  }
  struct Step {
    const char* text;  // "%" stands for the key
    int affected;      // -1: not checked
  };
  const Step steps[] = {
      {"BEGIN", -1},
      {"UPDATE t SET n = n + 1 WHERE id = %", 1},
      {"DELETE FROM t WHERE id = %", 1},
      {"INSERT INTO t VALUES (%, 'again', 0)", 1},
      {"UPDATE t SET n = n + 5 WHERE id = %", 1},
      {"COMMIT", -1},
  };
  std::vector<std::string> failures[kSessions];
  std::vector<std::thread> sessions;
  for (int s = 0; s < kSessions; ++s) {
    sessions.emplace_back([&, s] {
      MYSQL* session = Connect("shop");
      if (session == nullptr) return;
      for (int i = 0; i < kTransactions && failures[s].empty(); ++i) {
        const std::string key = std::to_string(1 + (s + i) % kKeys);
        // A statement whose rows keep changing under it gives up with 1213,
        // as a deadlock does: the client rolls back and runs the transaction
        // again, as sysbench does. Any other error or row count fails.
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
          bool again = false;
          for (const Step& step : steps) {
            std::string text = step.text;
            if (const size_t at = text.find('%'); at != std::string::npos) text.replace(at, 1, key);
            const unsigned error = Run(session, text);
            const auto affected = static_cast<int64_t>(mysql_affected_rows(session));
            if (error == 1213 && attempt + 1 < kAttempts) {
              again = Run(session, "ROLLBACK") == 0;
              if (again) break;
            }
            if (error != 0 || (step.affected >= 0 && affected != step.affected)) {
              failures[s].push_back(text + ": error " + std::to_string(error) + " " + mysql_error(session) +
                                    ", rows " + std::to_string(affected));
              break;
            }
          }
          if (!again) break;
        }
      }
      mysql_close(session);
    });
  }
  for (std::thread& session : sessions) session.join();
  for (int s = 0; s < kSessions; ++s) EXPECT_TRUE(failures[s].empty()) << "session " << s << ": " << failures[s][0];
  EXPECT_EQ(Rows(client_, "SELECT id, v, n FROM t"), (RowList{"1|again|5", "2|again|5", "3|again|5"}));
  EXPECT_EQ(Rows(client_, "SELECT id FROM t WHERE id = 2"), (RowList{"2"}));
}

// Two sessions lock rows in opposite order: the deadlock is found, one of
// them gets 1213 and its transaction is rolled back, the other goes on and
// commits; only the survivor's changes stay.
TEST_F(CachedTableWrite, RowsLockedInOppositeOrderEndOneTransactionAsDeadlock) {
  ASSERT_EQ(Run(client_, "INSERT INTO t VALUES (1, 'one', 0), (2, 'two', 0)"), 0u) << mysql_error(client_);
  other_ = Connect("shop");
  ASSERT_NE(other_, nullptr);
  MYSQL* watcher = Connect("shop");
  ASSERT_NE(watcher, nullptr);
  ASSERT_EQ(Run(client_, "BEGIN"), 0u);
  ASSERT_EQ(Run(client_, "UPDATE t SET n = 1 WHERE id = 1"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(other_, "BEGIN"), 0u);
  ASSERT_EQ(Run(other_, "UPDATE t SET n = 2 WHERE id = 2"), 0u) << mysql_error(other_);
  std::atomic<unsigned> a_error{~0u};
  Told a_told{};
  std::thread a = StartWaitingStatement(client_, watcher, "UPDATE t SET n = 1 WHERE id = 2", &a_error, &a_told);
  const unsigned b_error = Run(other_, "UPDATE t SET n = 2 WHERE id = 1");
  a.join();
  Close(watcher);
  ASSERT_TRUE((a_error.load() == 1213u && b_error == 0u) || (a_error.load() == 0u && b_error == 1213u))
      << "A: " << a_error.load() << ", B: " << b_error;
  MYSQL* survivor = b_error == 0u ? other_ : client_;
  ASSERT_EQ(Run(survivor, "COMMIT"), 0u) << mysql_error(survivor);
  const RowList expected = survivor == other_ ? RowList{"1|2", "2|2"} : RowList{"1|1", "2|1"};
  EXPECT_EQ(Rows(client_, "SELECT id, n FROM t"), expected);
}

}  // namespace
}  // namespace trelun::e2e
