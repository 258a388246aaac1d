// A start after a kill whose recovery from the redo log outlasts the start's
// 60-second bound: the server publishes how far its recovery is, and
// `trelun-config start` waits while it advances and succeeds, showing no
// progress line when its output is not a terminal. The recovery is made
// slow by state, not timing: each row a replayed statement takes up again
// waits a second (the test's delay), so one INSERT of 80 rows takes 80 s to
// apply again. Before each row told the starter the start went on, a start
// gave up after 60 s while such a statement was applied.
#include <gtest/gtest.h>
#include <mysql.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "platform/tests/support/service_processes.h"
#include "server/host/host_replay_data_file.h"
#include "tests/service_host/kill_test_instance.h"

namespace trelun::e2e {
namespace {

constexpr int kRows = 80;
constexpr uint32_t kDelayMs = 1000;
constexpr uint32_t kStartBoundMs = 60000;

class SlowRecoveryStartKill : public KillTestInstance {
 protected:
  void TearDown() override {
    unsetenv(kSlowReplayRowVariable);
    KillTestInstance::TearDown();
  }
};

TEST_F(SlowRecoveryStartKill, AStartWaitsForARecoveryThatOutlastsItsBoundWhileTheRecoveryAdvances) {
  CommandResult started = Config("start");
  ASSERT_EQ(started.exit_code, 0) << started.output;
  MYSQL* client = ConnectWhenTablesAnswer(nullptr, "SELECT 1");
  ASSERT_NE(client, nullptr);
  for (const char* statement : {"ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M",
        "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M", "CREATE DATABASE slow", "USE slow",
        "CREATE TABLE t (id INT PRIMARY KEY)"}) {
    ASSERT_EQ(Execute(client, statement), 0u) << statement << ": " << mysql_error(client);
  }
  std::string insert = "INSERT INTO t VALUES (1)";
  for (int id = 2; id <= kRows; ++id) insert += ", (" + std::to_string(id) + ")";
  ASSERT_EQ(Execute(client, insert), 0u) << mysql_error(client);
  mysql_close(client);
  // A power cut: what the shared memory held is gone, so the start has
  // the statements since the last save to apply again.
  platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
  std::error_code error_code;
  std::filesystem::remove_all(object_folder_, error_code);

  setenv(kSlowReplayRowVariable, std::to_string(kDelayMs).c_str(), 1);
  started = Config("start");
  unsetenv(kSlowReplayRowVariable);
  EXPECT_EQ(started.exit_code, 0) << started.output;
  EXPECT_NE(started.output.find("TrelunService is running."), std::string::npos) << started.output;
  EXPECT_EQ(started.output.find("recovers from the redo log"), std::string::npos) << started.output;

  // The premise: the statement was applied again, its rows outlasting the bound.
  const std::string log = FilesText(LogFolder(), "TrelunService");
  std::smatch found;
  long long applied = 0;
  for (std::string::const_iterator from = log.begin();
       std::regex_search(from, log.end(), found, std::regex("(\\d+) applied again"));
       from = found.suffix().first) {
    applied = std::stoll(found[1]);
  }
  EXPECT_GE(applied, 1) << "nothing was applied again";
  static_assert(kRows * kDelayMs > kStartBoundMs);

  client = ConnectWhenTablesAnswer("slow", "SELECT COUNT(*) FROM t");
  ASSERT_NE(client, nullptr);
  unsigned error = 0;
  const auto rows = RowCells(client, "SELECT COUNT(*) FROM t", &error);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], std::to_string(kRows));
  mysql_close(client);
}

}  // namespace
}  // namespace trelun::e2e
