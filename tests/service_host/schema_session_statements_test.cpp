// The schema and session statements of TrelunService as a stock client
// meets them, against both services of a new instance: databases, USE and
// the login's database, DROP TABLE of a list, TRUNCATE, SET (the lines of a
// dump's header among them), ALTER SYSTEM's data files, and the schema
// changes after both processes are killed.
#include <gtest/gtest.h>
#include <mysql.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/support/service_processes.h"
#include "tests/service_host/connected_instance.h"

namespace trelun::e2e {
namespace {

constexpr unsigned kAutocommit = 2;  // SERVER_STATUS_AUTOCOMMIT

struct Step {
  const char* statement;
  unsigned error;  // 0: OK
};

class SchemaSessionStatements : public ConnectedInstance {
 protected:
  void SetUp() override {
    ConnectedInstance::SetUp();
    if (HasFatalFailure()) return;
    // A new instance has no file for tables and keys yet.
    std::string failure;
    ASSERT_TRUE(RunSetupStatements({"ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M",
                                    "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M"},
                                   &failure))
        << failure;
  }

  // A new connection as root with `database` as the login's (null: none);
  // null when the login fails, with its error number in login_error_.
  MYSQL* Connect(const char* database) {
    MYSQL* client = mysql_init(nullptr);
    if (mysql_real_connect(client, "127.0.0.1", "root", password_.c_str(), database, port_, nullptr, 0) != nullptr) {
      return client;
    }
    login_error_ = mysql_errno(client);
    mysql_close(client);
    return nullptr;
  }
  static void Close(MYSQL*& client) {
    if (client != nullptr) mysql_close(client);
    client = nullptr;
  }
  // Runs one statement: 0, or the MySQL error number.
  static unsigned Run(MYSQL* client, const char* statement) {
    if (mysql_query(client, statement) == 0) {
      if (MYSQL_RES* rows = mysql_store_result(client); rows != nullptr) mysql_free_result(rows);
      return 0;
    }
    return mysql_errno(client);
  }
  void RunSteps(MYSQL* client, const Step* steps, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      SCOPED_TRACE(steps[i].statement);
      EXPECT_EQ(Run(client, steps[i].statement), steps[i].error) << mysql_error(client);
    }
  }
  template <size_t N>
  void RunSteps(MYSQL* client, const Step (&steps)[N]) {
    RunSteps(client, steps, N);
  }

