// ALTER TABLE … MODIFY on a table of a few thousand rows with both
// services killed (SIGKILL) at a random moment of it: once started again
// the table is wholly the old one or wholly the new one — every row there
// once, found by its key — and an ALTER that was answered is the new one.
// A crash inside the row copy leaves no work table behind the restart.
#include <gtest/gtest.h>
#include <mysql.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/support/service_processes.h"
#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

constexpr int kRows = 3000;
constexpr int kBatch = 500;

class AlterTableKill : public ClientStatements {
 protected:
  // Every test of the suite stops, kills or restarts the services: each
  // gets an instance of its own, and they run side by side.
  bool SharesInstance() const override { return false; }
  // t (id, a, key ka on a) with rows 1 to `rows`, a = 7 * id, sent
  // `batch` rows a statement.
  void MakeTable(int rows, int batch) {
    ASSERT_EQ(Run("CREATE TABLE t (id INT PRIMARY KEY, a INT, KEY ka (a))").error, 0u);
    for (int first = 1; first <= rows; first += batch) {
      std::string insert = "INSERT INTO t VALUES ";
      for (int id = first; id < first + batch && id <= rows; ++id) {
        insert += (id > first ? "," : "") + ("(" + std::to_string(id) + "," + std::to_string(id * 7) + ")");
      }
      ASSERT_EQ(Run(insert).error, 0u);
    }
  }
};

