// ALTER INDEX … REBUILD on a cached table and on a memory table with rows,
// as a client sends it: the key made again finds exactly the rows a scan
// finds, keeps its name, visibility and unique rule, goes on being kept up
// by row changes and survives a restart; a key or table that is not there,
// and statements that are not the rebuild's, are refused with the table
// unchanged.
#include <gtest/gtest.h>
#include <mysql.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/service_host/client_statements.h"
#include "tests/service_host/joined_rows.h"
#include "tests/service_host/memory_tables.h"

namespace trelun::e2e {
namespace {

constexpr int kRows = 300;

// The parameter is what follows the table's definition: nothing for a
// cached table, the memory data file for a memory table (its keys in the
// memory B-tree file).
class IndexRebuild : public MemoryTables, public testing::WithParamInterface<const char*> {
 protected:
  void MakeTable() {
    ASSERT_NO_FATAL_FAILURE(Ok(std::string("CREATE TABLE t (id INT PRIMARY KEY, k INT, v VARCHAR(12), "
                                           "KEY kk (k), UNIQUE KEY uv (v), KEY kh (k))") +
                               GetParam()));
    ASSERT_NO_FATAL_FAILURE(Ok("ALTER TABLE t ALTER INDEX kh INVISIBLE"));
    for (int first = 1; first <= kRows; first += 100) {
      std::string insert = "INSERT INTO t VALUES ";
      for (int id = first; id < first + 100; ++id) {
        insert += (id > first ? ", (" : "(") + std::to_string(id) + ", " + std::to_string(id % 7) + ", 'v" +
                  std::to_string(id) + "')";
      }
      ASSERT_NO_FATAL_FAILURE(Ok(insert));
    }
  }
  std::string Rows(const std::string& query) {
    const ClientReply reply = Run(query);
    EXPECT_EQ(reply.error, 0u) << query << ": " << reply.message;
    return JoinedRows(reply);
  }
  // Every key of t as "name:column:visible", in the order SHOW INDEX gives.
  std::string Keys() { return Rows("SELECT Key_name, Column_name, Visible FROM V$INDEXES WHERE Table = 't'"); }
  // For every k the ids the key finds are those a scan finds, and a
  // unique key finds each row by its value.
  void ExpectKeysFindEveryRow() {
    for (int k = 0; k < 7; ++k) {
      const std::string where = " WHERE k = " + std::to_string(k) + " ORDER BY id";
      const std::string scanned = Rows("SELECT id FROM t IGNORE INDEX (kk, kh)" + where);
      EXPECT_FALSE(scanned.empty());
      EXPECT_EQ(Rows("SELECT id FROM t FORCE INDEX (kk)" + where), scanned) << "k = " << k;
    }
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM t FORCE INDEX (kk) WHERE k >= 0"), std::to_string(Count()));
    EXPECT_EQ(Rows("SELECT id FROM t FORCE INDEX (uv) WHERE v = 'v7'"), "7");
  }
  int Count() { return std::stoi(One("SELECT COUNT(*) FROM t")); }
};

TEST_P(IndexRebuild, ARebuiltKeyHoldsEveryRowsKeyAndKeepsWhatItWas) {
  ASSERT_NO_FATAL_FAILURE(MakeTable());
  const std::string keys = Keys();
  const std::string shown = CreateText();
  for (const char* rebuild : {"ALTER INDEX kk REBUILD ON TABLE t", "ALTER INDEX kk REBUILD ON shop.t",
                              "ALTER INDEX KK REBUILD", "ALTER INDEX uv REBUILD ON OBJECT t",
                              "ALTER INDEX kh REBUILD ON t", "ALTER INDEX `PRIMARY` REBUILD ON t"}) {
    SCOPED_TRACE(rebuild);
    ASSERT_NO_FATAL_FAILURE(Ok(rebuild));
    EXPECT_EQ(Keys(), keys);
    EXPECT_EQ(CreateText(), shown);
    ExpectKeysFindEveryRow();
  }
  // Row changes keep the rebuilt keys, and the unique rule holds.
  ASSERT_NO_FATAL_FAILURE(Ok("INSERT INTO t VALUES (1001, 3, 'w1001')"));
  ASSERT_NO_FATAL_FAILURE(Ok("UPDATE t SET k = 5 WHERE id = 10"));
  ASSERT_NO_FATAL_FAILURE(Ok("DELETE FROM t WHERE id = 11"));
  ExpectKeysFindEveryRow();
  EXPECT_EQ(Run("INSERT INTO t VALUES (1002, 1, 'v7')").error, 1062u);
  EXPECT_EQ(Run("INSERT INTO t VALUES (7, 1, 'x')").error, 1062u);

  ASSERT_NO_FATAL_FAILURE(RestartCleanly());
  EXPECT_EQ(Keys(), keys);
  ExpectKeysFindEveryRow();
  EXPECT_EQ(Count(), kRows);
}

TEST_P(IndexRebuild, WhatIsNoRebuildOfAKeyIsRefusedAndChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(MakeTable());
  ASSERT_NO_FATAL_FAILURE(Ok("CREATE TABLE other (a INT)"));
  const std::vector<Refusal> refusals = {
      {"ALTER INDEX nosuch REBUILD ON t", 1176, "nosuch"},
      {"ALTER INDEX nosuch REBUILD", 1176, "nosuch"},
      {"ALTER INDEX kk REBUILD ON other", 1176, "kk"},
      {"ALTER INDEX kk REBUILD ON nosuch", 1146, "nosuch"},
      {"ALTER INDEX kk REBUILD ON nosuchdb.t", 1146, ""},
      {"ALTER INDEX kk", 1064, ""},
      {"ALTER INDEX kk REBUILD ON", 1064, ""},
      {"ALTER INDEX kk REBUILD ON t junk", 1064, ""},
      {"ALTER INDEX kk REBUILD t", 1064, ""},
      {"ALTER INDEX kk RENAME kz", 1064, ""},
  };
  ExpectRefusals(refusals, [&] { return Keys(); });
  ExpectKeysFindEveryRow();
}

// The server lost half way through a rebuild (the build's own crash hook
// after a count of keys): after its restart the key is there as it was,
// holding one key for each row, the second entry of the lost build gone;
// the next rebuild, without the hook, completes.
TEST_P(IndexRebuild, AServerLostHalfWayThroughARebuildComesBackWithTheKeyWhole) {
  ASSERT_NO_FATAL_FAILURE(MakeTable());
  mysql_close(client_);
  client_ = nullptr;
  ASSERT_EQ(Config("stop").exit_code, 0);
  setenv("TRELUN_CRASH_TEST_BUILD_KEYS", std::to_string(kRows / 2).c_str(), 1);
  const CommandResult started = Config("start");
  unsetenv("TRELUN_CRASH_TEST_BUILD_KEYS");
  ASSERT_EQ(started.exit_code, 0) << started.output;
  ASSERT_TRUE(WaitUntil([&] { return (client_ = Connect()) != nullptr; }));
  const std::string keys = Keys();
  const pid_t first = StatusOf("TrelunService").process.pid;
  EXPECT_NE(Run("ALTER INDEX kk REBUILD ON t").error, 0u) << "the server is lost in the build";
  ASSERT_TRUE(WaitForServerRestart(first));
  mysql_close(client_);
  client_ = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (client_ = Connect()) != nullptr; }));
  ASSERT_TRUE(WaitUntil([&] { return Run("SELECT COUNT(*) FROM t").error == 0; }));
  EXPECT_EQ(Keys(), keys);
  ExpectKeysFindEveryRow();
  EXPECT_EQ(Count(), kRows);

  mysql_close(client_);
  client_ = nullptr;
  ASSERT_EQ(Config("stop").exit_code, 0);
  ASSERT_NO_FATAL_FAILURE(StartAndReconnect());
  ASSERT_NO_FATAL_FAILURE(Ok("ALTER INDEX kk REBUILD ON t"));
  EXPECT_EQ(Keys(), keys);
  ExpectKeysFindEveryRow();
}

