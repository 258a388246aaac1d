// A clean stop while a session holds an open transaction with many changed
// rows, with both real services of a new instance and libmariadb: the stop
// takes the transaction back whole (rows and every key), logs no undo or
// revert that failed, and after the start the tables read as they were
// before the transaction, by a full scan and through each key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

class FilledTables : public MemoryTables {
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

constexpr TableCase kTables[] = {
    {"c", "CREATE TABLE c (id INT PRIMARY KEY, v INT NOT NULL, s VARCHAR(200) NOT NULL, KEY kv (v))"},
    {"m", "CREATE TABLE m (id INT PRIMARY KEY, v INT NOT NULL, s VARCHAR(200) NOT NULL, KEY kv (v)) DATAFILE 'Mem'"},
};

class StopWithOpenTransaction : public FilledTables {
 protected:
  // Another session's open transaction over every table: every row grows
  // (most move) and changes its key; some go, some come. Null on failure.
  MYSQL* OpenTransaction() {
    for (const TableCase& one : kTables) {
      if (Run(one.create).error != 0) return nullptr;
      Fill(one.name);
      if (HasFatalFailure()) return nullptr;
    }
    open_ = Connect();
    MYSQL* open = open_;
    if (open == nullptr || Run(open, "BEGIN").error != 0) return nullptr;
    for (const TableCase& one : kTables) {
      const std::string table = one.name;
      for (const std::string& change :
           {"UPDATE " + table + " SET v = v + " + std::to_string(kRows) + ", s = REPEAT('y', 150)",
            "DELETE FROM " + table + " WHERE id % 7 = 0",
            "INSERT INTO " + table + " VALUES (" + std::to_string(kRows + 1) + ", 1, 'n'), (" +
                std::to_string(kRows + 2) + ", 2, 'n')"}) {
        const ClientReply reply = Run(open, change);
        EXPECT_EQ(reply.error, 0u) << change << ": " << reply.message;
        if (reply.error != 0) return nullptr;
      }
    }
    return open;
  }

  void TearDown() override {
    CloseOpen();
    FilledTables::TearDown();
  }
  void CloseOpen() {
    if (open_ != nullptr) mysql_close(open_);
    open_ = nullptr;
  }

  void ExpectNoFailedUndo() {
    const std::string log = FilesText(LogFolder(), "");
    for (const char* line : {kUndoFailedLine, kRevertFailedLine, kRollbackFailedLine}) {
      const size_t at = log.find(line);
      EXPECT_EQ(at, std::string::npos) << log.substr(at == std::string::npos ? 0 : at, 2000);
    }
  }

  MYSQL* open_ = nullptr;  // the session with the open transaction
};

// The session stays connected with its transaction open through the stop.
TEST_F(StopWithOpenTransaction, TheStopTakesTheTransactionBackWhole) {
  ASSERT_NE(OpenTransaction(), nullptr);
  mysql_close(client_);
  client_ = nullptr;
  ASSERT_EQ(Config("stop").exit_code, 0);
  ExpectNoFailedUndo();
  ASSERT_NO_FATAL_FAILURE(StartAndReconnect());
  for (const TableCase& one : kTables) {
    SCOPED_TRACE(one.name);
    ExpectAsFilled(one.name);
  }
}

}  // namespace
}  // namespace trelun::e2e
