// Locking reads (SELECT ... FOR UPDATE, FOR SHARE, LOCK IN SHARE MODE)
// through libmariadb against both services of a new instance, with two
// and three sessions: a row a transaction has read for update makes other
// sessions' changes and locking reads of it wait until the transaction
// ends; NOWAIT fails at once and SKIP LOCKED passes the row over; a
// locking read outside a transaction holds nothing after it; a row locked
// after a wait is read as the other transaction left it. A waiting
// statement is seen waiting in the process list before the holder ends.
#include <gtest/gtest.h>
#include <mysql.h>

#include <cstring>
#include <string>

#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

class LockingReads : public ClientStatements {
 protected:
  void SetUp() override {
    ClientStatements::SetUp();
    if (HasFatalFailure()) return;
    for (const char* statement : {"CREATE TABLE t (id INT PRIMARY KEY, v INT)",
                                  "INSERT INTO t VALUES (1, 10), (2, 20), (3, 30)"}) {
      const ClientReply reply = Run(statement);
      ASSERT_EQ(reply.error, 0u) << statement << ": " << reply.message;
    }
  }

  // Cells joined by '|', rows by ','; "error N" for an error.
  static std::string Text(const ClientReply& reply) {
    if (reply.error != 0) return "error " + std::to_string(reply.error);
    std::string text;
    for (size_t r = 0; r < reply.rows.size(); ++r) {
      if (r != 0) text += ',';
      for (size_t c = 0; c < reply.rows[r].size(); ++c) text += (c == 0 ? "" : "|") + reply.rows[r][c];
    }
    return text;
  }
  std::string Text(MYSQL* client, const std::string& statement) { return Text(Run(client, statement)); }

  // Sends a statement without reading its answer.
  static void Send(MYSQL* client, const char* statement) {
    ASSERT_EQ(mysql_send_query(client, statement, std::strlen(statement)), 0) << mysql_error(client);
  }
};

