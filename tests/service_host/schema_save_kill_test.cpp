// Schema statements whose save of the system file is cut short between
// its blocks and its header: the persistence service's own hold stops the
// save there, and both services are killed. The statement's records are
// then on disk while the header, with the id counter, is not. A table made
// after the restart gets an id of its own (it took the id of the table
// the records hold, and with it that table's file entry and rows), and
// tables that go on through CREATE, INSERT, CREATE INDEX, ALTER TABLE ADD
// COLUMN and UPDATE, with more tables made after them, show after a clean
// restart their one primary key and their one key ka, find their rows
// through both, and take one more copying ALTER TABLE.
#include <gtest/gtest.h>
#include <mysql.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/tests/support/service_processes.h"
#include "storage_service/memory/save_hold.h"
#include "tests/service_host/kill_test_instance.h"

namespace trelun::e2e {
namespace {

enum Step { kCreate, kFill, kIndex, kWiden, kUpdate, kSteps };

std::string StepText(const std::string& table, int step) {
  switch (step) {
    case kCreate: return "CREATE TABLE " + table + " (id INT NOT NULL, a INT NOT NULL, PRIMARY KEY (id))";
    case kFill: return "INSERT INTO " + table + " VALUES (1, 10), (2, 20), (3, 30)";
    case kIndex: return "CREATE INDEX ka ON " + table + " (a)";
    case kWiden: return "ALTER TABLE " + table + " ADD COLUMN b INT NOT NULL DEFAULT 7";
    default: return "UPDATE " + table + " SET b = id, a = a + 1";
  }
}

class SchemaSaveKill : public KillTestInstance {
 protected:
  void TearDown() override {
    if (client_ != nullptr) mysql_close(client_);
    client_ = nullptr;
    unsetenv(storage_service::kHoldSaveVariable);
    KillTestInstance::TearDown();
  }

  unsigned Run(const std::string& statement) { return Execute(client_, statement); }
  size_t Count(const std::string& query) {
    unsigned error = 0;
    const auto rows = RowCells(client_, query, &error);
    EXPECT_EQ(error, 0u) << query << ": " << mysql_error(client_);
    return rows.size();
  }
  // Whether a step the kill cut short is there after the restart.
  bool StepDone(const std::string& table, int step) {
    unsigned error = 0;
    switch (step) {
      case kCreate: return !RowCells(client_, "SHOW TABLES LIKE '" + table + "'", &error).empty();
      case kIndex: return Count("SHOW INDEX FROM " + table + " WHERE Key_name = 'ka'") != 0;
      case kWiden: return Count("SHOW COLUMNS FROM " + table + " LIKE 'b'") != 0;
      default: return false;  // the data steps are not held here
    }
  }
  // Runs the statement with the save it makes held, kills both services
  // there and starts them again.
  void KillInTheSaveOf(const std::string& statement) {
    const std::string trigger = hold_ + storage_service::kHoldSystemSave;
    const std::string held = hold_ + "held";
    std::ofstream(trigger).flush();
    ASSERT_EQ(mysql_send_query(client_, statement.c_str(), statement.size()), 0);
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(held); })) << "no save held" << FilesText(LogFolder(), "");
    platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
    std::filesystem::remove(trigger);
    std::filesystem::remove(held);
    mysql_close(client_);
    client_ = nullptr;
    const CommandResult start = Config("start");
    ASSERT_EQ(start.exit_code, 0) << start.output << FilesText(LogFolder(), "");
    client_ = ConnectWhenTablesAnswer("lab", "SELECT COUNT(*) FROM kept");
    ASSERT_NE(client_, nullptr) << FilesText(LogFolder(), "");
  }
  // A clean stop and start, and a new connection.
  void RestartCleanly() {
    mysql_close(client_);
    client_ = nullptr;
    ASSERT_EQ(Config("stop").exit_code, 0);
    ASSERT_EQ(Config("start").exit_code, 0);
    client_ = ConnectWhenTablesAnswer("lab", "SELECT COUNT(*) FROM kept");
    ASSERT_NE(client_, nullptr);
  }
  // The table's steps from `first` on, each answered.
  void Steps(const std::string& table, int first) {
    for (int step = first; step < kSteps; ++step) {
      ASSERT_EQ(Run(StepText(table, step)), 0u) << StepText(table, step) << ": " << mysql_error(client_);
    }
  }
  // One primary key and one key ka, each finding the table's three rows.
  void ExpectKeys(const std::string& table) {
    EXPECT_EQ(Count("SHOW INDEX FROM " + table + " WHERE Key_name = 'PRIMARY'"), 1u) << table;
    EXPECT_EQ(Count("SHOW INDEX FROM " + table + " WHERE Key_name = 'ka'"), 1u) << table;
    EXPECT_EQ(Count("SELECT id FROM " + table + " FORCE INDEX (ka) WHERE a IN (11, 21, 31)"), 3u) << table;
    for (const char* id : {"1", "2", "3"}) {
      EXPECT_EQ(Count("SELECT id FROM " + table + " WHERE id = " + id), 1u) << table << " row " << id;
    }
  }

  // Both services, with the save hold armed by its trigger only; the
  // files, database lab and table kept.
  void StartWithSaveHold() {
    hold_ = home_ + "hold-save/";
    ASSERT_TRUE(std::filesystem::create_directories(hold_));
    ASSERT_EQ(setenv(storage_service::kHoldSaveVariable, hold_.c_str(), 1), 0);
    const CommandResult started = Config("start");
    ASSERT_EQ(started.exit_code, 0) << started.output;
    ASSERT_TRUE(WaitUntil([&] { return (client_ = ConnectTo(port_, password_, nullptr)) != nullptr; }));
    for (const char* statement : {"ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M",
                                  "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M", "CREATE DATABASE lab",
                                  "USE lab", "CREATE TABLE kept (id INT NOT NULL, PRIMARY KEY (id))"}) {
      ASSERT_EQ(Run(statement), 0u) << statement << ": " << mysql_error(client_);
    }
  }
  std::string One(const std::string& query) {
    unsigned error = 0;
    const auto rows = RowCells(client_, query, &error);
    EXPECT_EQ(error, 0u) << query << ": " << mysql_error(client_);
    return rows.empty() || rows[0].empty() ? std::string() : rows[0][0];
  }

  std::string hold_;
  MYSQL* client_ = nullptr;
};