// The copy builds the new table's indexes, and a kill in the middle of that
// can leave a block a written block links to unwritten: the start finds the
// damaged index and rebuilds it from its table before recovery reads it.
TEST_F(AlterTableKill, ModifyKilledAtARandomMomentLeavesTheOldTableOrTheNew) {
  ASSERT_NO_FATAL_FAILURE(MakeTable(kRows, kBatch));
  const std::string sum = One("SELECT SUM(a) FROM t");
  std::random_device device;
  std::mt19937 random(device());
  // Up to the time a copy of the rows takes here, so that kills fall
  // before, inside and after it.
  std::uniform_int_distribution<int> delay_ms(0, 1500);

  std::atomic<bool> answered{false};
  std::thread alter([&] {
    MYSQL* other = Connect();
    if (other == nullptr) return;
    if (mysql_query(other, "ALTER TABLE t MODIFY a BIGINT") == 0) answered = true;
    mysql_close(other);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
  mysql_close(client_);
  client_ = nullptr;
  platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
  alter.join();
  const bool was_answered = answered.load();

  const CommandResult start = Config("start");
  ASSERT_EQ(start.exit_code, 0) << start.output;
  ASSERT_TRUE(WaitUntil([&] { return (client_ = Connect()) != nullptr; }));
  ASSERT_TRUE(WaitUntil([&] { return Run("SELECT COUNT(*) FROM t").error == 0; }));

  const std::string shown = Run("SHOW CREATE TABLE t").rows.at(0).at(1);
  const bool is_new = shown.find("`a` bigint") != std::string::npos;
  EXPECT_TRUE(is_new || shown.find("`a` int(11)") != std::string::npos) << shown;
  if (was_answered) {
    EXPECT_TRUE(is_new) << "an answered ALTER came back undone";
  }
  EXPECT_EQ(One("SELECT COUNT(*) FROM t"), std::to_string(kRows));
  EXPECT_EQ(One("SELECT SUM(a) FROM t"), sum);
  for (const int id : {1, kRows / 2, kRows}) {
    EXPECT_EQ(One("SELECT id FROM t WHERE a = " + std::to_string(id * 7)), std::to_string(id)) << "by key ka";
    EXPECT_EQ(One("SELECT a FROM t WHERE id = " + std::to_string(id)), std::to_string(id * 7)) << "by primary key";
  }
  // The next ALTER of the table clears what the kill left beside it and runs.
  ASSERT_EQ(Run("ALTER TABLE t MODIFY a BIGINT").error, 0u);
  EXPECT_EQ(Run("SHOW TABLES").rows.size(), 1u);
  EXPECT_EQ(One("SELECT SUM(a) FROM t"), sum);
}

// A MODIFY over 40,000 rows, both services killed with SIGKILL at ten
// moments spread over the time the statement takes: after each start every
// row reads with the definition it was written for (all old or all new,
// each row's value whole), and an answered MODIFY is the new definition.
// Each round changes the type the other way, so every kill meets a change:
// the copies free and take blocks of the index file, which a kill can
// leave on disk with an earlier owner's keys (the start fills every cached
// index again from its table before the log is applied).
TEST_F(AlterTableKill, ModifyOfManyRowsKilledAtTenMomentsIsWhollyDoneOrUndone) {
  constexpr int kManyRows = 40000;
  constexpr int kManyBatch = 2000;
  constexpr int kRounds = 10;
  ASSERT_NO_FATAL_FAILURE(MakeTable(kManyRows, kManyBatch));
  const std::string count = std::to_string(kManyRows);
  const std::string sum = One("SELECT SUM(a) FROM t");
  // How long one MODIFY takes here, unkilled: the kills are spread over
  // up to one and a half of it (this only places them, nothing is timed).
  const auto began = std::chrono::steady_clock::now();
  const ClientReply first = Run("ALTER TABLE t MODIFY a BIGINT");
  ASSERT_EQ(first.error, 0u) << first.message;
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
  std::random_device device;
  std::mt19937 random(device());
  std::uniform_int_distribution<int> delay_ms(0, static_cast<int>(took.count() * 3 / 2) + 1);
  bool is_bigint = true;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool to_bigint = !is_bigint;
    const std::string alter = std::string("ALTER TABLE t MODIFY a ") + (to_bigint ? "BIGINT" : "INT");
    std::atomic<bool> answered{false};
    MYSQL* other = Connect();
    ASSERT_NE(other, nullptr);
    std::thread runner([&] {
      if (mysql_query(other, alter.c_str()) == 0) answered = true;
      mysql_close(other);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
    mysql_close(client_);
    client_ = nullptr;
    platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
    runner.join();
    const CommandResult start = Config("start");
    ASSERT_EQ(start.exit_code, 0) << start.output;
    ASSERT_TRUE(WaitUntil([&] { return (client_ = Connect()) != nullptr; }));
    ASSERT_TRUE(WaitUntil([&] { return Run("SELECT COUNT(*) FROM t").error == 0; }));
    const std::string shown = Run("SHOW CREATE TABLE t").rows.at(0).at(1);
    const bool now_bigint = shown.find("`a` bigint") != std::string::npos;
    ASSERT_TRUE(now_bigint || shown.find("`a` int(11)") != std::string::npos) << shown;
    if (answered.load()) {
      EXPECT_EQ(now_bigint, to_bigint) << "an answered ALTER came back undone";
    }
    is_bigint = now_bigint;
    // Every row there once, each value whole, found by both keys.
    EXPECT_EQ(One("SELECT COUNT(*) FROM t"), count);
    EXPECT_EQ(One("SELECT COUNT(*) FROM t WHERE a = id * 7"), count);
    EXPECT_EQ(One("SELECT SUM(a) FROM t"), sum);
    EXPECT_EQ(One("SELECT COUNT(*) FROM t FORCE INDEX (ka) WHERE a >= 0"), count);
    for (const int id : {1, kManyRows / 3, kManyRows}) {
      EXPECT_EQ(One("SELECT id FROM t WHERE a = " + std::to_string(id * 7)), std::to_string(id)) << "by key ka";
      EXPECT_EQ(One("SELECT a FROM t WHERE id = " + std::to_string(id)), std::to_string(id * 7)) << "by primary key";
    }
    EXPECT_EQ(Run("SHOW TABLES").rows.size(), 1u);
  }
}

// The server killed (by the crash hook: a SIGSEGV on the statement's own
// row copy, after the new table was made) leaves a work table in the
// system file; the restart drops it before a session could list it, and
// the table is the old one, whole.
TEST_F(AlterTableKill, AWorkTableLeftByACrashIsDroppedAtTheStart) {
  ASSERT_EQ(Run("CREATE TABLE t (id INT PRIMARY KEY, a INT, KEY ka (a))").error, 0u);
  ASSERT_EQ(Run("INSERT INTO t VALUES (1, 10), (2, 20), (3, 30)").error, 0u);
  const std::string id = One("SELECT OBJECTID FROM V$OBJECT WHERE OBJECTNAME = 't'");
  ASSERT_FALSE(id.empty());
  const std::string work = "#alter-new-" + id;
  const std::string copy = "INSERT INTO `shop`.`" + work + "` (`id`,`a`,$JSON) SELECT `id`,`a`,$ FROM `shop`.`t` LIMIT 65536";
  mysql_close(client_);
  client_ = nullptr;
  ASSERT_EQ(Config("stop").exit_code, 0);
  setenv("TRELUN_CRASH_TEST_STATEMENT", copy.c_str(), 1);
  const CommandResult started = Config("start");
  unsetenv("TRELUN_CRASH_TEST_STATEMENT");
  ASSERT_EQ(started.exit_code, 0) << started.output;
  const pid_t first = StatusOf("TrelunService").process.pid;
  MYSQL* other = Connect();
  ASSERT_NE(other, nullptr);
  EXPECT_NE(mysql_query(other, "ALTER TABLE t MODIFY a BIGINT"), 0) << "the server crashed inside it";
  mysql_close(other);
  ASSERT_TRUE(WaitForServerRestart(first));
  ASSERT_TRUE(WaitUntil([&] { return (client_ = Connect()) != nullptr; }));

  EXPECT_EQ(Run("SHOW TABLES").rows, (std::vector<std::vector<std::string>>{{"t"}}));
  EXPECT_EQ(One("SELECT COUNT(*) FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME LIKE '#alter%'"), "0");
  EXPECT_EQ(One("SELECT COUNT(*) FROM V$OBJECT WHERE OBJECTNAME LIKE '#alter%'"), "0");
  // Dropped, not only left out of the lists.
  EXPECT_EQ(Run("SHOW CREATE TABLE `" + work + "`").error, 1146u);
  EXPECT_NE(Run("SHOW CREATE TABLE t").rows.at(0).at(1).find("`a` int(11)"), std::string::npos);
  EXPECT_EQ(One("SELECT SUM(a) FROM t WHERE a >= 10"), "60") << "by key ka";
}

}  // namespace
}  // namespace trelun::e2e
