// A table emptied by TRUNCATE gives its blocks back to the file, and other
// tables' rows may fill them (an ALTER TABLE's copy among them, which no
// statement record names). After a kill the start reads the whole online
// log again, the statements the emptied table ran before its TRUNCATE
// among them: the start passes those over, since the TRUNCATE's mark
// empties the table again anyway, and their rows' places may hold other
// tables' rows by now. After a kill of the server alone and of both
// services, the emptied table is as its statements after the TRUNCATE
// left it, through its key too, and the other table is untouched.
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>
#include <vector>

#include "platform/tests/support/service_processes.h"
#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

class TruncatedTableKill : public ClientStatements {
 protected:
  // Both services, or the server alone, killed; back once tables answer.
  void KillAndComeBack(bool server_alone) {
    mysql_close(client_);
    client_ = nullptr;
    if (!server_alone) {
      platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
      ASSERT_NO_FATAL_FAILURE(StartAndReconnect());
      return;
    }
    const pid_t before = StatusOf("TrelunService").process.pid;
    platform::testing::KillServiceProcesses({"TrelunService"});
    ASSERT_TRUE(WaitForServerRestart(before)) << FilesText(LogFolder(), "");
    ASSERT_TRUE(WaitUntil([&] {
      if (client_ == nullptr) client_ = Connect();
      if (client_ == nullptr) return false;
      if (Run("SELECT COUNT(*) FROM other").error == 0) return true;
      mysql_close(client_);
      client_ = nullptr;
      return false;
    })) << FilesText(LogFolder(), "");
  }
};

TEST_F(TruncatedTableKill, StatementsBeforeATruncateLeaveTheTablesThatTookItsBlocksAlone) {
  ASSERT_EQ(Run("CREATE TABLE other (id INT PRIMARY KEY)").error, 0u);
  for (const bool server_alone : {true, false}) {
    SCOPED_TRACE(server_alone ? "kill of the server alone" : "kill of both services");
    const std::string suffix = server_alone ? "1" : "2";
    const std::string emptied = "d" + suffix, taker = "t" + suffix;
    for (const std::string& statement : std::vector<std::string>{
             "CREATE TABLE " + emptied + " (id INT NOT NULL, a INT NOT NULL, PRIMARY KEY (id))",
             "INSERT INTO " + emptied + " VALUES (1, 10), (2, 20), (3, 30)",
             "CREATE INDEX ka ON " + emptied + " (a)",
             "ALTER TABLE " + emptied + " ADD COLUMN b INT NOT NULL DEFAULT 7",
             "UPDATE " + emptied + " SET b = id, a = a + 1",
             "CREATE TABLE " + taker + " (id INT NOT NULL, v INT NOT NULL, PRIMARY KEY (id))",
             "INSERT INTO " + taker + " VALUES (1, 100), (2, 200), (3, 300)",
             "TRUNCATE TABLE " + emptied,
             "ALTER TABLE " + taker + " ADD COLUMN w INT NOT NULL DEFAULT 9",
             "INSERT INTO " + emptied + " VALUES (4, 21, 5)",
         }) {
      const ClientReply reply = Run(statement);
      ASSERT_EQ(reply.error, 0u) << statement << ": " << reply.message;
    }
    // An open transaction keeps the saved points behind the log: the
    // start reads it again.
    MYSQL* open = Connect();
    ASSERT_NE(open, nullptr);
    ASSERT_EQ(Run(open, "BEGIN").error, 0u);
    ASSERT_EQ(Run(open, "INSERT INTO other VALUES (" + suffix + ")").error, 0u);
    ASSERT_NO_FATAL_FAILURE(KillAndComeBack(server_alone));
    mysql_close(open);

    EXPECT_EQ(Answer(Run("SELECT id, a, b FROM " + emptied + " ORDER BY id")), "4|21|5");
    EXPECT_EQ(Answer(Run("SELECT id FROM " + emptied + " FORCE INDEX (ka) WHERE a IN (20, 21)")), "4");
    EXPECT_EQ(Answer(Run("SELECT id, v, w FROM " + taker + " ORDER BY id")), "1|100|9;2|200|9;3|300|9");
    EXPECT_EQ(One("SELECT COUNT(*) FROM other"), "0");
  }
}

}  // namespace
}  // namespace trelun::e2e
