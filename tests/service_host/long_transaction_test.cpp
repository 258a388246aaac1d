// A transaction whose redo would outgrow the log. An open transaction keeps
// every redo group from its first record on; were it let fill them all, no
// session could write redo until it ended. It is refused first, with 1197,
// and rolled back whole, so the other sessions go on at once; one that
// stays within the log commits, and what was committed outlives a restart.
// An ALTER that makes a table anew copies its rows in transactions of
// their own, so a table of more rows than the log holds is altered too.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "formats/redo_log_header.h"
#include "formats/system_file.h"
#include "formats/system_parameter_table.h"
#include "platform/tests/support/file_bytes.h"
#include "platform/tests/support/service_processes.h"
#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

// Three groups of 256 KiB: a transaction may span about 448 KiB of redo.
constexpr int32_t kGroupCount = 3;
constexpr int32_t kGroupSize = 256 * 1024;
// A row's value: its insert's redo is a little more than this.
constexpr size_t kValueBytes = 1500;

class LongTransaction : public ClientStatements {
 protected:
  // Every test of the suite stops, kills or restarts the services: each
  // gets an instance of its own, and they run side by side.
  bool SharesInstance() const override { return false; }
  void BeforeFirstStart() override {
    const std::string path = home_ + "Data/Trelun/System.dbf";
    std::vector<char> file = platform::testing::FileBytes(path);
    ASSERT_GT(file.size(), static_cast<size_t>(SystemParameterOffset(kParamRedoMaxSize) + 4));
    for (const auto& [n, value] : {std::pair{kParamRedoOnlineGroups, kGroupCount},
                                  std::pair{kParamRedoMaxSize, kGroupSize}}) {
      std::memcpy(file.data() + SystemParameterOffset(n), &value, sizeof value);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    ASSERT_TRUE(out.good());
  }

  static std::string Insert(int id) {
    return "INSERT INTO t VALUES (" + std::to_string(id) + ", REPEAT('v', " + std::to_string(kValueBytes) + "))";
  }

  // Rows of twice the whole log, from id `*next` on, in autocommit
  // statements of 10 rows on `client`, each of which must succeed; `*next`
  // moves past them. The number of rows.
  static int WriteTwiceTheLog(MYSQL* client, int* next) {
    const int rows = static_cast<int>(2 * kGroupCount * kGroupSize / kValueBytes / 10 * 10);
    for (int first = *next; first < *next + rows; first += 10) {
      std::string insert = "INSERT INTO t VALUES ";
      for (int id = first; id < first + 10; ++id) {
        insert += (id > first ? ",(" : "(") + std::to_string(id) + ", REPEAT('v', " + std::to_string(kValueBytes) + "))";
      }
      const ClientReply written = Run(client, insert);
      EXPECT_EQ(written.error, 0u) << "rows from " << first << ": " << written.message;
      if (written.error != 0) break;
    }
    *next += rows;
    return rows;
  }

  // Sends `statement` on `session`, writes twice the log on the fixture's
  // connection (adding its rows to `*written`) before the statement's
  // answer is read, and gives that answer. With `begun`, the writing
  // starts once it holds.
  ClientReply SentWhileTheLogFills(MYSQL* session, const std::string& statement, int* next, int* written,
                                   const std::function<bool()>& begun = {}) {
    EXPECT_EQ(mysql_send_query(session, statement.c_str(), statement.size()), 0) << mysql_error(session);
    if (begun) {
      EXPECT_TRUE(WaitUntil(begun));
    }
    *written += WriteTwiceTheLog(client_, next);
    return ReadReply(session);
  }

  // The answer a transaction rolled back for holding the log while idle
  // gives its next statement.
  static void ExpectRolledBackWhileIdle(const ClientReply& reply) {
    EXPECT_EQ(reply.error, 1213u) << reply.message;
    EXPECT_NE(reply.message.find("held the redo log"), std::string::npos) << reply.message;
  }
};

TEST_F(LongTransaction, IsRefusedBeforeItFillsTheLogAndOthersGoOn) {
  Ok("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(2000))");
  // Within the log: committed.
  Ok("BEGIN");
  for (int id = 1; id <= 30; ++id) ASSERT_NO_FATAL_FAILURE(Ok(Insert(id)));
  Ok("COMMIT");

  Ok("BEGIN");
  // Each row's redo is longer than its value, so the refusal comes before
  // the log's bound in values.
  const uint64_t limit = formats::RedoTransactionSpanLimit(kGroupCount, kGroupSize, kValueBytes);
  const int most = static_cast<int>(limit / kValueBytes);
  ClientReply refused;
  int taken = 0;
  for (; taken < most; ++taken) {
    refused = Run(Insert(1000 + taken));
    if (refused.error != 0) break;
  }
  ASSERT_EQ(refused.error, 1197u) << refused.message << " after " << taken << " rows";
  EXPECT_GE(taken, 20);
  // Rolled back whole: the session sees none of its rows, and its next
  // change commits by itself (the other session sees it).
  EXPECT_EQ(One("SELECT COUNT(*) FROM t"), "30");
  MYSQL* other = OtherClient();
  ASSERT_NE(other, nullptr);
  Ok(Insert(5001));
  EXPECT_EQ(Answer(Run(other, "SELECT COUNT(*) FROM t WHERE id = 5001")), "1");
  // Another session writes at once.
  EXPECT_EQ(Answer(Run(other, "INSERT INTO t VALUES (5000, 'other')")), "");
  // The log goes on being reused: committed transactions of half the
  // refused one's rows, more of them than the whole log holds.
  const int rounds = 5;
  for (int round = 0; round < rounds; ++round) {
    Ok("BEGIN");
    for (int n = 0; n < taken / 2; ++n) ASSERT_NO_FATAL_FAILURE(Ok(Insert(10000 + round * 1000 + n)));
    Ok("COMMIT");
  }
  const std::string count = std::to_string(30 + 2 + rounds * (taken / 2));
  EXPECT_EQ(One("SELECT COUNT(*) FROM t"), count);
  ASSERT_NO_FATAL_FAILURE(RestartCleanly());
  EXPECT_EQ(One("SELECT COUNT(*) FROM t"), count);
}

// A transaction that has only read holds back no redo group: left idle
// after its SELECT, however it was opened, it does not stop other sessions
// from writing more than the whole log holds. An explicit transaction's
// snapshot stays the one it began with, also after its first change (with
// autocommit off a plain read opens no transaction here, so it sees the
// new rows); what was committed outlives a kill of both services.
TEST_F(LongTransaction, AnIdleReadingTransactionKeepsNoRedoFromOtherSessions) {
  Ok("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(2000))");
  const uint64_t limit = formats::RedoTransactionSpanLimit(kGroupCount, kGroupSize, kValueBytes);
  struct Opening {
    const char* statement;
    bool snapshot;  // its reads see as of its first one
  };
  const Opening openings[] = {{"BEGIN", true}, {"START TRANSACTION", true}, {"SET autocommit = 0", false}};
  int next = 1;
  int expected = 0;
  for (const auto& [opening, snapshot] : openings) {
    SCOPED_TRACE(opening);
    MYSQL* reader = OtherClient();
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(Answer(Run(reader, opening)), "");
    EXPECT_EQ(Answer(Run(reader, "SELECT COUNT(*) FROM t")), std::to_string(expected));
    const int rows = WriteTwiceTheLog(client_, &next);
    ASSERT_GT(static_cast<uint64_t>(rows) * kValueBytes, limit);
    if (HasFailure()) return;
    // The reader's snapshot is as of its first read, before and after a
    // change of its own; its change commits.
    const int visible = snapshot ? expected : expected + rows;
    EXPECT_EQ(Answer(Run(reader, "SELECT COUNT(*) FROM t")), std::to_string(visible));
    EXPECT_EQ(Answer(Run(reader, "INSERT INTO t VALUES (-" + std::to_string(next) + ", 'reader')")), "");
    EXPECT_EQ(Answer(Run(reader, "SELECT COUNT(*) FROM t")), std::to_string(visible + 1));
    EXPECT_EQ(Answer(Run(reader, "COMMIT")), "");
    expected += rows + 1;
    EXPECT_EQ(Answer(Run(reader, "SELECT COUNT(*) FROM t")), std::to_string(expected));
  }
  mysql_close(client_);
  client_ = nullptr;
  platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
  ASSERT_NO_FATAL_FAILURE(StartAndReconnect());
  EXPECT_EQ(One("SELECT COUNT(*) FROM t"), std::to_string(expected));
  EXPECT_EQ(One("SELECT COUNT(*) FROM t WHERE id < 0"), std::to_string(std::size(openings)));
}

// A MODIFY of a table whose rows' redo is more than the whole log holds, for a memory table and a cached one, with autocommit on and off:
// answered, every row there with its new definition, and so after both
// services are killed.
TEST_F(LongTransaction, AnAlterCopyOfMoreRowsThanTheLogHoldsIsDoneAndOutlivesAKill) {
  Ok("ALTER SYSTEM ADD DATAFILE 'rows.dbf' TABLESPACE 'Mem' 32M");
  Ok("ALTER SYSTEM ADD TREEFILE 'tree.dbf' TABLESPACE 'MemTree' 16M");
  const uint64_t limit = formats::RedoTransactionSpanLimit(kGroupCount, kGroupSize, kValueBytes);
  const int rows = static_cast<int>(2 * limit / kValueBytes);
  struct Case {
    const char* table;
    const char* options;
    const char* autocommit;
  };
  const Case cases[] = {{"mem", " DATAFILE 'Mem'", "1"}, {"cached", "", "1"}, {"cached0", "", "0"}};
  for (const Case& c : cases) {
    const std::string table = c.table;
    Ok("CREATE TABLE " + table + " (id INT PRIMARY KEY, n INT, v VARCHAR(2000), KEY kn (n))" + c.options);
    for (int first = 1; first <= rows; first += 20) {
      std::string insert = "INSERT INTO " + table + " VALUES ";
      for (int id = first; id < first + 20 && id <= rows; ++id) {
        insert += (id > first ? "," : "") + ("(" + std::to_string(id) + "," + std::to_string(id * 3) +
                                             ", REPEAT('v', " + std::to_string(kValueBytes) + "))");
      }
      ASSERT_NO_FATAL_FAILURE(Ok(insert));
    }
    Ok(std::string("SET autocommit = ") + c.autocommit);
    const ClientReply altered = Run("ALTER TABLE " + table + " MODIFY n BIGINT");
    EXPECT_EQ(altered.error, 0u) << table << ": " << altered.message;
    Ok("SET autocommit = 1");
  }
  auto check = [&](const std::string& when) {
    for (const Case& c : cases) {
      const std::string table = c.table;
      SCOPED_TRACE(table + " " + when);
      EXPECT_NE(CreateText(table).find("`n` bigint"), std::string::npos) << CreateText(table);
      EXPECT_EQ(One("SELECT COUNT(*) FROM " + table), std::to_string(rows));
      EXPECT_EQ(One("SELECT COUNT(*) FROM " + table + " WHERE n = id * 3 AND LENGTH(v) = " +
                    std::to_string(kValueBytes)),
                std::to_string(rows));
      for (const int id : {1, rows / 2, rows}) {
        EXPECT_EQ(One("SELECT id FROM " + table + " WHERE n = " + std::to_string(id * 3)), std::to_string(id))
            << "by key kn";
      }
    }
    EXPECT_EQ(Run("SHOW TABLES").rows.size(), std::size(cases));
  };
  check("answered");
  mysql_close(client_);
  client_ = nullptr;
  platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
  ASSERT_NO_FATAL_FAILURE(StartAndReconnect());
  check("after the kill");
}

// A transaction that changed a row and then waits for its client holds the
// oldest redo group. Once the log needs that group, the transaction is
// rolled back rather than stop every other session's commits: the other
// session writes more than the whole log holds, every statement answered;
// the idle one's next statement, whatever it is, answers 1213 (SQLSTATE
// 40001, as a deadlock victim's, so clients start the transaction again)
// once; its rows are gone, and it goes on in autocommit or a new
// transaction. So after a kill of both services too.
TEST_F(LongTransaction, AnIdleWritingTransactionHoldingTheLogIsRolledBackAndOthersGoOn) {
  Ok("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(2000))");
  struct Case {
    const char* opening;
    const char* next;     // the idle session's next statement
    bool autocommit;      // its statements after the answer commit by themselves
  };
  const Case cases[] = {{"BEGIN", "COMMIT", true},
                        {"START TRANSACTION", "SELECT COUNT(*) FROM t", true},
                        {"SET autocommit = 0", "INSERT INTO t VALUES (-999, 'lost')", false}};
  int next = 1;
  int written = 0;
  int kept = 0;  // rows the idle sessions wrote after their answer
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opening);
    MYSQL* idle = OtherClient();
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(Answer(Run(idle, c.opening)), "");
    EXPECT_EQ(Answer(Run(idle, "INSERT INTO t VALUES (-1, 'idle')")), "");
    written += WriteTwiceTheLog(client_, &next);
    if (HasFailure()) return;
    ExpectRolledBackWhileIdle(Run(idle, c.next));
    // Once: the transaction is gone, nothing of it is seen.
    EXPECT_EQ(Answer(Run(idle, "SELECT COUNT(*) FROM t WHERE id < 0")), std::to_string(kept));
    EXPECT_EQ(Answer(Run(idle, "COMMIT")), "");
    EXPECT_EQ(One("SELECT COUNT(*) FROM t WHERE id = -1 OR id = -999"), "0");
    // It goes on working.
    const std::string id = std::to_string(-100 - kept);
    EXPECT_EQ(Answer(Run(idle, "INSERT INTO t VALUES (" + id + ", 'after')")), "");
    if (!c.autocommit) {
      EXPECT_EQ(Answer(Run(idle, "COMMIT")), "");
    }
    ++kept;
    EXPECT_EQ(One("SELECT COUNT(*) FROM t WHERE id = " + id), "1");
  }
  EXPECT_EQ(One("SELECT COUNT(*) FROM t"), std::to_string(written + kept));
  mysql_close(client_);
  client_ = nullptr;
  platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
  ASSERT_NO_FATAL_FAILURE(StartAndReconnect());
  EXPECT_EQ(One("SELECT COUNT(*) FROM t"), std::to_string(written + kept));
  EXPECT_EQ(One("SELECT COUNT(*) FROM t WHERE id > 0 AND v = REPEAT('v', 1500)"), std::to_string(written));
  EXPECT_EQ(One("SELECT COUNT(*) FROM t WHERE id < 0 AND v = 'after'"), std::to_string(kept));
}

