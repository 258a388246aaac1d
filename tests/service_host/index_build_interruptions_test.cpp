// CREATE INDEX and ALTER TABLE … ADD INDEX on a table of many rows, cut
// short: the server killed in the middle of the build (by the build's own
// crash hook after a count of keys, and by SIGKILL from outside at a
// moment while the statement runs), and the client gone while the
// statement waits for another session's LOCK TABLES. After each, the
// table reads whole, every other table keeps what was committed, and the
// key is either absent or holds exactly the keys of the rows; an answered
// statement's key is there.
#include <gtest/gtest.h>
#include <mysql.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

constexpr int kRows = 20000;
constexpr int kBatch = 2000;

class IndexBuildInterruptions : public ClientStatements {
 protected:
  // t (id, a) with rows 1 to kRows, a = 7 * id; u (id) with rows 1 to 3.
  void MakeTables() {
    ASSERT_EQ(Run("CREATE TABLE t (id INT PRIMARY KEY, a INT)").error, 0u);
    for (int first = 1; first <= kRows; first += kBatch) {
      std::string insert = "INSERT INTO t VALUES ";
      for (int id = first; id < first + kBatch; ++id) {
        insert += (id > first ? "," : "") + ("(" + std::to_string(id) + "," + std::to_string(id * 7) + ")");
      }
      ASSERT_EQ(Run(insert).error, 0u);
    }
    ASSERT_EQ(Run("CREATE TABLE u (id INT PRIMARY KEY)").error, 0u);
    ASSERT_EQ(Run("INSERT INTO u VALUES (1), (2), (3)").error, 0u);
  }
  std::vector<std::string> KeyNames(const std::string& table) {
    std::vector<std::string> names;
    for (const auto& row : Run("SHOW INDEX FROM " + table).rows) {
      if (row.size() > 2 && (names.empty() || names.back() != row[2])) names.push_back(row[2]);
    }
    return names;
  }
  bool HasKey(const std::string& name) {
    for (const std::string& key : KeyNames("t")) {
      if (key == name) return true;
    }
    return false;
  }
  // The rows of t whole, u as committed, and key `name`, when there,
  // holding one key for each row.
  void ExpectWholeTables(const std::string& name, int u_rows) {
    EXPECT_EQ(One("SELECT COUNT(*) FROM t"), std::to_string(kRows));
    EXPECT_EQ(One("SELECT COUNT(*) FROM t WHERE a = id * 7"), std::to_string(kRows));
    EXPECT_EQ(One("SELECT COUNT(*) FROM u"), std::to_string(u_rows));
    if (!HasKey(name)) return;
    EXPECT_EQ(One("SELECT COUNT(*) FROM t FORCE INDEX (" + name + ") WHERE a >= 0"), std::to_string(kRows));
    for (const int id : {1, kRows / 2, kRows}) {
      EXPECT_EQ(One("SELECT id FROM t FORCE INDEX (" + name + ") WHERE a = " + std::to_string(id * 7)),
                std::to_string(id));
    }
  }
  void Reconnect() {
    if (client_ != nullptr) mysql_close(client_);
    client_ = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (client_ = Connect()) != nullptr; }));
    ASSERT_TRUE(WaitUntil([&] { return Run("SELECT COUNT(*) FROM t").error == 0; }));
  }
  // Whether another session runs a statement starting with `text`, in
  // the state `state` when one is given.
  bool Shows(const std::string& text, const std::string& state = "") {
    for (const auto& row : Run("SHOW PROCESSLIST").rows) {
      if (row.size() > 7 && row[7].rfind(text, 0) == 0 && (state.empty() || row[6] == state)) return true;
    }
    return false;
  }
};

// The build is stopped half way through its rows by the loss of its
// process: the key it was filling is gone after the restart, and the next
// CREATE INDEX of the same name builds it whole.
TEST_F(IndexBuildInterruptions, AServerKilledHalfWayThroughABuildComesBackWithoutTheKey) {
  ASSERT_NO_FATAL_FAILURE(MakeTables());
  mysql_close(client_);
  client_ = nullptr;
  ASSERT_EQ(Config("stop").exit_code, 0);
  setenv("TRELUN_CRASH_TEST_BUILD_KEYS", std::to_string(kRows / 2).c_str(), 1);
  const CommandResult started = Config("start");
  unsetenv("TRELUN_CRASH_TEST_BUILD_KEYS");
  ASSERT_EQ(started.exit_code, 0) << started.output;
  ASSERT_NO_FATAL_FAILURE(Reconnect());
  ASSERT_EQ(Run("INSERT INTO u VALUES (4)").error, 0u) << "committed right before the build";
  const pid_t first = StatusOf("TrelunService").process.pid;
  EXPECT_NE(Run("CREATE INDEX ka ON t (a)").error, 0u) << "the server is lost in the build";
  ASSERT_TRUE(WaitForServerRestart(first));
  ASSERT_NO_FATAL_FAILURE(Reconnect());

  EXPECT_EQ(KeyNames("t"), std::vector<std::string>{"PRIMARY"});
  EXPECT_EQ(One("SELECT COUNT(*) FROM INFORMATION_SCHEMA.STATISTICS WHERE INDEX_NAME = 'ka'"), "0");
  ExpectWholeTables("ka", 4);
  // Started again without the hook, the same key is made whole.
  mysql_close(client_);
  client_ = nullptr;
  ASSERT_EQ(Config("stop").exit_code, 0);
  ASSERT_EQ(Config("start").exit_code, 0);
  ASSERT_NO_FATAL_FAILURE(Reconnect());
  const ClientReply built = Run("CREATE INDEX ka ON t (a)");
  ASSERT_EQ(built.error, 0u) << built.message;
  ASSERT_TRUE(HasKey("ka"));
  ExpectWholeTables("ka", 4);
}

