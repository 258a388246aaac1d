// ALTER TABLE's column clauses beside other sessions' open transactions on
// the same table: the ALTER waits until they end, so a change committed
// after the ALTER started is in the changed table and one rolled back is
// not; a statement arriving meanwhile waits for the ALTER and then either
// lands in the changed table or is refused, never reported done and lost.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/service_host/client_statements.h"
#include "tests/service_host/joined_rows.h"

namespace trelun::e2e {
namespace {

class AlterTableWriters : public ClientStatements {
 protected:
  void Ok(MYSQL* client, const std::string& statement) {
    const ClientReply reply = Run(client, statement);
    ASSERT_EQ(reply.error, 0u) << statement << ": " << reply.message;
  }
  // Every row, columns joined by "," and rows by ";", in id order.
  std::string Rows(const std::string& query = "SELECT id, a FROM t ORDER BY id") {
    const ClientReply reply = Run(query);
    EXPECT_EQ(reply.error, 0u) << query << ": " << reply.message;
    return JoinedRows(reply);
  }
  bool WaitsForTableLock(MYSQL* client) {
    const ClientReply reply =
        Run("SELECT STATE FROM INFORMATION_SCHEMA.PROCESSLIST WHERE ID = " + std::to_string(mysql_thread_id(client)));
    return reply.error == 0 && reply.rows.size() == 1 && reply.rows[0][0] == "Waiting for table level lock";
  }
  // The server has answered the statement sent on `client` (its reply
  // waits unread on the socket).
  static bool Answered(MYSQL* client) {
    pollfd socket{static_cast<int>(mysql_get_socket(client)), POLLIN, 0};
    return poll(&socket, 1, 0) == 1;
  }
  static void Send(MYSQL* client, const char* statement) {
    ASSERT_EQ(mysql_send_query(client, statement, std::strlen(statement)), 0) << mysql_error(client);
  }
};

TEST_F(AlterTableWriters, TheAlterWaitsForOpenTransactionsAndKeepsTheirOutcome) {
  struct Case {
    const char* change;  // session A's, inside its transaction
    const char* end;
    const char* rows;    // afterwards, in the changed table
  } const cases[] = {
      {"INSERT INTO t VALUES (3, 30)", "COMMIT", "1,10;2,20;3,30"},
      {"UPDATE t SET a = 11 WHERE id = 1", "COMMIT", "1,11;2,20"},
      {"DELETE FROM t WHERE id = 2", "COMMIT", "1,10"},
      {"INSERT INTO t VALUES (3, 30)", "ROLLBACK", "1,10;2,20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.change) + " / " + c.end);
    ASSERT_NO_FATAL_FAILURE(Ok(client_, "DROP TABLE IF EXISTS t"));
    ASSERT_NO_FATAL_FAILURE(Ok(client_, "CREATE TABLE t (id INT PRIMARY KEY, a INT)"));
    ASSERT_NO_FATAL_FAILURE(Ok(client_, "INSERT INTO t VALUES (1, 10), (2, 20)"));
    MYSQL* a = OtherClient();
    MYSQL* b = OtherClient();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NO_FATAL_FAILURE(Ok(a, "BEGIN"));
    ASSERT_NO_FATAL_FAILURE(Ok(a, c.change));
    ASSERT_NO_FATAL_FAILURE(Send(b, "ALTER TABLE t MODIFY a BIGINT"));
    ASSERT_TRUE(WaitUntil([&] { return WaitsForTableLock(b); }));
    ASSERT_NO_FATAL_FAILURE(Ok(a, c.end));
    const ClientReply altered = ReadReply(b);
    ASSERT_EQ(altered.error, 0u) << altered.message;
    EXPECT_EQ(Rows(), c.rows);
    EXPECT_EQ(Rows("SELECT DATA_TYPE FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = 't' AND COLUMN_NAME = 'a'"),
              "bigint");
  }
}

// A third session's INSERT sent while the ALTER waits for A waits in turn;
// once the ALTER is done it is either in the changed table or refused.
TEST_F(AlterTableWriters, AWriterArrivingDuringTheAlterIsNotLost) {
  ASSERT_NO_FATAL_FAILURE(Ok(client_, "CREATE TABLE t (id INT PRIMARY KEY, a INT)"));
  ASSERT_NO_FATAL_FAILURE(Ok(client_, "INSERT INTO t VALUES (1, 10)"));
  MYSQL* a = OtherClient();
  MYSQL* b = OtherClient();
  MYSQL* c = OtherClient();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  ASSERT_NO_FATAL_FAILURE(Ok(a, "BEGIN"));
  ASSERT_NO_FATAL_FAILURE(Ok(a, "INSERT INTO t VALUES (2, 20)"));
  ASSERT_NO_FATAL_FAILURE(Send(b, "ALTER TABLE t MODIFY a BIGINT"));
  ASSERT_TRUE(WaitUntil([&] { return WaitsForTableLock(b); }));
  ASSERT_NO_FATAL_FAILURE(Send(c, "INSERT INTO t VALUES (3, 30)"));
  // The ALTER shows its wait a moment before it stands in the lock's
  // queue: an INSERT arriving in that moment goes first, and is kept too.
  ASSERT_TRUE(WaitUntil([&] { return WaitsForTableLock(c) || Answered(c); }));
  ASSERT_NO_FATAL_FAILURE(Ok(a, "COMMIT"));
  const ClientReply altered = ReadReply(b);
  ASSERT_EQ(altered.error, 0u) << altered.message;
  const ClientReply inserted = ReadReply(c);
  EXPECT_EQ(Rows(), inserted.error == 0 ? "1,10;2,20;3,30" : "1,10;2,20") << inserted.message;
}

// While an ALTER of t is under way (here: waiting for A's transaction,
// its lock on t held), statements on other tables, CREATE TABLE and DROP
// TABLE among them, run to their end: the ALTER holds t, not the
// dictionary.
TEST_F(AlterTableWriters, OtherTablesChangeWhileAnAlterIsUnderWay) {
  ASSERT_NO_FATAL_FAILURE(Ok(client_, "CREATE TABLE t (id INT PRIMARY KEY, a INT)"));
  ASSERT_NO_FATAL_FAILURE(Ok(client_, "INSERT INTO t VALUES (1, 10)"));
  MYSQL* a = OtherClient();
  MYSQL* b = OtherClient();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NO_FATAL_FAILURE(Ok(a, "BEGIN"));
  ASSERT_NO_FATAL_FAILURE(Ok(a, "INSERT INTO t VALUES (2, 20)"));
  ASSERT_NO_FATAL_FAILURE(Send(b, "ALTER TABLE t MODIFY a BIGINT"));
  ASSERT_TRUE(WaitUntil([&] { return WaitsForTableLock(b); }));
  for (const char* statement : {"CREATE TABLE u (id INT PRIMARY KEY, v VARCHAR(5))", "INSERT INTO u VALUES (1, 'x')",
                                "CREATE INDEX kv ON u (v)", "ALTER TABLE u ADD w INT DEFAULT 3",
                                "CREATE TABLE w (id INT)", "DROP TABLE w"}) {
    SCOPED_TRACE(statement);
    ASSERT_NO_FATAL_FAILURE(Ok(client_, statement));
  }
  EXPECT_EQ(Rows("SELECT id, v, w FROM u"), "1,x,3");
  // The ALTER of t is still where it was: nothing above waited for it.
  EXPECT_TRUE(WaitsForTableLock(b));
  ASSERT_NO_FATAL_FAILURE(Ok(a, "COMMIT"));
  const ClientReply altered = ReadReply(b);
  ASSERT_EQ(altered.error, 0u) << altered.message;
  EXPECT_EQ(Rows(), "1,10;2,20");
}

// Rows that take a column's default while ALTERs change that default and
// the column's type: every row a writer was told it inserted is there, with
// one of the defaults the column had, never another value; a writer that
// met the ALTER was refused, not told its row went in.
TEST_F(AlterTableWriters, RowsTakeADefaultTheColumnHadWhileAltersChangeIt) {
  ASSERT_NO_FATAL_FAILURE(Ok(client_, "CREATE TABLE t (id INT PRIMARY KEY, a INT, c VARCHAR(20) DEFAULT 'd0')"));
  constexpr int kAlters = 12;
  std::set<std::string> defaults = {"d0"};
  for (int n = 1; n <= kAlters; ++n) defaults.insert("d" + std::to_string(n));
  std::atomic<bool> done{false};
  std::vector<int> inserted;
  MYSQL* w = OtherClient();
  ASSERT_NE(w, nullptr);
  std::thread writer([&] {
    for (int id = 1; !done.load() || id <= 20; ++id) {
      const std::string insert = "INSERT INTO t (id, a) VALUES (" + std::to_string(id) + ", 1)";
      if (mysql_query(w, insert.c_str()) == 0) inserted.push_back(id);
    }
  });
  for (int n = 1; n <= kAlters; ++n) {
    const std::string alter = n % 2 == 0 ? "ALTER TABLE t ALTER c SET DEFAULT 'd" + std::to_string(n) + "'"
                                         : "ALTER TABLE t MODIFY c VARCHAR(" + std::to_string(20 + n) +
                                               ") DEFAULT 'd" + std::to_string(n) + "'";
    SCOPED_TRACE(alter);
    ASSERT_NO_FATAL_FAILURE(Ok(client_, alter));
  }
  done = true;
  writer.join();
  const ClientReply rows = Run("SELECT id, c FROM t ORDER BY id");
  ASSERT_EQ(rows.error, 0u) << rows.message;
  std::vector<int> found;
  for (const std::vector<std::string>& row : rows.rows) {
    found.push_back(std::stoi(row[0]));
    EXPECT_EQ(defaults.count(row[1]), 1u) << "row " << row[0] << " holds " << row[1];
  }
  EXPECT_EQ(found, inserted);
  EXPECT_FALSE(inserted.empty());
}

}  // namespace
}  // namespace trelun::e2e