// Sessions busy in a statement are never rolled back from outside. A
// session waiting for a row lock of the idle transaction gets the row once
// that transaction is rolled back, and its change stands. A transaction
// whose long statement runs while the log fills either finishes the
// statement and is rolled back once idle, or is refused for outgrowing the
// log: either way none of its rows stay, and every row of the writer does.
// The waiting session holds nothing under its statement's stamp while it
// waits, so that stamp holds no redo group: once the row is granted its
// commit finds a group free (it did not, and every commit waited out its
// 60 s bound, while the waiter's stamp kept the oldest group).
TEST_F(LongTransaction, SessionsBusyInAStatementAreLeftToFinishIt) {
  Ok("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(2000))");
  Ok("CREATE TABLE src (id INT PRIMARY KEY, v VARCHAR(2000))");
  const uint64_t limit = formats::RedoTransactionSpanLimit(kGroupCount, kGroupSize, kValueBytes);
  const int source_rows = static_cast<int>(limit / kValueBytes / 2);
  for (int id = 1; id <= source_rows; ++id) {
    ASSERT_NO_FATAL_FAILURE(Ok("INSERT INTO src VALUES (" + std::to_string(id) + ", REPEAT('s', 1500))"));
  }
  Ok("INSERT INTO t VALUES (0, 'row')");
  int next = 1;
  int written = 0;

  // A row lock of the idle transaction, waited for.
  MYSQL* idle = OtherClient();
  MYSQL* waiting = OtherClient();
  ASSERT_NE(idle, nullptr);
  ASSERT_NE(waiting, nullptr);
  EXPECT_EQ(Answer(Run(idle, "BEGIN")), "");
  EXPECT_EQ(Answer(Run(idle, "UPDATE t SET v = 'idle' WHERE id = 0")), "");
  // The log fills while the UPDATE waits.
  EXPECT_EQ(Answer(SentWhileTheLogFills(waiting, "UPDATE t SET v = 'waited' WHERE id = 0", &next, &written,
                                        [&] { return WaitsForRowLock(waiting); })),
            "");
  ExpectRolledBackWhileIdle(Run(idle, "SELECT v FROM t WHERE id = 0"));
  EXPECT_EQ(One("SELECT v FROM t WHERE id = 0"), "waited");

  // A long statement while the log fills.
  MYSQL* busy = OtherClient();
  ASSERT_NE(busy, nullptr);
  EXPECT_EQ(Answer(Run(busy, "BEGIN")), "");
  EXPECT_EQ(Answer(Run(busy, "INSERT INTO t VALUES (-1, 'busy')")), "");
  const ClientReply copied = SentWhileTheLogFills(busy, "INSERT INTO t SELECT -1 - id, v FROM src", &next, &written);
  const ClientReply after = Run(busy, "SELECT COUNT(*) FROM t WHERE id < 0");
  if (copied.error == 0) {
    ExpectRolledBackWhileIdle(after);  // rolled back once idle
  } else {
    // Refused for outgrowing the log: it rolled back by itself.
    EXPECT_EQ(copied.error, 1197u) << copied.message;
    EXPECT_EQ(Answer(after), "0");
  }
  EXPECT_EQ(One("SELECT COUNT(*) FROM t WHERE id < 0"), "0");
  EXPECT_EQ(One("SELECT COUNT(*) FROM t WHERE id > 0"), std::to_string(written));
  mysql_close(client_);
  client_ = nullptr;
  platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
  ASSERT_NO_FATAL_FAILURE(StartAndReconnect());
  EXPECT_EQ(One("SELECT COUNT(*) FROM t WHERE id < 0"), "0");
  EXPECT_EQ(One("SELECT COUNT(*) FROM t WHERE id > 0"), std::to_string(written));
  EXPECT_EQ(One("SELECT v FROM t WHERE id = 0"), "waited");
}

}  // namespace
}  // namespace trelun::e2e
