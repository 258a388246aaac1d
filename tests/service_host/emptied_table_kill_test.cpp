// A table emptied by TRUNCATE after changes whose rows came from work the
// redo log no longer holds. Every start after a kill opens a new log group,
// and the ring reuses its oldest: after a few kills the INSERT of a table's
// rows has left the log while a later UPDATE of them is still in it. Once
// a save has put the TRUNCATE on disk, the rows that UPDATE changed are
// nowhere, and the next start after a kill must neither fail on them nor
// bring them back: recovery passes over what a later TRUNCATE emptied.
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>

#include "platform/tests/support/service_processes.h"
#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

class EmptiedTableKill : public ClientStatements {
 protected:
  // A change elsewhere, so that the log holds work beyond the saved data,
  // then a kill of both services and a start.
  void KillBothAfterAChange(int serial) {
    Ok("INSERT INTO w VALUES (" + std::to_string(serial) + ")");
    platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
    ASSERT_NO_FATAL_FAILURE(StartAndReconnect()) << FilesText(LogFolder(), "TrelunService");
  }
};

TEST_F(EmptiedTableKill, ChangesATruncateEmptiedAreNotReplayedOnceTheirRowsLeftTheLog) {
  Ok("CREATE TABLE w (id INT NOT NULL, PRIMARY KEY (id))");
  Ok("CREATE TABLE t (id INT NOT NULL, a INT NOT NULL, PRIMARY KEY (id), KEY ka (a))");
  Ok("INSERT INTO t VALUES (1, 10), (2, 20), (3, 30)");
  int serial = 0;
  // The log groups holding the INSERT are reused.
  for (int kill = 0; kill < 6; ++kill) {
    ASSERT_NO_FATAL_FAILURE(KillBothAfterAChange(++serial)) << "kill " << kill;
    ASSERT_EQ(One("SELECT SUM(a) FROM t"), "60") << "kill " << kill;
  }
  Ok("UPDATE t SET a = a + 1");
  Ok("TRUNCATE TABLE t");
  Ok("INSERT INTO t VALUES (4, 40)");
  // The start after this kill applies the UPDATE to the rows still on disk
  // and saves the emptied table; the start after the next finds the UPDATE
  // in the log and its rows gone.
  for (int kill = 0; kill < 2; ++kill) {
    ASSERT_NO_FATAL_FAILURE(KillBothAfterAChange(++serial)) << "kill after the TRUNCATE " << kill;
    EXPECT_EQ(Answer(Run("SELECT id, a FROM t")), "4|40");
    EXPECT_EQ(Answer(Run("SELECT id FROM t FORCE INDEX (ka) WHERE a >= 0")), "4");
    EXPECT_EQ(One("SELECT COUNT(*) FROM w"), std::to_string(serial));
  }
}

}  // namespace
}  // namespace trelun::e2e
