// DROP TABLE cut short by the loss of TrelunService after the table's
// records were saved as deleted and before its storage went (the server's
// own crash hook): the table is gone after the restart, and the start
// frees the cached table file's entry and blocks that no table names any
// more; a clean restart after it meets no such entry, and the other
// table and a table made anew keep their rows.
#include <gtest/gtest.h>
#include <mysql.h>

#include <cstdlib>
#include <string>

#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

constexpr int kGoneRows = 3000;
constexpr int kKeptRows = 500;

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

class DropTableKill : public ClientStatements {
 protected:
  void Fill(const std::string& table, int rows) {
    for (int first = 1; first <= rows; first += 500) {
      std::string insert = "INSERT INTO " + table + " VALUES ";
      for (int id = first; id < first + 500 && id <= rows; ++id) {
        insert += (id > first ? "," : "") + ("(" + std::to_string(id) + ", REPEAT('n', 150))");
      }
      ASSERT_EQ(Run(insert).error, 0u) << table;
    }
  }
  std::string ServerLog() { return FilesText(LogFolder(), "TrelunService"); }
};

TEST_F(DropTableKill, TheStorageOfATableWhoseDropWasCutShortIsFreedByTheNextStart) {
  for (const char* table : {"gone", "kept"}) {
    ASSERT_EQ(Run(std::string("CREATE TABLE ") + table + " (id INT PRIMARY KEY, note VARCHAR(200))").error, 0u);
  }
  ASSERT_NO_FATAL_FAILURE(Fill("gone", kGoneRows));
  ASSERT_NO_FATAL_FAILURE(Fill("kept", kKeptRows));
  mysql_close(client_);
  client_ = nullptr;
  ASSERT_EQ(Config("stop").exit_code, 0);
  setenv("TRELUN_CRASH_TEST_DROP_STORAGE", "1", 1);
  const CommandResult started = Config("start");
  unsetenv("TRELUN_CRASH_TEST_DROP_STORAGE");
  ASSERT_EQ(started.exit_code, 0) << started.output;
  ASSERT_TRUE(WaitUntil([&] { return (client_ = Connect()) != nullptr; }));
  const pid_t server = StatusOf("TrelunService").process.pid;
  EXPECT_NE(Run("DROP TABLE gone").error, 0u) << "the server is lost in the drop";
  ASSERT_TRUE(WaitForServerRestart(server)) << ServerLog();
  mysql_close(client_);
  client_ = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    if (client_ == nullptr) client_ = Connect();
    return client_ != nullptr && Run("SELECT COUNT(*) FROM kept").error == 0;
  })) << ServerLog();

  EXPECT_EQ(Run("SELECT COUNT(*) FROM gone").error, 1146u);
  EXPECT_EQ(One("SELECT COUNT(*) FROM kept"), std::to_string(kKeptRows));
  // The start met the dropped table's entry and freed it with its blocks.
  const std::string after_kill = ServerLog();
  EXPECT_EQ(Occurrences(after_kill, "119018012"), 1u) << after_kill;
  const size_t unknown = Occurrences(after_kill, "119018003");
  EXPECT_GE(unknown, 1u) << after_kill;

  // What was freed reached the file: the next start finds no entry of an
  // object the catalogue does not hold, and nothing more to free.
  ASSERT_NO_FATAL_FAILURE(RestartCleanly());
  const std::string after_restart = ServerLog();
  EXPECT_EQ(Occurrences(after_restart, "119018003"), unknown) << after_restart;
  EXPECT_EQ(Occurrences(after_restart, "119018012"), 1u) << after_restart;
  // A table made under the same name fills and reads whole beside the other.
  ASSERT_EQ(Run("CREATE TABLE gone (id INT PRIMARY KEY, note VARCHAR(200))").error, 0u);
  ASSERT_NO_FATAL_FAILURE(Fill("gone", kGoneRows));
  EXPECT_EQ(One("SELECT COUNT(*) FROM gone WHERE note = REPEAT('n', 150)"), std::to_string(kGoneRows));
  EXPECT_EQ(One("SELECT COUNT(*) FROM kept WHERE note = REPEAT('n', 150)"), std::to_string(kKeptRows));
}

}  // namespace
}  // namespace trelun::e2e