// A memory table's hash keys keep no second tree to build beside the
// first: their rebuild is refused and the key stays as it was.
TEST_P(IndexRebuild, AHashKeyOfAMemoryTableIsNotRebuiltAndStaysWhole) {
  if (std::string(GetParam()).empty()) GTEST_SKIP() << "hash keys are memory tables' only";
  ASSERT_NO_FATAL_FAILURE(Ok("CREATE TABLE h (id INT PRIMARY KEY, n INT, KEY hn USING HASH (n)) DATAFILE 'Mem'"));
  ASSERT_NO_FATAL_FAILURE(Ok("INSERT INTO h VALUES (1, 10), (2, 20), (3, 10)"));
  const ClientReply refused = Run("ALTER INDEX hn REBUILD ON h");
  EXPECT_EQ(refused.error, 1235u) << refused.message;
  EXPECT_EQ(Rows("SELECT id FROM h FORCE INDEX (hn) WHERE n = 10 ORDER BY id"), "1;3");
  ASSERT_NO_FATAL_FAILURE(Ok("ALTER INDEX `PRIMARY` REBUILD ON h"));
  EXPECT_EQ(Rows("SELECT n FROM h FORCE INDEX (`PRIMARY`) WHERE id = 2"), "20");
}

INSTANTIATE_TEST_SUITE_P(Tables, IndexRebuild, testing::Values("", " DATAFILE 'Mem'"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).empty() ? "Cached" : "Memory";
                         });

}  // namespace
}  // namespace trelun::e2e
