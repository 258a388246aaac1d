// INSERT into a cached table as MySQL clients meet it, against both
// services of a new instance: rows written through the statement path read
// back by scan and counted, a duplicate key leaves the table as it was,
// transactions show their rows to others only once committed and take them
// back on ROLLBACK, and committed rows outlive a restart of both services.
#include <gtest/gtest.h>
#include <mysql.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/service_host/service_instance.h"

namespace trelun::e2e {
namespace {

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

TEST_F(CachedTableWrite, CommittedRowsOutliveARestartOfBothServices) {
  ASSERT_EQ(Run(client_, "INSERT INTO t VALUES (1, 'one', 1), (2, 'two', 2)"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "BEGIN"), 0u);
  ASSERT_EQ(Run(client_, "INSERT INTO t VALUES (3, 'three', 3)"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "COMMIT"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "BEGIN"), 0u);
  ASSERT_EQ(Run(client_, "INSERT INTO t VALUES (4, 'never', 4)"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run(client_, "ROLLBACK"), 0u) << mysql_error(client_);
  Close(client_);
  const CommandResult stop = Config("stop");
  ASSERT_EQ(stop.exit_code, 0) << stop.output;
  ASSERT_NO_FATAL_FAILURE(StartServices());
  ASSERT_EQ(Run(client_, "USE shop"), 0u) << mysql_error(client_);
  EXPECT_EQ(Rows(client_, "SELECT id, v, n FROM t"), (RowList{"1|one|1", "2|two|2", "3|three|3"}));
  EXPECT_EQ(Count(client_), "3");
  // The key of every row came back with it.
  EXPECT_EQ(Run(client_, "INSERT INTO t VALUES (3, 'again', 0)"), 1062u);
  ASSERT_EQ(Run(client_, "INSERT INTO t VALUES (4, 'four', 4)"), 0u) << mysql_error(client_);
}

}  // namespace
}  // namespace trelun::e2e
