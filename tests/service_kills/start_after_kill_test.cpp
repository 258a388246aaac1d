// `trelun-config start` run at once after kill -9 of both services, round
// after round: a killed service whose threads are still exiting is waited
// for, never taken for running, and every start ends with both services
// running in new processes and the data served. Before a dying process was
// told from a running one, 3 of 15 such starts answered "already running"
// with nothing running, or gave up after 60 s.
//
// TRELUN_TEST_KILL_START_ROUNDS=n runs n rounds.
#include <gtest/gtest.h>
#include <mysql.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "tests/service_host/kill_test_instance.h"

namespace trelun::e2e {
namespace {

class StartAfterKill : public KillTestInstance {};

TEST_F(StartAfterKill, AStartRightAfterKillingBothServicesWaitsForThemAndRunsThemAgain) {
  CommandResult started = Config("start");
  ASSERT_EQ(started.exit_code, 0) << started.output;
  MYSQL* client = ConnectWhenTablesAnswer(nullptr, "SELECT 1");
  ASSERT_NE(client, nullptr);
  for (const char* statement : {"ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M",
        "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M", "CREATE DATABASE k", "USE k",
        "CREATE TABLE t (id INT PRIMARY KEY)"}) {
    ASSERT_EQ(Execute(client, statement), 0u) << statement << ": " << mysql_error(client);
  }
  mysql_close(client);

  int rounds = 8;
  if (const char* given = std::getenv("TRELUN_TEST_KILL_START_ROUNDS"); given != nullptr && *given != '\0') {
    rounds = std::atoi(given);
  }
  for (int round = 1; round <= rounds && !HasFatalFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    client = ConnectWhenTablesAnswer("k", "SELECT COUNT(*) FROM t");
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(Execute(client, "INSERT INTO t VALUES (" + std::to_string(round) + ")"), 0u) << mysql_error(client);
    mysql_close(client);

    const pid_t server = StatusOf("TrelunService").process.pid;
    const pid_t storage = StatusOf("TrelunStorage").process.pid;
    ASSERT_NE(server, 0);
    ASSERT_NE(storage, 0);
    kill(server, SIGKILL);
    kill(storage, SIGKILL);
    started = Config("start");
    EXPECT_EQ(started.exit_code, 0) << started.output;
    EXPECT_EQ(started.output.find("did not"), std::string::npos) << started.output;
    // What it answered runs: both services, in processes of this start.
    for (const auto& [name, killed] : {std::pair{"TrelunStorage", storage}, std::pair{"TrelunService", server}}) {
      const platform::ServiceStatus status = StatusOf(name);
      EXPECT_EQ(status.state, platform::ServiceState::kRunning) << name << "\n" << started.output;
      EXPECT_NE(status.process.pid, killed) << name << "\n" << started.output;
    }
    client = ConnectWhenTablesAnswer("k", "SELECT COUNT(*) FROM t");
    ASSERT_NE(client, nullptr) << started.output;
    unsigned error = 0;
    const auto rows = RowCells(client, "SELECT COUNT(*) FROM t", &error);
    EXPECT_EQ(error, 0u);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], std::to_string(round));
    mysql_close(client);
  }
}

}  // namespace
}  // namespace trelun::e2e
