// What other sessions do while one session's CREATE INDEX is in the middle
// of its build: the build is held at half its rows by the server's test
// pause (a file the build makes and waits on until the test deletes it),
// and other sessions' CREATE TABLE, INSERT, SELECT, CREATE INDEX and DROP
// TABLE on other tables complete meanwhile, as do reads of the table being
// indexed; a write to that table waits for the build. Afterwards, and after
// a restart, every statement's work is there, the held key whole, or absent
// when its build failed.
#include <gtest/gtest.h>
#include <mysql.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/folder_ops.h"
#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

constexpr int kRows = 20000;
constexpr int kBatch = 2000;

class IndexBuildElsewhere : public ClientStatements {
 protected:
  // Every test of the suite stops, kills or restarts the services: each
  // gets an instance of its own, and they run side by side.
  bool SharesInstance() const override { return false; }
  // t (id, a, d) with rows 1 to kRows, a = 7 * id, d = id but for the last
  // row, whose d repeats the first's; u (id) with rows 1 to 3; old (id).
  void MakeTables() {
    ASSERT_EQ(Run("CREATE TABLE t (id INT PRIMARY KEY, a INT, d INT)").error, 0u);
    for (int first = 1; first <= kRows; first += kBatch) {
      std::string insert = "INSERT INTO t VALUES ";
      for (int id = first; id < first + kBatch; ++id) {
        const int d = id == kRows ? 1 : id;
        insert += (id > first ? "," : "") +
                  ("(" + std::to_string(id) + "," + std::to_string(id * 7) + "," + std::to_string(d) + ")");
      }
      ASSERT_EQ(Run(insert).error, 0u);
    }
    for (const char* statement : {"CREATE TABLE u (id INT PRIMARY KEY)", "INSERT INTO u VALUES (1), (2), (3)",
                                  "CREATE TABLE old (id INT PRIMARY KEY)", "INSERT INTO old VALUES (1)"}) {
      ASSERT_EQ(Run(statement).error, 0u) << statement;
    }
  }
  std::string PauseFile() const { return home_ + "build-pause"; }
  // The server started again with the build's pause at half the rows.
  void RestartWithPause() {
    mysql_close(client_);
    client_ = nullptr;
    ASSERT_EQ(Config("stop").exit_code, 0);
    setenv("TRELUN_TEST_BUILD_PAUSE_KEYS", std::to_string(kRows / 2).c_str(), 1);
    setenv("TRELUN_TEST_BUILD_PAUSE_FILE", PauseFile().c_str(), 1);
    const CommandResult started = Config("start");
    unsetenv("TRELUN_TEST_BUILD_PAUSE_KEYS");
    unsetenv("TRELUN_TEST_BUILD_PAUSE_FILE");
    ASSERT_EQ(started.exit_code, 0) << started.output;
    ASSERT_NO_FATAL_FAILURE(Reconnect());
  }
  void Restart() {
    mysql_close(client_);
    client_ = nullptr;
    ASSERT_EQ(Config("stop").exit_code, 0);
    ASSERT_EQ(Config("start").exit_code, 0);
    ASSERT_NO_FATAL_FAILURE(Reconnect());
  }
  void Reconnect() {
    ASSERT_TRUE(WaitUntil([&] { return (client_ = Connect()) != nullptr; }));
  }
  std::vector<std::string> KeyNames(const std::string& table) {
    std::vector<std::string> names;
    for (const auto& row : Run("SHOW INDEX FROM " + table).rows) {
      if (row.size() > 2 && (names.empty() || names.back() != row[2])) names.push_back(row[2]);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // Sends `statement` on a new connection and waits until its build is
  // held at the pause.
  MYSQL* StartHeldBuild(const std::string& statement) {
    MYSQL* builder = OtherClient();
    EXPECT_NE(builder, nullptr);
    if (builder == nullptr) return nullptr;
    EXPECT_EQ(mysql_send_query(builder, statement.c_str(), statement.size()), 0);
    EXPECT_TRUE(WaitUntil([&] { return platform::PathExists(PauseFile()); })) << "the build reaches its pause";
    return builder;
  }
  // Whether another session still runs `statement`.
  bool Runs(const std::string& statement) {
    for (const auto& row : Run("SHOW PROCESSLIST").rows) {
      if (row.size() > 7 && row[7] == statement) return true;
    }
    return false;
  }
  // Work on other tables, each statement answered while the build is held.
  void WorkElsewhere(MYSQL* other) {
    const struct {
      const char* statement;
      const char* answer;
    } steps[] = {
        {"CREATE TABLE fresh (id INT PRIMARY KEY, v INT)", ""},
        {"INSERT INTO fresh VALUES (1, 10), (2, 20), (3, 20)", ""},
        {"SELECT COUNT(*) FROM fresh WHERE v = 20", "2"},
        {"CREATE INDEX kv ON fresh (v)", ""},
        {"SELECT id FROM fresh FORCE INDEX (kv) WHERE v = 10", "1"},
        {"INSERT INTO u VALUES (4)", ""},
        {"UPDATE u SET id = 40 WHERE id = 4", ""},
        {"SELECT SUM(id) FROM u", "46"},
        {"DROP TABLE old", ""},
        // The table being indexed is read, by a scan and by its key.
        {"SELECT COUNT(*) FROM t", "20000"},
        {"SELECT a FROM t WHERE id = 5", "35"},
        {"SELECT COUNT(*) FROM t JOIN u ON t.id = u.id", "4"},
    };
    for (const auto& step : steps) {
      SCOPED_TRACE(step.statement);
      const ClientReply reply = Run(other, step.statement);
      EXPECT_EQ(reply.error, 0u) << reply.message;
      EXPECT_EQ(Answer(reply), step.answer);
      EXPECT_TRUE(platform::PathExists(PauseFile())) << "the build is still held";
    }
  }
  // The table made with a pause, `statement` sent and held in its build,
  // and the work elsewhere done meanwhile.
  void HoldBuildAndWorkElsewhere(const std::string& statement, MYSQL** builder) {
    ASSERT_NO_FATAL_FAILURE(MakeTables());
    ASSERT_NO_FATAL_FAILURE(RestartWithPause());
    *builder = StartHeldBuild(statement);
    ASSERT_NE(*builder, nullptr);
    MYSQL* other = OtherClient();
    ASSERT_NE(other, nullptr);
    ASSERT_NO_FATAL_FAILURE(WorkElsewhere(other));
  }
  // The other tables as the work left them.
  void ExpectWorkElsewhere() {
    EXPECT_EQ(One("SELECT COUNT(*) FROM fresh"), "3");
    EXPECT_EQ(One("SELECT GROUP_CONCAT(id ORDER BY id) FROM fresh FORCE INDEX (kv) WHERE v = 20"), "2,3");
    EXPECT_EQ(One("SELECT SUM(id) FROM u"), "46");
    EXPECT_EQ(Run("SELECT COUNT(*) FROM old").error, 1146u);
  }
  // Whether another session's `statement` waits for a table lock.
  bool WaitsForTheTable(const std::string& statement) {
    for (const auto& row : Run("SHOW PROCESSLIST").rows) {
      if (row.size() > 7 && row[7] == statement && row[6] == "Waiting for table level lock") return true;
    }
    return false;
  }
};

TEST_F(IndexBuildElsewhere, OtherTablesAreMadeFilledReadAndDroppedDuringALongBuild) {
  const std::string statement = "CREATE INDEX ka ON t (a)";
  MYSQL* builder = nullptr;
  ASSERT_NO_FATAL_FAILURE(HoldBuildAndWorkElsewhere(statement, &builder));
  EXPECT_TRUE(Runs(statement));
  EXPECT_EQ(KeyNames("fresh"), (std::vector<std::string>{"PRIMARY", "kv"}));
  // A row written to the table waits for the build, and the key it then
  // joins holds it.
  MYSQL* writer = OtherClient();
  ASSERT_NE(writer, nullptr);
  const std::string insert = "INSERT INTO t VALUES (20001, 140007, 20001)";
  ASSERT_EQ(mysql_send_query(writer, insert.c_str(), insert.size()), 0);
  EXPECT_TRUE(WaitUntil([&] { return WaitsForTheTable(insert); }));
  EXPECT_TRUE(platform::PathExists(PauseFile()));
  ASSERT_EQ(std::remove(PauseFile().c_str()), 0);
  const ClientReply built = ReadReply(builder);
  ASSERT_EQ(built.error, 0u) << built.message;
  const ClientReply inserted = ReadReply(writer);
  ASSERT_EQ(inserted.error, 0u) << inserted.message;

  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "answered" : "after a restart");
    EXPECT_EQ(KeyNames("t"), (std::vector<std::string>{"PRIMARY", "ka"}));
    EXPECT_EQ(One("SELECT COUNT(*) FROM t"), std::to_string(kRows + 1));
    EXPECT_EQ(One("SELECT COUNT(*) FROM t FORCE INDEX (ka) WHERE a >= 0"), std::to_string(kRows + 1));
    for (const int id : {1, kRows / 2, kRows / 2 + 1, kRows, kRows + 1}) {
      EXPECT_EQ(One("SELECT id FROM t FORCE INDEX (ka) WHERE a = " + std::to_string(id * 7)), std::to_string(id));
    }
    ExpectWorkElsewhere();
    if (pass == 0) {
      ASSERT_NO_FATAL_FAILURE(Restart());
    }
  }
}

