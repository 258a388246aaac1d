// Temporary tables through a stock client library, answered as MySQL 5.7
// answers: private to the session that made them, before a permanent table
// of the same name in that session, never listed, gone when their session
// ends, and gone after a kill of the services and a start.
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>

#include "tests/service_host/memory_tables.h"

namespace trelun::e2e {
namespace {

class TemporaryTables : public MemoryTables {
 protected:
  // Closes the connection and waits until its session has ended: its
  // temporary tables are dropped before it leaves the session list.
  void CloseAndWait(MYSQL* client) {
    const std::string id = std::to_string(mysql_thread_id(client));
    mysql_close(client);
    ASSERT_TRUE(WaitUntil(
        [&] { return One("SELECT COUNT(*) FROM INFORMATION_SCHEMA.PROCESSLIST WHERE ID = " + id) == "0"; }));
  }
  std::string Listed() {
    return Answer(Run("SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = 'shop' "
                      "ORDER BY TABLE_NAME")) +
           " / " + Answer(Run("SHOW TABLES"));
  }
};

TEST_F(TemporaryTables, ATemporaryTableIsTheSessionsOwnAndShadowsAPermanentOne) {
  Ok("CREATE TABLE p (id INT PRIMARY KEY, v VARCHAR(10))");
  Ok("INSERT INTO p VALUES (1, 'perm')");
  struct Case {
    const char* statement;
    const char* answer;  // MySQL 5.7's rows, or "error N"
  };
  const Case cases[] = {
      {"CREATE TEMPORARY TABLE p (id INT PRIMARY KEY, w INT)", ""},
      {"INSERT INTO p VALUES (7, 70), (8, 80)", ""},
      {"SELECT * FROM p ORDER BY id", "7|70;8|80"},
      {"SELECT * FROM shop.p WHERE id = 8", "8|80"},
      {"UPDATE p SET w = w + 1 WHERE id = 7", ""},
      {"SELECT w FROM p WHERE id = 7", "71"},
      {"CREATE TEMPORARY TABLE p (x INT)", "error 1050"},
      {"CREATE TEMPORARY TABLE IF NOT EXISTS p (x INT)", ""},
      {"CREATE TEMPORARY TABLE c AS SELECT id * 2 AS dbl FROM p", ""},
      {"SELECT dbl FROM c ORDER BY dbl", "14;16"},
      {"SELECT COUNT(*) FROM p JOIN c ON c.dbl = p.id * 2", "2"},
      {"CREATE TEMPORARY TABLE k (id INT, KEY (id)) DATAFILE 'Mem'", ""},
      {"INSERT INTO k VALUES (3), (1), (2)", ""},
      {"SELECT id FROM k FORCE INDEX (id) WHERE id >= 2 ORDER BY id", "2;3"},
      // The temporary table goes first; then the permanent one is seen.
      {"DROP TEMPORARY TABLE p", ""},
      {"SELECT * FROM p", "1|perm"},
      {"DROP TEMPORARY TABLE p", "error 1051"},
      {"DROP TEMPORARY TABLE IF EXISTS p", ""},
      {"SELECT * FROM p", "1|perm"},
      // DROP TABLE takes the temporary table of the name first.
      {"CREATE TEMPORARY TABLE p (z INT)", ""},
      {"DROP TABLE p", ""},
      {"SELECT * FROM p", "1|perm"},
      // Shown under its session's name; renamed, it stays the session's.
      {"CREATE TEMPORARY TABLE p (z INT NOT NULL)", ""},
      {"INSERT INTO p VALUES (4)", ""},
      {"ALTER TABLE p RENAME TO q", ""},
      {"SELECT * FROM q", "4"},
      {"SELECT * FROM p", "1|perm"},
      {"RENAME TABLE q TO r", ""},
      {"SELECT * FROM r", "4"},
      {"SELECT * FROM q", "error 1146"},
      {"ALTER TABLE r ADD COLUMN y INT", ""},
      {"SELECT * FROM r", "4|NULL"},
      // A permanent table may take the temporary table's name; the name
      // still stands for the temporary one in this session.
      {"CREATE TABLE r (id INT)", ""},
      {"SELECT * FROM r", "4|NULL"},
      {"DROP TEMPORARY TABLE r", ""},
      {"SELECT COUNT(*) FROM r", "0"},
      {"DROP TABLE r", ""},
      {"CREATE TEMPORARY TABLE r (z INT NOT NULL, y INT)", ""},
      {"INSERT INTO r VALUES (4, NULL)", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Answer(Run(c.statement)), c.answer) << c.statement;
  // No listing shows a temporary table.
  EXPECT_EQ(Listed(), "p / p");
  EXPECT_EQ(One("SELECT COUNT(*) FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = 'shop'"), "2");
  // Shown under the name its session gave it (the table options after the
  // columns are the permanent tables' own).
  const ClientReply shown = Run("SHOW CREATE TABLE r");
  ASSERT_EQ(shown.rows.size(), 1u) << Answer(shown);
  EXPECT_EQ(shown.rows[0][0], "r");
  const std::string columns = "CREATE TEMPORARY TABLE `r` (\n  `z` int(11) NOT NULL,\n  `y` int(11) DEFAULT NULL\n)";
  EXPECT_EQ(shown.rows[0][1].rfind(columns, 0), 0u) << shown.rows[0][1];

  // Another session sees only the permanent table, and may have a
  // temporary table of the same name of its own.
  MYSQL* other = OtherClient();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(Answer(Run(other, "SELECT * FROM c")), "error 1146");
  EXPECT_EQ(Answer(Run(other, "SELECT * FROM p")), "1|perm");
  EXPECT_EQ(Answer(Run(other, "CREATE TEMPORARY TABLE c (s VARCHAR(4))")), "");
  EXPECT_EQ(Answer(Run(other, "INSERT INTO c VALUES ('oth')")), "");
  EXPECT_EQ(Answer(Run(other, "SELECT * FROM c")), "oth");
  EXPECT_EQ(Answer(Run("SELECT dbl FROM c ORDER BY dbl")), "14;16");
  EXPECT_EQ(Answer(Run(other, "DROP TEMPORARY TABLE c")), "");
  EXPECT_EQ(Answer(Run(other, "SELECT * FROM c")), "error 1146");
}

TEST_F(TemporaryTables, TwoSessionsEachKeepTheirOwnTableOfOneNameUntilTheyEnd) {
  MYSQL* first = Connect();
  MYSQL* second = Connect();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Answer(Run(first, "CREATE TEMPORARY TABLE tt (id INT)")), "");
  EXPECT_EQ(Answer(Run(second, "CREATE TEMPORARY TABLE tt (id INT, s VARCHAR(5))")), "");
  EXPECT_EQ(Answer(Run(first, "INSERT INTO tt VALUES (1), (2)")), "");
  EXPECT_EQ(Answer(Run(second, "INSERT INTO tt VALUES (9, 'b')")), "");
  EXPECT_EQ(Answer(Run(first, "SELECT * FROM tt ORDER BY id")), "1;2");
  EXPECT_EQ(Answer(Run(second, "SELECT * FROM tt")), "9|b");
  EXPECT_EQ(Answer(Run("SELECT * FROM tt")), "error 1146");
  EXPECT_EQ(Listed(), " / ");
  // The first session ends: its table goes with it, the second's stays.
  ASSERT_NO_FATAL_FAILURE(CloseAndWait(first));
  EXPECT_EQ(Answer(Run(second, "SELECT * FROM tt")), "9|b");
  EXPECT_EQ(Answer(Run(second, "UPDATE tt SET id = 10")), "");
  EXPECT_EQ(Answer(Run(second, "SELECT id FROM tt")), "10");
  // A new session has no table of the name until it makes one, empty.
  MYSQL* third = Connect();
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(Answer(Run(third, "SELECT * FROM tt")), "error 1146");
  EXPECT_EQ(Answer(Run(third, "CREATE TEMPORARY TABLE tt (id INT)")), "");
  EXPECT_EQ(Answer(Run(third, "SELECT COUNT(*) FROM tt")), "0");
  ASSERT_NO_FATAL_FAILURE(CloseAndWait(third));
  ASSERT_NO_FATAL_FAILURE(CloseAndWait(second));
  EXPECT_EQ(Answer(Run("SELECT * FROM tt")), "error 1146");
}

TEST_F(TemporaryTables, AKillAndAStartLeaveNoTemporaryTable) {
  Ok("CREATE TABLE p (id INT PRIMARY KEY)");
  Ok("INSERT INTO p VALUES (1), (2)");
  MYSQL* other = OtherClient();
  ASSERT_NE(other, nullptr);
  for (MYSQL* client : {client_, other}) {
    EXPECT_EQ(Answer(Run(client, "CREATE TEMPORARY TABLE p (id INT, n INT)")), "");
    EXPECT_EQ(Answer(Run(client, "INSERT INTO p VALUES (5, 50), (6, 60)")), "");
    EXPECT_EQ(Answer(Run(client, "CREATE TEMPORARY TABLE m (id INT PRIMARY KEY) DATAFILE 'Mem'")), "");
    EXPECT_EQ(Answer(Run(client, "INSERT INTO m VALUES (1), (2), (3)")), "");
  }
  // The permanent table changes after the temporary tables were filled
  // (from a session without a temporary table of its name): the replay of
  // the redo after the kill brings it back as it was.
  MYSQL* third = OtherClient();
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(Answer(Run(third, "INSERT INTO p VALUES (3)")), "");
  EXPECT_EQ(Answer(Run(client_, "SELECT * FROM p ORDER BY id")), "5|50;6|60");
  // The redo log holds the permanent table's statement, which came last,
  // and none of the temporary tables' statements.
  const std::string redo = home_ + "Data/Trelun/Redo/";
  ASSERT_TRUE(WaitUntil([&] { return FilesText(redo, "Redo").find("INSERT INTO p VALUES (3)") != std::string::npos; }));
  const std::string logged = FilesText(redo, "Redo");
  for (const char* text : {"INSERT INTO p VALUES (5, 50)", "INSERT INTO m VALUES (1), (2), (3)"}) {
    EXPECT_EQ(logged.find(text), std::string::npos) << text;
  }
  ASSERT_NO_FATAL_FAILURE(KillAndStart());
  // The start dropped the four tables the two sessions had.
  EXPECT_TRUE(WaitUntil([&] {
    return FilesText(LogFolder(), "TrelunService").find("The start dropped 4 hidden tables") != std::string::npos;
  })) << FilesText(LogFolder(), "TrelunService");
  EXPECT_EQ(Answer(Run("SELECT id FROM p ORDER BY id")), "1;2;3");
  EXPECT_EQ(Answer(Run("SELECT * FROM m")), "error 1146");
  EXPECT_EQ(Listed(), "p / p");
  // The names are free: a new session's temporary tables start empty.
  EXPECT_EQ(Answer(Run("CREATE TEMPORARY TABLE m (id INT PRIMARY KEY) DATAFILE 'Mem'")), "");
  EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM m")), "0");
  EXPECT_EQ(Answer(Run("INSERT INTO m VALUES (1)")), "");
  // The start dropped what the kill left: a clean restart finds the same.
  ASSERT_NO_FATAL_FAILURE(RestartInShop());
  EXPECT_EQ(Answer(Run("SELECT * FROM m")), "error 1146");
  EXPECT_EQ(Answer(Run("SELECT id FROM p ORDER BY id")), "1;2;3");
}

}  // namespace
}  // namespace trelun::e2e
