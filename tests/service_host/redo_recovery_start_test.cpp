// Recovery from the redo log as TrelunService starts, with both real
// services of a new instance: a start after both processes were killed
// reads the log and ends with its counts, and the next start finds the
// saved data level with the log and has nothing to do.
#include <gtest/gtest.h>
#include <mysql.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "formats/redo_log_header.h"
#include "formats/redo_record.h"

#include "platform/tests/support/file_bytes.h"
#include "platform/tests/support/service_processes.h"
#include "tests/service_host/service_instance.h"

namespace trelun::e2e {
namespace {

// The log lines of recovery, by their codes.
constexpr const char* kPointsLine = "301000000";
constexpr const char* kRecoveredLine = "301000008";
constexpr const char* kNothingToDoLine = "301000001";
constexpr const char* kIndexesCheckedLine = "301000032";

class RedoRecoveryStart : public ServiceInstance {
 protected:
  void SetUp() override {
    ServiceInstance::SetUp();
    Start();
  }
  void TearDown() override {
    Close();
    (void)Config("stop");
    ServiceInstance::TearDown();
  }
  void Start() {
    const CommandResult run = Config("start");
    ASSERT_EQ(run.exit_code, 0) << run.output << FilesText(LogFolder(), "");
    client_ = mysql_init(nullptr);
    ASSERT_NE(mysql_real_connect(client_, "127.0.0.1", "root", password_.c_str(), nullptr, port_, nullptr, 0),
              nullptr)
        << mysql_error(client_);
  }
  void Close() {
    if (client_ != nullptr) mysql_close(client_);
    client_ = nullptr;
  }
  unsigned Run(const char* statement) {
    if (mysql_query(client_, statement) == 0) {
      if (MYSQL_RES* rows = mysql_store_result(client_); rows != nullptr) mysql_free_result(rows);
      return 0;
    }
    return mysql_errno(client_);
  }
  // Kills both processes once the start's recovery lines reached the log
  // (TrelunStorage writes the server's log lines; a kill loses those it
  // holds).
  void KillBoth(size_t starts) {
    ASSERT_TRUE(WaitUntil([&] { return Count(kPointsLine) >= starts && Count("10001001") >= starts; }))
        << FilesText(LogFolder(), "");
    Close();
    platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
  }
  // Whether the first redo group holds a record: a statement is logged
  // without a wait for the disk.
  bool RecordOnDisk() {
    const std::vector<char> bytes = platform::testing::FileBytes(home_ + "Data/Trelun/Redo/Redo0.log");
    const size_t at = formats::kRedoLogHeaderSize + offsetof(formats::RedoRecordHead, tag);
    uint32_t tag = 0;
    if (bytes.size() < at + sizeof tag) return false;
    std::memcpy(&tag, bytes.data() + at, sizeof tag);
    return tag == formats::kRedoRecordTag;
  }
  // How often the service's log holds the line's code.
  size_t Count(const char* code) {
    const std::string text = FilesText(LogFolder(), "");
    size_t n = 0;
    for (size_t at = text.find(code); at != std::string::npos; at = text.find(code, at + 1)) ++n;
    return n;
  }

  MYSQL* client_ = nullptr;
};

TEST_F(RedoRecoveryStart, AStartAfterAKillReadsTheLogAndTheNextStartHasNothingToDo) {
  ASSERT_EQ(Run("ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run("ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run("CREATE DATABASE shop"), 0u);
  ASSERT_EQ(Run("USE shop"), 0u);
  ASSERT_EQ(Run("CREATE TABLE items (id INT NOT NULL, PRIMARY KEY (id))"), 0u) << mysql_error(client_);
  // A transaction open at the kill keeps the saved data behind the log,
  // whenever the persistence service saves: its statement is logged, and
  // the memory point cannot pass a transaction still open.
  ASSERT_EQ(Run("BEGIN"), 0u);
  ASSERT_EQ(Run("INSERT INTO items VALUES (1)"), 0u) << mysql_error(client_);
  ASSERT_TRUE(WaitUntil([&] { return RecordOnDisk(); })) << "the open transaction's statement reaches the log";
  KillBoth(1);
  Start();
  KillBoth(2);
  EXPECT_EQ(Count(kRecoveredLine), 1u) << FilesText(LogFolder(), "");
  EXPECT_EQ(Count(kNothingToDoLine), 0u);
  Start();
  ASSERT_TRUE(WaitUntil([&] { return Count(kPointsLine) >= 3 && Count("10001001") >= 3; }));
  EXPECT_EQ(Count(kRecoveredLine), 1u) << "the second start recovers nothing";
  EXPECT_EQ(Count(kNothingToDoLine), 1u) << FilesText(LogFolder(), "");
}

// A clean stop whose last transaction rolled back leaves the saved data
// level with the log: every change was taken back, so its stamp moves the
// memory point as a commit's does, and the next start neither recovers
// nor reads an index. Both ways a transaction rolls back: ROLLBACK, and an
// autocommit statement that fails.
TEST_F(RedoRecoveryStart, ACleanStopAfterARollbackLeavesNothingToRecover) {
  ASSERT_EQ(Run("ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run("ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run("CREATE DATABASE shop"), 0u);
  ASSERT_EQ(Run("USE shop"), 0u);
  ASSERT_EQ(Run("CREATE TABLE items (id INT NOT NULL, PRIMARY KEY (id))"), 0u) << mysql_error(client_);
  ASSERT_EQ(Run("INSERT INTO items VALUES (1)"), 0u) << mysql_error(client_);
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, unsigned>> statements;  // each with its answer
  };
  const Case cases[] = {
      {"ROLLBACK", {{"BEGIN", 0}, {"INSERT INTO shop.items VALUES (2)", 0}, {"ROLLBACK", 0}}},
      {"a failed statement", {{"INSERT INTO shop.items VALUES (3), (1)", 1062}}},
  };
  size_t starts = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [statement, answer] : c.statements) {
      ASSERT_EQ(Run(statement), answer) << statement << ": " << mysql_error(client_);
    }
    Close();
    ASSERT_EQ(Config("stop").exit_code, 0);
    Start();
    ++starts;
    ASSERT_TRUE(WaitUntil([&] { return Count(kPointsLine) >= starts && Count("10001001") >= starts; }));
    EXPECT_EQ(Count(kRecoveredLine), 0u) << FilesText(LogFolder(), "");
    EXPECT_EQ(Count(kNothingToDoLine), starts - 1) << FilesText(LogFolder(), "");
    EXPECT_EQ(Count(kIndexesCheckedLine), 0u) << "a clean stop reads no index";
    ASSERT_EQ(mysql_query(client_, "SELECT COUNT(*), MAX(id) FROM shop.items"), 0) << mysql_error(client_);
    MYSQL_RES* rows = mysql_store_result(client_);
    ASSERT_NE(rows, nullptr);
    MYSQL_ROW row = mysql_fetch_row(rows);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row[0], "1");
    EXPECT_STREQ(row[1], "1");
    mysql_free_result(rows);
  }
}

}  // namespace
}  // namespace trelun::e2e