  unsigned login_error_ = 0;
};

TEST_F(SchemaSessionStatements, DatabasesTablesAndUseAsAClientSeesThem) {
  const Step steps[] = {
      {"CREATE DATABASE shop", 0},
      {"CREATE DATABASE shop", 1007},
      {"CREATE DATABASE IF NOT EXISTS shop", 0},
      {"USE nosuch", 1049},
      {"USE shop", 0},
      {"CREATE TABLE a (id INT)", 0},
      {"CREATE TABLE c (id INT)", 0},
      {"CREATE TABLE c (id INT)", 1050},
      // A missing name in the list: refused, the others dropped.
      {"DROP TABLE a, b, c", 1051},
      {"CREATE TABLE a (id INT)", 0},
      {"CREATE TABLE c (id INT)", 0},
      {"DROP TABLE IF EXISTS b, c", 0},
      {"CREATE TABLE c (id INT)", 0},
      {"TRUNCATE TABLE a", 0},
      {"TRUNCATE TABLE b", 1146},
      // Emptied, the counter starts again from the largest key left.
      {"CREATE TABLE n (id INT AUTO_INCREMENT PRIMARY KEY)", 0},
      {"TRUNCATE n", 0},
      {"DROP TABLE n", 0},
      {"DROP TABLE a, c", 0},
      {"DROP DATABASE shop", 0},
      {"DROP DATABASE shop", 1008},
      {"DROP DATABASE IF EXISTS shop", 0},
      {"USE shop", 1049},
  };
  RunSteps(client_, steps);
}

// The login's database, COM_INIT_DB and USE agree on which names exist.
TEST_F(SchemaSessionStatements, LoginInitDbAndUseAgree) {
  ASSERT_EQ(Run(client_, "CREATE DATABASE here"), 0u) << mysql_error(client_);
  struct Case {
    const char* name;
    unsigned error;
  };
  const Case cases[] = {{"here", 0}, {"nowhere", 1049}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    login_error_ = 0;
    MYSQL* logged = Connect(c.name);
    EXPECT_EQ(logged != nullptr ? 0u : login_error_, c.error);
    Close(logged);
    EXPECT_EQ(mysql_select_db(client_, c.name) == 0 ? 0u : mysql_errno(client_), c.error);
    EXPECT_EQ(Run(client_, (std::string("USE ") + c.name).c_str()), c.error);
  }
  // A table made after the login's USE goes into that database.
  MYSQL* logged = Connect("here");
  ASSERT_NE(logged, nullptr);
  EXPECT_EQ(Run(logged, "CREATE TABLE t (id INT)"), 0u) << mysql_error(logged);
  Close(logged);
  ASSERT_EQ(Run(client_, "USE here"), 0u);
  EXPECT_EQ(Run(client_, "CREATE TABLE t (id INT)"), 1050u);
  EXPECT_EQ(Run(client_, "DROP DATABASE here"), 0u) << mysql_error(client_);
}

TEST_F(SchemaSessionStatements, SetChangesTheSessionAndRefusesWhatItDoesNotKnow) {
  const Step steps[] = {
      {"SET NAMES utf8mb4", 0},
      {"SET NAMES nosuchcharset", 1115},
      {"SET sql_mode = 'NO_AUTO_VALUE_ON_ZERO,ANSI_QUOTES'", 0},
      {"SET sql_mode = 'NOT_A_MODE'", 1231},
      {"SET @x = 1, @y = @x + 1", 0},
      {"SET nosuch = 1", 1193},
      {"SET SESSION foreign_key_checks = 0, unique_checks = 0", 0},
  };
  RunSteps(client_, steps);
  // autocommit is what every reply's status carries.
  ASSERT_EQ(Run(client_, "SET autocommit = 0"), 0u) << mysql_error(client_);
  EXPECT_EQ(client_->server_status & kAutocommit, 0u);
  ASSERT_EQ(Run(client_, "SET autocommit = 1"), 0u) << mysql_error(client_);
  EXPECT_EQ(client_->server_status & kAutocommit, kAutocommit);
}

// The first cell of a query's first row ("error n" when it fails).
std::string FirstCell(MYSQL* client, const char* query) {
  if (mysql_query(client, query) != 0) return "error " + std::to_string(mysql_errno(client));
  MYSQL_RES* rows = mysql_store_result(client);
  if (rows == nullptr) return "no result";
  MYSQL_ROW row = mysql_fetch_row(rows);
  std::string cell = row == nullptr ? "no row" : row[0] != nullptr ? row[0] : "NULL";
  mysql_free_result(rows);
  return cell;
}

// SET GLOBAL sql_mode gives the sessions that log in afterwards their
// mode, the others keep theirs; SET GLOBAL max_connections limits the
// next logins (1040 past it). Both read back through @@GLOBAL and
// SHOW GLOBAL VARIABLES; a restart starts from the configured mode.
TEST_F(SchemaSessionStatements, SetGlobalChangesWhatTheNextSessionsGet) {
  const std::string configured = FirstCell(client_, "SELECT @@GLOBAL.sql_mode");
  ASSERT_EQ(FirstCell(client_, "SELECT @@SESSION.sql_mode"), configured);
  const std::string limit = FirstCell(client_, "SELECT @@GLOBAL.max_connections");
  const Step steps[] = {
      {"SET GLOBAL sql_mode = 'ANSI_QUOTES,NO_AUTO_VALUE_ON_ZERO'", 0},
      {"SET GLOBAL sql_mode = 'NOT_A_MODE'", 1231},
      {"SET GLOBAL nosuch = 1", 1193},
      {"SET GLOBAL max_connections = 3", 0},
  };
  RunSteps(client_, steps);
  EXPECT_EQ(FirstCell(client_, "SELECT @@GLOBAL.sql_mode"), "ANSI_QUOTES,NO_AUTO_VALUE_ON_ZERO");
  EXPECT_EQ(FirstCell(client_, "SELECT @@sql_mode"), configured);
  ASSERT_EQ(mysql_query(client_, "SHOW GLOBAL VARIABLES LIKE 'max_connections'"), 0) << mysql_error(client_);
  MYSQL_RES* listed = mysql_store_result(client_);
  ASSERT_NE(listed, nullptr);
  MYSQL_ROW row = mysql_fetch_row(listed);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row[1], "3");
  mysql_free_result(listed);
  EXPECT_EQ(FirstCell(client_, "SELECT @@GLOBAL.max_connections"), "3");
  // The limit counts logged-in sessions, this one too, and keeps one slot
  // more for an account with SUPER (root): past the limit and that slot a
  // login is refused.
  std::vector<MYSQL*> opened;
  for (int n = 0; n < 10; ++n) {
    MYSQL* next = Connect(nullptr);
    if (next == nullptr) break;
    opened.push_back(next);
  }
  EXPECT_LE(opened.size(), 3u);
  EXPECT_EQ(login_error_, 1040u);
  if (!opened.empty()) {
    EXPECT_EQ(FirstCell(opened[0], "SELECT @@SESSION.sql_mode"), "ANSI_QUOTES,NO_AUTO_VALUE_ON_ZERO");
  }
  // The limit is a system parameter: it stays until set again.
  ASSERT_EQ(Run(client_, ("SET GLOBAL max_connections = " + limit).c_str()), 0u) << mysql_error(client_);
  MYSQL* after = Connect(nullptr);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(FirstCell(after, "SELECT @@SESSION.sql_mode"), "ANSI_QUOTES,NO_AUTO_VALUE_ON_ZERO");
  Close(after);
  for (MYSQL*& other : opened) Close(other);
  Close(client_);
  ASSERT_EQ(Config("stop").exit_code, 0);
  const CommandResult start = Config("start");
  ASSERT_EQ(start.exit_code, 0) << start.output;
  client_ = Connect(nullptr);
  ASSERT_NE(client_, nullptr);
  EXPECT_EQ(FirstCell(client_, "SELECT @@GLOBAL.sql_mode"), configured);
  EXPECT_EQ(FirstCell(client_, "SELECT @@sql_mode"), configured);
  EXPECT_EQ(FirstCell(client_, "SELECT @@GLOBAL.max_connections"), limit);
}