// A table without keys takes one id: the save of its CREATE cut short
// leaves its record on disk and the counter on its id, and the next
// table made took that id, the file entry of the first with it (its rows
// were freed), and one of the two tables was gone after the next start.
TEST_F(SchemaSaveKill, ATableMadeAfterACutShortSaveGetsAnIdOfItsOwn) {
  ASSERT_NO_FATAL_FAILURE(StartWithSaveHold());
  const std::string first = "CREATE TABLE x (id INT NOT NULL, note VARCHAR(20))";
  ASSERT_NO_FATAL_FAILURE(KillInTheSaveOf(first));
  if (Run("SELECT COUNT(*) FROM x") == 1146) {
    ASSERT_EQ(Run(first), 0u) << mysql_error(client_);
  }
  ASSERT_EQ(Run("INSERT INTO x VALUES (1, 'x1'), (2, 'x2')"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run("CREATE TABLE y (id INT NOT NULL, note VARCHAR(20))"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run("INSERT INTO y VALUES (3, 'y3')"), 0u) << mysql_error(client_);
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start == 0 ? "before a restart" : "after a restart");
    EXPECT_EQ(One("SELECT COUNT(*) FROM x WHERE note LIKE 'x%'"), "2");
    EXPECT_EQ(One("SELECT COUNT(*) FROM y WHERE note = 'y3'"), "1");
    EXPECT_NE(One("SELECT OBJECTID FROM Sys.V$OBJECT WHERE OBJECTNAME = 'x'"),
              One("SELECT OBJECTID FROM Sys.V$OBJECT WHERE OBJECTNAME = 'y'"));
    ASSERT_NO_FATAL_FAILURE(RestartCleanly());
  }
}

TEST_F(SchemaSaveKill, TablesWhoseSchemaSaveAKillCutShortKeepTheirOwnKeys) {
  ASSERT_NO_FATAL_FAILURE(StartWithSaveHold());
  // The statement whose save is cut short: one of each kind that takes
  // ids, each on a table of its own, then a table made after it.
  const int held_steps[] = {kCreate, kIndex, kWiden};
  std::vector<std::string> tables;
  for (const int held : held_steps) {
    const std::string table = "d" + std::to_string(tables.size() + 1);
    SCOPED_TRACE("kill in the save of: " + StepText(table, held));
    tables.push_back(table);
    for (int step = 0; step < held; ++step) ASSERT_EQ(Run(StepText(table, step)), 0u) << mysql_error(client_);
    ASSERT_NO_FATAL_FAILURE(KillInTheSaveOf(StepText(table, held)));
    ASSERT_NO_FATAL_FAILURE(Steps(table, StepDone(table, held) ? held + 1 : held));
    const std::string after = "d" + std::to_string(tables.size() + 1);
    tables.push_back(after);
    ASSERT_NO_FATAL_FAILURE(Steps(after, kCreate));
  }
  // The tables as the next start loads them.
  ASSERT_NO_FATAL_FAILURE(RestartCleanly());
  for (const std::string& table : tables) {
    SCOPED_TRACE(table);
    ExpectKeys(table);
    const std::string widen = "ALTER TABLE " + table + " ADD COLUMN c INT NOT NULL DEFAULT 1";
    EXPECT_EQ(Run(widen), 0u) << widen << ": " << mysql_error(client_);
    ExpectKeys(table);
  }
}

}  // namespace
}  // namespace trelun::e2e