// A row read for update, in every spelling, holds off another session's
// change and locking read of it until the reading transaction ends; the
// waiter then works on the row as that transaction left it.
TEST_F(LockingReads, AnotherSessionWaitsUntilTheReaderEnds) {
  struct Case {
    const char* lock;    // the first session's read of row 1
    const char* waiter;  // the second session's statement
    const char* end;     // how the first session ends
    const char* answer;  // the waiter's rows
    const char* after;   // row 1 once both are done
  };
  const Case cases[] = {
      {"SELECT v FROM t WHERE id = 1 FOR UPDATE", "UPDATE t SET v = v + 1 WHERE id = 1", "COMMIT", "", "101"},
      {"SELECT v FROM t WHERE id = 1 FOR SHARE", "UPDATE t SET v = v + 1 WHERE id = 1", "COMMIT", "", "101"},
      {"SELECT v FROM t WHERE id = 1 LOCK IN SHARE MODE", "DELETE FROM t WHERE id = 1", "COMMIT", "", ""},
      {"SELECT v FROM t WHERE id = 1 FOR UPDATE", "SELECT v FROM t WHERE id = 1 FOR UPDATE", "COMMIT", "100", "100"},
      // Rolled back, the row is as it was before.
      {"SELECT v FROM t WHERE id = 1 FOR UPDATE", "UPDATE t SET v = v + 1 WHERE id = 1", "ROLLBACK", "", "11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lock) + " / " + c.waiter + " / " + c.end);
    ASSERT_EQ(Run("DELETE FROM t WHERE id = 1").error, 0u);
    ASSERT_EQ(Run("INSERT INTO t VALUES (1, 10)").error, 0u);
    MYSQL* a = OtherClient();
    MYSQL* b = OtherClient();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(Run(a, "BEGIN").error, 0u);
    EXPECT_EQ(Text(a, c.lock), "10");
    Send(b, c.waiter);
    EXPECT_TRUE(WaitUntil([&] { return WaitsForRowLock(b); }));
    // The reader may change the row it holds; the waiter is still waiting.
    EXPECT_EQ(Run(a, "UPDATE t SET v = 100 WHERE id = 1").error, 0u);
    EXPECT_TRUE(WaitsForRowLock(b));
    EXPECT_EQ(Run(a, c.end).error, 0u);
    EXPECT_EQ(Text(ReadReply(b)), c.answer);
    EXPECT_EQ(Text(client_, "SELECT v FROM t WHERE id = 1"), c.after);
  }
}

// NOWAIT and SKIP LOCKED decide at once on a row another transaction
// holds, whether it holds it by a locking read or by a change; WAIT n
// gives up after n seconds; plain reads never wait.
TEST_F(LockingReads, NowaitFailsAndSkipLockedPassesHeldRowsOver) {
  MYSQL* a = OtherClient();
  MYSQL* b = OtherClient();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  for (const char* hold : {"SELECT id FROM t WHERE id = 2 FOR UPDATE", "UPDATE t SET v = 21 WHERE id = 2"}) {
    SCOPED_TRACE(hold);
    ASSERT_EQ(Run(a, "BEGIN").error, 0u);
    ASSERT_EQ(Run(a, hold).error, 0u);
    struct Case {
      const char* statement;
      const char* answer;
    };
    const Case cases[] = {
        {"SELECT id FROM t FOR UPDATE NOWAIT", "error 3572"},
        {"SELECT id FROM t FOR SHARE NOWAIT", "error 3572"},
        {"SELECT id FROM t WHERE id = 2 FOR UPDATE WAIT 1", "error 1205"},
        {"SELECT id FROM t ORDER BY id FOR UPDATE SKIP LOCKED", "1,3"},
        {"SELECT id FROM t WHERE id >= 2 ORDER BY id FOR SHARE SKIP LOCKED", "3"},
        // Only rows that pass the WHERE are locked.
        {"SELECT id FROM t WHERE id <> 2 ORDER BY id FOR UPDATE NOWAIT", "1,3"},
        {"SELECT id, v FROM t ORDER BY id", "1|10,2|20,3|30"},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(b, c.statement), c.answer) << c.statement;
    ASSERT_EQ(Run(a, "ROLLBACK").error, 0u);
    EXPECT_EQ(Text(b, "SELECT id FROM t ORDER BY id FOR UPDATE NOWAIT"), "1,2,3");
  }
}

// With autocommit on, a locking read holds nothing once it has answered;
// with it off, its rows stay locked until COMMIT or ROLLBACK.
TEST_F(LockingReads, LocksLastAsLongAsTheTransaction) {
  MYSQL* a = OtherClient();
  MYSQL* b = OtherClient();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(Run(b, "SET innodb_lock_wait_timeout = 1").error, 0u);
  EXPECT_EQ(Text(a, "SELECT id FROM t ORDER BY id FOR UPDATE"), "1,2,3");
  EXPECT_EQ(Text(b, "UPDATE t SET v = 11 WHERE id = 1"), "");
  ASSERT_EQ(Run(a, "SET autocommit = 0").error, 0u);
  for (const char* end : {"COMMIT", "ROLLBACK"}) {
    SCOPED_TRACE(end);
    EXPECT_EQ(Text(a, "SELECT v FROM t WHERE id = 1 FOR UPDATE"), "11");
    EXPECT_EQ(Text(b, "UPDATE t SET v = 12 WHERE id = 1"), "error 1205");
    // The rows the read did not return stay free.
    EXPECT_EQ(Text(b, "UPDATE t SET v = 31 WHERE id = 3"), "");
    ASSERT_EQ(Run(a, end).error, 0u);
    EXPECT_EQ(Text(b, "UPDATE t SET v = 11 WHERE id = 1"), "");
  }
  EXPECT_EQ(Text(client_, "SELECT id, v FROM t ORDER BY id"), "1|11,2|20,3|31");
}

// A locking read that waited reads each row as the other transaction left
// it, not as its snapshot saw it: a changed row with its new values, a
// row that no longer passes the WHERE left out.
TEST_F(LockingReads, RowsLockedAfterAWaitAreReadAsTheyAreNow) {
  struct Case {
    const char* change;  // the holder's change, committed while the reader waits
    const char* read;
    const char* answer;
  };
  const Case cases[] = {
      {"UPDATE t SET v = 50 WHERE id = 3", "SELECT v FROM t WHERE id = 3 FOR UPDATE", "50"},
      {"UPDATE t SET v = 5 WHERE id = 2", "SELECT id FROM t WHERE v > 10 ORDER BY id FOR UPDATE", "3"},
  };
  MYSQL* a = OtherClient();
  MYSQL* b = OtherClient();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    ASSERT_EQ(Run(a, "BEGIN").error, 0u);
    ASSERT_EQ(Run(a, c.change).error, 0u);
    ASSERT_EQ(Run(b, "BEGIN").error, 0u);
    Send(b, c.read);
    EXPECT_TRUE(WaitUntil([&] { return WaitsForRowLock(b); }));
    ASSERT_EQ(Run(a, "COMMIT").error, 0u);
    EXPECT_EQ(Text(ReadReply(b)), c.answer);
    ASSERT_EQ(Run(b, "COMMIT").error, 0u);
  }
}

}  // namespace
}  // namespace trelun::e2e