// TrelunService killed with SIGKILL from outside once the statement runs,
// at a moment spread over the time a build takes, three times, by CREATE
// INDEX and by ALTER TABLE … ADD INDEX: each key is whole or absent, and
// an answered one is there.
TEST_F(IndexBuildInterruptions, AServerKilledWhileKeysAreBuiltKeepsEachKeyWholeOrAbsent) {
  ASSERT_NO_FATAL_FAILURE(MakeTables());
  // How long one build takes here, unkilled: the kills are spread over it
  // (this only places them; what is checked is the state after).
  const auto began = std::chrono::steady_clock::now();
  ASSERT_EQ(Run("CREATE INDEX k0 ON t (a)").error, 0u);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
  ASSERT_EQ(Run("DROP INDEX k0 ON t").error, 0u);
  std::random_device device;
  std::mt19937 random(device());
  std::uniform_int_distribution<int> delay_ms(0, static_cast<int>(took.count()) + 1);
  int u_rows = 3;
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string name = "k" + std::to_string(round);
    const std::string statement = round == 2 ? "ALTER TABLE t ADD INDEX " + name + " (a, id)"
                                             : "CREATE INDEX " + name + " ON t (a)";
    ASSERT_EQ(Run("INSERT INTO u VALUES (" + std::to_string(++u_rows) + ")").error, 0u);
    MYSQL* other = Connect();
    ASSERT_NE(other, nullptr);
    std::atomic<bool> answered{false};
    std::thread runner([&] {
      if (mysql_query(other, statement.c_str()) == 0) answered = true;
      mysql_close(other);
    });
    EXPECT_TRUE(WaitUntil([&] { return answered.load() || Shows(statement.substr(0, 12)); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
    const pid_t server = StatusOf("TrelunService").process.pid;
    ASSERT_EQ(kill(server, SIGKILL), 0);
    runner.join();
    ASSERT_TRUE(WaitForServerRestart(server));
    ASSERT_NO_FATAL_FAILURE(Reconnect());
    if (answered.load()) {
      EXPECT_TRUE(HasKey(name)) << "an answered key came back undone";
    }
    ExpectWholeTables(name, u_rows);
    if (HasKey(name)) {
      ASSERT_EQ(Run("DROP INDEX " + name + " ON t").error, 0u);
    }
  }
  ASSERT_EQ(Run("CREATE INDEX k9 ON t (a)").error, 0u);
  ExpectWholeTables("k9", u_rows);
}

// A client that hangs up while its CREATE INDEX waits behind another
// session's LOCK TABLES: once the lock goes, the build finds nobody
// waiting for it and stops, leaving no key.
TEST_F(IndexBuildInterruptions, AClientGoneBeforeItsBuildLeavesNoKey) {
  ASSERT_NO_FATAL_FAILURE(MakeTables());
  ASSERT_EQ(Run("LOCK TABLES t WRITE").error, 0u);
  MYSQL* builder = Connect();
  ASSERT_NE(builder, nullptr);
  const std::string statement = "CREATE INDEX kg ON t (a)";
  ASSERT_EQ(mysql_send_query(builder, statement.c_str(), statement.size()), 0);
  MYSQL* watcher = OtherClient();
  ASSERT_NE(watcher, nullptr);
  auto shown = [&](const char* state) {
    for (const auto& row : ClientStatements::Run(watcher, "SHOW PROCESSLIST").rows) {
      if (row.size() > 7 && row[7] == statement && (state == nullptr || row[6] == state)) return true;
    }
    return false;
  };
  ASSERT_TRUE(WaitUntil([&] { return shown("Waiting for table level lock"); })) << "it waits for the lock";
  ASSERT_EQ(shutdown(mysql_get_socket(builder), SHUT_RDWR), 0);
  ASSERT_EQ(Run("UNLOCK TABLES").error, 0u);
  ASSERT_TRUE(WaitUntil([&] { return !shown(nullptr); }));
  mysql_close(builder);

  EXPECT_EQ(KeyNames("t"), std::vector<std::string>{"PRIMARY"});
  ExpectWholeTables("kg", 3);
  ASSERT_EQ(Run(statement).error, 0u) << "nothing of the stopped build stands in the way";
  ExpectWholeTables("kg", 3);
}

// A session's own LOCK TABLES: keys change only on a table it locked for
// writing.
TEST_F(IndexBuildInterruptions, KeysOfALockedTableChangeOnlyUnderItsWriteLock) {
  ASSERT_NO_FATAL_FAILURE(MakeTables());
  ASSERT_EQ(Run("LOCK TABLES t READ").error, 0u);
  EXPECT_EQ(Run("CREATE INDEX kr ON t (a)").error, 1099u);
  EXPECT_EQ(Run("ALTER TABLE u ADD INDEX ku (id)").error, 1100u);
  ASSERT_EQ(Run("UNLOCK TABLES").error, 0u);
  EXPECT_EQ(KeyNames("t"), std::vector<std::string>{"PRIMARY"});
  ASSERT_EQ(Run("LOCK TABLES t WRITE").error, 0u);
  EXPECT_EQ(Run("CREATE INDEX kw ON t (a)").error, 0u);
  EXPECT_EQ(Run("DROP INDEX kw ON t").error, 0u);
  ASSERT_EQ(Run("UNLOCK TABLES").error, 0u);
  EXPECT_EQ(KeyNames("t"), std::vector<std::string>{"PRIMARY"});
}

}  // namespace
}  // namespace trelun::e2e
