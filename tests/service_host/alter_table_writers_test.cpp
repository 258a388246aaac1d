// ALTER TABLE's column clauses beside other sessions' open transactions on
// the same table: the ALTER waits until they end, so a change committed
// after the ALTER started is in the changed table and one rolled back is
// not; a statement arriving meanwhile waits for the ALTER and then either
// lands in the changed table or is refused, never reported done and lost.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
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
  ASSERT_TRUE(WaitUntil([&] { return WaitsForTableLock(c); }));
  ASSERT_NO_FATAL_FAILURE(Ok(a, "COMMIT"));
  const ClientReply altered = ReadReply(b);
  ASSERT_EQ(altered.error, 0u) << altered.message;
  const ClientReply inserted = ReadReply(c);
  EXPECT_EQ(Rows(), inserted.error == 0 ? "1,10;2,20;3,30" : "1,10;2,20") << inserted.message;
}

}  // namespace
}  // namespace trelun::e2e