// The held build then meets a duplicate (the last row's d): it answers
// 1062 and leaves no key, and what the other sessions did meanwhile stays.
TEST_F(IndexBuildElsewhere, ABuildThatFailsAfterOtherSessionsWorkLeavesTheirWorkAndNoKey) {
  const std::string statement = "CREATE UNIQUE INDEX ud ON t (d)";
  MYSQL* builder = nullptr;
  ASSERT_NO_FATAL_FAILURE(HoldBuildAndWorkElsewhere(statement, &builder));
  ASSERT_EQ(std::remove(PauseFile().c_str()), 0);
  const ClientReply failed = ReadReply(builder);
  EXPECT_EQ(failed.error, 1062u) << failed.message;

  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "answered" : "after a restart");
    EXPECT_EQ(KeyNames("t"), std::vector<std::string>{"PRIMARY"});
    EXPECT_EQ(One("SELECT COUNT(*) FROM INFORMATION_SCHEMA.STATISTICS WHERE INDEX_NAME = 'ud'"), "0");
    EXPECT_EQ(One("SELECT COUNT(*) FROM t"), std::to_string(kRows));
    ExpectWorkElsewhere();
    if (pass == 0) {
      ASSERT_NO_FATAL_FAILURE(Restart());
    }
  }
  // Without the duplicate the same key is made whole.
  ASSERT_EQ(Run("UPDATE t SET d = " + std::to_string(kRows) + " WHERE id = " + std::to_string(kRows)).error, 0u);
  const ClientReply built = Run(statement);
  ASSERT_EQ(built.error, 0u) << built.message;
  EXPECT_EQ(One("SELECT COUNT(*) FROM t FORCE INDEX (ud) WHERE d >= 0"), std::to_string(kRows));
}

}  // namespace
}  // namespace trelun::e2e