// What a dump's header and trailer set, through the stock client.
TEST_F(SchemaSessionStatements, TheSetLinesOfADumpApply) {
  const std::string dump =
      "/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;\n"
      "/*!40101 SET @OLD_CHARACTER_SET_RESULTS=@@CHARACTER_SET_RESULTS */;\n"
      "/*!40101 SET @OLD_COLLATION_CONNECTION=@@COLLATION_CONNECTION */;\n"
      "/*!40101 SET NAMES utf8mb4 */;\n"
      "/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE */;\n"
      "/*!40103 SET TIME_ZONE='+00:00' */;\n"
      "/*!40014 SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS, UNIQUE_CHECKS=0 */;\n"
      "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;\n"
      "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\n"
      "/*!40111 SET @OLD_SQL_NOTES=@@SQL_NOTES, SQL_NOTES=0 */;\n"
      "CREATE DATABASE dumped;\n"
      "USE dumped;\n"
      "CREATE TABLE t (id INT);\n"
      "/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;\n"
      "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n"
      "/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;\n"
      "/*!40014 SET UNIQUE_CHECKS=@OLD_UNIQUE_CHECKS */;\n"
      "/*!40101 SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT */;\n"
      "/*!40101 SET CHARACTER_SET_RESULTS=@OLD_CHARACTER_SET_RESULTS */;\n"
      "/*!40101 SET COLLATION_CONNECTION=@OLD_COLLATION_CONNECTION */;\n"
      "/*!40111 SET SQL_NOTES=@OLD_SQL_NOTES */;\n";
  const std::string file = home_ + "dump.sql";
  {
    FILE* out = std::fopen(file.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs(dump.c_str(), out);
    std::fclose(out);
  }
  const CommandResult run = Client(password_, "< " + file);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(Run(client_, "USE dumped"), 0u);
  EXPECT_EQ(Run(client_, "CREATE TABLE t (id INT)"), 1050u);
}

// Data files are named inside the instance folder; a path leading out of
// it is refused before the persistence service is asked.
TEST_F(SchemaSessionStatements, AlterSystemAddsAndDropsDataFilesInsideTheInstance) {
  ASSERT_EQ(Run(client_, "ALTER SYSTEM ADD TABLEFILE 'extra.dbf' TABLESPACE 'Extra' 64M"), 0u) << mysql_error(client_);
  // The same path a second time is refused.
  EXPECT_NE(Run(client_, "ALTER SYSTEM ADD TABLEFILE 'extra.dbf' TABLESPACE 'Again' 64M"), 0u);
  const std::string outside = "/tmp/trelun-outside-" + std::to_string(port_) + ".dbf";
  const std::string refused[] = {
      "ALTER SYSTEM ADD TABLEFILE '" + outside + "' TABLESPACE 'Out' 64M",
      "ALTER SYSTEM ADD TABLEFILE '../../../../../../../.." + outside + "' TABLESPACE 'Out' 64M",
      "ALTER SYSTEM ADD TABLEFILE 'C:\\\\out.dbf' TABLESPACE 'Out' 64M",
  };
  for (const std::string& statement : refused) {
    SCOPED_TRACE(statement);
    EXPECT_NE(Run(client_, statement.c_str()), 0u);
  }
  EXPECT_FALSE(std::filesystem::exists(outside));
  EXPECT_EQ(Run(client_, "ALTER SYSTEM DROP TABLEFILE 'extra.dbf'"), 0u) << mysql_error(client_);
}

// root holds SUPER: it ends any session; an id no session has is refused.
TEST_F(SchemaSessionStatements, KillEndsTheNamedSession) {
  MYSQL* other = Connect(nullptr);
  ASSERT_NE(other, nullptr);
  const std::string kill = "KILL " + std::to_string(mysql_thread_id(other));
  EXPECT_EQ(Run(client_, kill.c_str()), 0u) << mysql_error(client_);
  // The killed session ends: its id is then unknown, and its client finds
  // the connection gone.
  EXPECT_TRUE(WaitUntil([&] { return Run(client_, kill.c_str()) == 1094u; }));
  EXPECT_NE(Run(other, "SET @x = 1"), 0u);
  Close(other);
  EXPECT_EQ(Run(client_, "KILL CONNECTION 987654"), 1094u) << mysql_error(client_);
  EXPECT_EQ(Run(client_, "ALTER SYSTEM KILL SESSION 987654"), 1094u) << mysql_error(client_);
  EXPECT_EQ(Run(client_, "SET @still = 1"), 0u) << mysql_error(client_);
}

// The row SHOW [FULL] PROCESSLIST gives for session `id`, NULL as "NULL"
// (empty when it is not listed).
std::vector<std::string> ProcessRowOf(MYSQL* client, unsigned long id, bool full = false) {
  std::vector<std::string> cells;
  if (mysql_query(client, full ? "SHOW FULL PROCESSLIST" : "SHOW PROCESSLIST") != 0) return cells;
  MYSQL_RES* rows = mysql_store_result(client);
  if (rows == nullptr) return cells;
  const unsigned count = mysql_num_fields(rows);
  while (MYSQL_ROW row = mysql_fetch_row(rows)) {
    if (row[0] == nullptr || std::stoul(row[0]) != id) continue;
    for (unsigned i = 0; i < count; ++i) cells.emplace_back(row[i] != nullptr ? row[i] : "NULL");
  }
  mysql_free_result(rows);
  return cells;
}

// The Command column SHOW PROCESSLIST gives for session `id` ("" when it is
// not listed).
std::string CommandOf(MYSQL* client, unsigned long id) {
  const std::vector<std::string> row = ProcessRowOf(client, id);
  return row.size() > 4 ? row[4] : std::string();
}

// The Info column: the statement a session runs, whole with FULL and its
// first 100 characters without; NULL between statements.
TEST_F(SchemaSessionStatements, ProcessListShowsTheStatementEachSessionRuns) {
  const Step setup[] = {
      {"CREATE DATABASE procq", 0},
      {"CREATE TABLE procq.t (id INT PRIMARY KEY, v INT)", 0},
      {"INSERT INTO procq.t VALUES (1, 0)", 0},
      {"BEGIN", 0},
      {"UPDATE procq.t SET v = 1 WHERE id = 1", 0},
  };
  RunSteps(client_, setup);
  MYSQL* other = Connect(nullptr);
  ASSERT_NE(other, nullptr);
  const unsigned long other_id = mysql_thread_id(other);
  constexpr size_t kInfo = 7;
  ASSERT_TRUE(WaitUntil([&] { return CommandOf(client_, other_id) == "Sleep"; }));
  EXPECT_EQ(ProcessRowOf(client_, other_id, true).at(kInfo), "NULL");

  const std::string waiting = "UPDATE procq.t /* " + std::string(120, 'x') + " 中文 */ SET v = 2 WHERE id = 1";
  unsigned waited = 1;
  std::thread waiter([&] { waited = Run(other, waiting.c_str()); });
  ASSERT_TRUE(WaitUntil([&] { return CommandOf(client_, other_id) == "Query"; }));
  EXPECT_EQ(ProcessRowOf(client_, other_id, true).at(kInfo), waiting);
  EXPECT_EQ(ProcessRowOf(client_, other_id, false).at(kInfo), waiting.substr(0, 100));
  EXPECT_EQ(ProcessRowOf(client_, mysql_thread_id(client_), true).at(kInfo), "SHOW FULL PROCESSLIST");
  EXPECT_EQ(Run(client_, "COMMIT"), 0u) << mysql_error(client_);
  waiter.join();
  EXPECT_EQ(waited, 0u);
  ASSERT_TRUE(WaitUntil([&] { return CommandOf(client_, other_id) == "Sleep"; }));
  EXPECT_EQ(ProcessRowOf(client_, other_id, true).at(kInfo), "NULL");
  Close(other);
  EXPECT_EQ(Run(client_, "DROP DATABASE procq"), 0u) << mysql_error(client_);
}

// KILL QUERY ends the statement the session runs, with 1317, and keeps the
// connection and its open transaction; a SLEEP alone in its statement ends
// with 1 and no error; a KILL QUERY that finds the session between statements
// ends nothing.
TEST_F(SchemaSessionStatements, KillQueryEndsOnlyTheRunningStatement) {
  const Step setup[] = {
      {"CREATE DATABASE killq", 0},
      {"CREATE TABLE killq.t (id INT PRIMARY KEY, v INT)", 0},
      {"INSERT INTO killq.t VALUES (1, 0), (2, 0)", 0},
      {"BEGIN", 0},
      {"UPDATE killq.t SET v = 1 WHERE id = 1", 0},
  };
  RunSteps(client_, setup);
  MYSQL* other = Connect(nullptr);
  ASSERT_NE(other, nullptr);
  const unsigned long other_id = mysql_thread_id(other);
  const std::string kill_query = "KILL QUERY " + std::to_string(other_id);
  ASSERT_EQ(Run(other, "BEGIN"), 0u) << mysql_error(other);
  ASSERT_EQ(Run(other, "UPDATE killq.t SET v = 2 WHERE id = 2"), 0u) << mysql_error(other);

  // A statement waiting for a row lock.
  unsigned waited = 0;
  ASSERT_TRUE(WaitUntil([&] { return CommandOf(client_, other_id) == "Sleep"; }));
  std::thread waiter([&] { waited = Run(other, "UPDATE killq.t SET v = 2 WHERE id = 1"); });
  ASSERT_TRUE(WaitUntil([&] { return CommandOf(client_, other_id) == "Query"; }));
  EXPECT_EQ(Run(client_, kill_query.c_str()), 0u) << mysql_error(client_);
  waiter.join();
  EXPECT_EQ(waited, 1317u);
  // The connection and its transaction stay: its earlier change is still its own.
  EXPECT_EQ(Run(other, "UPDATE killq.t SET v = 3 WHERE id = 2"), 0u) << mysql_error(other);
  EXPECT_EQ(Run(other, "COMMIT"), 0u) << mysql_error(other);
  EXPECT_EQ(Run(client_, "ROLLBACK"), 0u) << mysql_error(client_);

  // SLEEP alone in its statement.
  ASSERT_TRUE(WaitUntil([&] { return CommandOf(client_, other_id) == "Sleep"; }));
  std::string slept;
  std::thread sleeper([&] {
    if (mysql_query(other, "SELECT SLEEP(600)") != 0) {
      slept = "error " + std::to_string(mysql_errno(other));
      return;
    }
    MYSQL_RES* rows = mysql_store_result(other);
    MYSQL_ROW row = rows != nullptr ? mysql_fetch_row(rows) : nullptr;
    slept = row != nullptr && row[0] != nullptr ? row[0] : "no row";
    if (rows != nullptr) mysql_free_result(rows);
  });
  ASSERT_TRUE(WaitUntil([&] { return CommandOf(client_, other_id) == "Query"; }));
  EXPECT_EQ(Run(client_, kill_query.c_str()), 0u) << mysql_error(client_);
  sleeper.join();
  EXPECT_EQ(slept, "1");

  // Between statements: the next one runs.
  ASSERT_TRUE(WaitUntil([&] { return CommandOf(client_, other_id) == "Sleep"; }));
  EXPECT_EQ(Run(client_, kill_query.c_str()), 0u) << mysql_error(client_);
  EXPECT_EQ(Run(other, "SELECT v FROM killq.t WHERE id = 2"), 0u) << mysql_error(other);
  Close(other);
  EXPECT_EQ(Run(client_, "DROP DATABASE killq"), 0u) << mysql_error(client_);
}

TEST_F(SchemaSessionStatements, SchemaChangesSurviveBothServicesKilled) {
  const Step before[] = {
      {"CREATE DATABASE kept", 0},
      {"CREATE DATABASE gone", 0},
      {"DROP DATABASE gone", 0},
      {"USE kept", 0},
      {"CREATE TABLE stays (id INT)", 0},
      {"CREATE TABLE goes (id INT)", 0},
      {"DROP TABLE goes", 0},
  };
  RunSteps(client_, before);
  Close(client_);
  platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
  const CommandResult run = Config("start");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  client_ = Connect(nullptr);
  ASSERT_NE(client_, nullptr) << login_error_;
  const Step after[] = {
      {"USE gone", 1049},
      {"USE kept", 0},
      {"CREATE TABLE stays (id INT)", 1050},
      {"CREATE TABLE goes (id INT)", 0},
  };
  RunSteps(client_, after);
}

}  // namespace
}  // namespace trelun::e2e
