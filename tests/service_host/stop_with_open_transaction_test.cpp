// A clean stop while a session holds an open transaction with many changed
// rows, with both real services of a new instance and libmariadb: the stop
// takes the transaction back whole (rows and every key), logs no undo or
// revert that failed, and after the start the tables read as they were
// before the transaction, by a full scan and through each key.
#include <gtest/gtest.h>

#include <string>

#include "tests/service_host/memory_tables.h"

namespace trelun::e2e {
namespace {

constexpr int kRows = 20000;
constexpr const char* kUndoFailedLine = "105000002";
constexpr const char* kRevertFailedLine = "104020001";
constexpr const char* kRollbackFailedLine = "Rollback failed";

struct TableCase {
  const char* name;
  const char* create;  // the table: id, v (with key kv), s
};

class StopWithOpenTransaction : public MemoryTables {
 protected:
  // Rows 1..kRows with v = id and s = 20 times 'x', 500 a statement.
  void Fill(const std::string& table) {
    for (int from = 1; from <= kRows; from += 500) {
      std::string insert = "INSERT INTO " + table + " VALUES ";
      for (int id = from; id < from + 500; ++id) {
        const std::string n = std::to_string(id);
        insert += (id > from ? ",(" : "(") + n + "," + n + ",REPEAT('x',20))";
      }
      ASSERT_NO_FATAL_FAILURE(Ok(insert));
    }
  }

  // The rows as they were filled, by a scan and through both keys.
  void ExpectAsFilled(const std::string& table) {
    const std::string sum = std::to_string(static_cast<long long>(kRows) * (kRows + 1) / 2);
    const std::string count = std::to_string(kRows);
    for (const char* use : {"IGNORE INDEX (PRIMARY, kv)", "FORCE INDEX (PRIMARY)", "FORCE INDEX (kv)"}) {
      SCOPED_TRACE(use);
      const std::string from = " FROM " + table + " " + use;
      EXPECT_EQ(One("SELECT COUNT(*)" + from + " WHERE id > 0 AND v > 0"), count);
      EXPECT_EQ(One("SELECT SUM(v)" + from + " WHERE id > 0 AND v > 0"), sum);
      EXPECT_EQ(One("SELECT COUNT(*)" + from + " WHERE id > 0 AND v > 0 AND s = REPEAT('x',20)"), count);
    }
    EXPECT_EQ(One("SELECT COUNT(*) FROM " + table + " FORCE INDEX (kv) WHERE v > " + std::to_string(kRows)), "0");
    EXPECT_EQ(One("SELECT COUNT(*) FROM " + table + " FORCE INDEX (PRIMARY) WHERE id > " + std::to_string(kRows)),
              "0");
  }
};

TEST_F(StopWithOpenTransaction, TheStopTakesTheTransactionBackWhole) {
  const TableCase cases[] = {
      {"c", "CREATE TABLE c (id INT PRIMARY KEY, v INT NOT NULL, s VARCHAR(200) NOT NULL, KEY kv (v))"},
      {"m", "CREATE TABLE m (id INT PRIMARY KEY, v INT NOT NULL, s VARCHAR(200) NOT NULL, KEY kv (v)) "
            "DATAFILE 'Mem'"},
  };
  for (const TableCase& one : cases) {
    ASSERT_NO_FATAL_FAILURE(Ok(one.create));
    ASSERT_NO_FATAL_FAILURE(Fill(one.name));
  }
  MYSQL* open = OtherClient();
  ASSERT_NE(open, nullptr);
  ASSERT_EQ(Run(open, "BEGIN").error, 0u);
  for (const TableCase& one : cases) {
    const std::string table = one.name;
    // Every row grows (most move) and changes its key; some go, some come.
    for (const std::string& change :
         {"UPDATE " + table + " SET v = v + " + std::to_string(kRows) + ", s = REPEAT('y', 150)",
          "DELETE FROM " + table + " WHERE id % 7 = 0",
          "INSERT INTO " + table + " VALUES (" + std::to_string(kRows + 1) + ", 1, 'n'), (" +
              std::to_string(kRows + 2) + ", 2, 'n')"}) {
      const ClientReply reply = Run(open, change);
      ASSERT_EQ(reply.error, 0u) << change << ": " << reply.message;
    }
  }
  // The session stays connected with its transaction open through the stop.
  mysql_close(client_);
  client_ = nullptr;
  ASSERT_EQ(Config("stop").exit_code, 0);
  const std::string log = FilesText(LogFolder(), "");
  EXPECT_EQ(log.find(kUndoFailedLine), std::string::npos) << log.substr(0, 4000);
  EXPECT_EQ(log.find(kRevertFailedLine), std::string::npos) << log.substr(0, 4000);
  EXPECT_EQ(log.find(kRollbackFailedLine), std::string::npos) << log.substr(0, 4000);
  ASSERT_NO_FATAL_FAILURE(StartAndReconnect());
  for (const TableCase& one : cases) {
    SCOPED_TRACE(one.name);
    ExpectAsFilled(one.name);
  }
}

}  // namespace
}  // namespace trelun::e2e
