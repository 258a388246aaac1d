// Real clients against both services of a new instance, started as
// scripts/run starts them (trelun-config start, then the instance's own
// data-files.sql as root): the stock mariadb client typed into in a
// terminal, a C program over libmariadb and a PyMySQL script.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/service_host/service_instance.h"

namespace trelun::e2e {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class RealClients : public ServiceInstance {
 protected:
  void SetUp() override {
    ServiceInstance::SetUp();
    const CommandResult started = Config("start");
    ASSERT_EQ(started.exit_code, 0) << started.output;
    const CommandResult files = Client(password_, "< " + home_ + "data-files.sql");
    ASSERT_EQ(files.exit_code, 0) << files.output;
  }
  void TearDown() override {
    (void)Config("stop");
    ServiceInstance::TearDown();
  }

  // The mariadb client in a terminal (script gives it one), with `typed` as
  // what the user types; its screen without colours and carriage returns.
  // The time-out only ends a client that would never quit.
  CommandResult Typed(const std::string& arguments, const std::string& typed) {
    const std::string input = home_ + "typed.txt";
    std::ofstream(input, std::ios::trunc) << typed;
    CommandResult run = RunCommand("MYSQL_PWD='" + password_ + "' timeout 300 script -q -e -c 'mariadb --no-defaults " +
                                   "--default-character-set=utf8mb4 -h127.0.0.1 -P" + std::to_string(port_) +
                                   " -uroot " + arguments + "' /dev/null < " + input);
    run.output = std::regex_replace(run.output, std::regex("\x1b\\[[0-9;]*[A-Za-z]|\x1b\\([AB]|\r"), "");
    return run;
  }

  // A program's run with the port and the root password.
  CommandResult Program(const std::string& program, const std::string& more = "") {
    return RunCommand(program + " " + std::to_string(port_) + " '" + password_ + "'" + more);
  }
};

// With a database on the command line the client reads the database list,
// the tables and each table's columns (COM_FIELD_LIST) for completion, and
// the server's version comment for its banner: a column completed from a
// prefix runs, and so does a table completed from one.
TEST_F(RealClients, StockClientStartsInADatabaseAndCompletesNames) {
  const CommandResult ddl = Client(password_, "-e 'CREATE DATABASE depot; "
                                              "CREATE TABLE depot.orders (id INT PRIMARY KEY, amount DECIMAL(10,2)); "
                                              "CREATE TABLE depot.items (code INT, label VARCHAR(10))'");
  ASSERT_EQ(ddl.exit_code, 0) << ddl.output;
  const CommandResult run = Typed("depot", "select orders.am\t from ord\t;\nselect items.la\t from ite\t;\nquit\n");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  for (const char* expected : {"Reading table information for completion", "Server version: ",
                               " Trelun Professional Server\n", "MySQL [depot]> ", "Bye"}) {
    EXPECT_TRUE(Contains(run.output, expected)) << expected << " in\n" << run.output;
  }
  // Both selects ran as completed (an uncompleted one names an unknown column).
  size_t empty_sets = 0;
  for (size_t at = 0; (at = run.output.find("Empty set", at)) != std::string::npos; ++at) ++empty_sets;
  EXPECT_EQ(empty_sets, 2u) << run.output;
  EXPECT_FALSE(Contains(run.output, "ERROR")) << run.output;
}

// Views as a new user meets them in the stock client: listed by SHOW
// DATABASES and SHOW TABLES, their columns read for completion like a
// table's, and read back after both services restart.
TEST_F(RealClients, StockClientListsCompletesAndKeepsViews) {
  const CommandResult ddl = Client(password_, "-e 'CREATE DATABASE depot; "
                                              "CREATE TABLE depot.orders (id INT PRIMARY KEY, amount INT); "
                                              "INSERT INTO depot.orders VALUES (1, 10), (2, 20), (3, 30); "
                                              "CREATE VIEW depot.big_orders AS SELECT id, amount FROM depot.orders "
                                              "WHERE amount > (SELECT MIN(amount) FROM depot.orders)'");
  ASSERT_EQ(ddl.exit_code, 0) << ddl.output;
  const std::string typed = "show databases;\nshow tables;\nselect big_orders.amo\t from big_o\t order by id;\nquit\n";
  for (bool restarted : {false, true}) {
    SCOPED_TRACE(restarted ? "after a restart of both services" : "as made");
    if (restarted) {
      ASSERT_EQ(Config("stop").exit_code, 0);
      const CommandResult started = Config("start");
      ASSERT_EQ(started.exit_code, 0) << started.output;
    }
    const CommandResult run = Typed("depot", typed);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    for (const char* expected : {"| depot ", "| big_orders ", "| orders ", "| amount |", "|     20 |", "|     30 |",
                                 "2 rows in set", "Bye"}) {
      EXPECT_TRUE(Contains(run.output, expected)) << expected << " in\n" << run.output;
    }
    EXPECT_FALSE(Contains(run.output, "ERROR")) << run.output;
  }
}

// Without one: USE reads the tables again; status shows the database, the
// user, the four character sets and the server's statistics (one client
// connected, whatever threads the server runs for itself).
TEST_F(RealClients, StockClientUseAndStatus) {
  ASSERT_EQ(Client(password_, "-e 'CREATE DATABASE shop; CREATE TABLE shop.t1 (id INT PRIMARY KEY)'").exit_code, 0);
  const CommandResult run = Typed("", "use shop\nstatus\nquit\n");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  for (const std::string& expected : std::vector<std::string>{
           "MySQL [(none)]> ", "Database changed", "MySQL [shop]> ", "Current database:\tshop\n",
        "Current user:\t\troot@", "Server version:\t\t5.7.30-Trelun Trelun Professional Server\n",
        "Server characterset:\tutf8\n", "Db     characterset:\tutf8\n", "Client characterset:\tutf8mb4\n",
        "Conn.  characterset:\tutf8mb4\n", "TCP port:\t\t" + std::to_string(port_) + "\n", "Uptime:\t\t\t",
        "Threads: 1  Questions: ", "Bye"}) {
    EXPECT_TRUE(Contains(run.output, expected)) << expected << " in\n" << run.output;
  }
  EXPECT_FALSE(Contains(run.output, "ERROR")) << run.output;
}

// A quoted string alone is named by its value, as MySQL names it; any
// other item by its text, an aliased one by its alias.
TEST_F(RealClients, StringLiteralsAreNamedByTheirValue) {
  const CommandResult run =
      Client(password_, "--default-character-set=utf8mb4 -e \"SELECT 'abc', '中文', 'it''s', '', 'x' AS y, 1 + 1\"");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output, "abc\t中文\tit's\t\ty\t1 + 1\nabc\t中文\tit's\t\tx\t2\n");
}

// The stock client reads a JSON column's values as MySQL 5.7 shows them
// (members ordered, the first of two equal names kept, compact text) and
// reports a text that is no JSON with MySQL's error.
TEST_F(RealClients, StockClientReadsJsonColumnsInNormalForm) {
  std::ofstream(home_ + "json.sql", std::ios::trunc)
      << "CREATE DATABASE docs;\nCREATE TABLE docs.j (id INT PRIMARY KEY, d JSON);\n"
         "INSERT INTO docs.j VALUES (1, '{\"b\":1,\"a\":[2,3]}'), (2, '{\"a\":1,\"a\":2}'), (3, NULL);\n"
         "SELECT id, d FROM docs.j ORDER BY id;\n";
  const CommandResult run = Client(password_, "< " + home_ + "json.sql");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output, "id\td\n1\t{\"a\": [2, 3], \"b\": 1}\n2\t{\"a\": 1}\n3\tNULL\n");
  std::ofstream(home_ + "bad.sql", std::ios::trunc) << "INSERT INTO docs.j VALUES (4, '[1,]');\n";
  const CommandResult refused = Client(password_, "< " + home_ + "bad.sql");
  EXPECT_NE(refused.exit_code, 0);
  EXPECT_TRUE(Contains(refused.output, "ERROR 3140 (22032) at line 1: ")) << refused.output;
  EXPECT_TRUE(Contains(refused.output, "Invalid JSON text: ")) << refused.output;
}

// A new instance's sessions start in the configured mode, and that mode is
// the one applied: strict, a value too long for its column is refused.
TEST_F(RealClients, SqlModeReportedIsTheOneApplied) {
  const CommandResult mode = Client(password_, "-e 'SELECT @@sql_mode, @@SESSION.sql_mode = @@GLOBAL.sql_mode'");
  EXPECT_EQ(mode.exit_code, 0) << mode.output;
  EXPECT_EQ(mode.output, "@@sql_mode\t@@SESSION.sql_mode = @@GLOBAL.sql_mode\n"
                         "STRICT_ALL_TABLES,NO_AUTO_CREATE_USER,NO_ZERO_DATE,NO_ZERO_IN_DATE\t1\n");
  const CommandResult refused = Client(password_, "-e 'CREATE DATABASE strictness; "
                                                  "CREATE TABLE strictness.t (id INT PRIMARY KEY, v VARCHAR(2)); "
                                                  "INSERT INTO strictness.t VALUES (1, \"abc\")'");
  EXPECT_NE(refused.exit_code, 0) << refused.output;
  EXPECT_TRUE(Contains(refused.output, "ERROR 1406")) << refused.output;
  const CommandResult rows = Client(password_, "-e 'SELECT COUNT(*) FROM strictness.t'");
  EXPECT_EQ(rows.output, "COUNT(*)\n0\n");
}

const std::string kColumnTypesClient = std::string(TRELUN_REAL_CLIENTS_DIR) + "/column_types_client";

// What a table's columns are, for an empty result as much as for rows
// (a first row's NULL says nothing of its column): only the key is NOT NULL.
const char* const kTableColumns =
    "query SELECT * FROM kinds\n"
    "column i INT NOT NULL binary\n"
    "column b BIGINT binary\n"
    "column d DECIMAL binary\n"
    "column f DOUBLE binary\n"
    "column v VARCHAR\n"
    "column c CHAR\n"
    "column dt DATE binary\n"
    "column ts DATETIME binary\n"
    "column tm TIME binary\n"
    "column tx VARCHAR\n";

TEST_F(RealClients, CClientReadsEveryMainColumnType) {
  const CommandResult run = Program(kColumnTypesClient);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output, std::string("charset utf8mb4\n") + kTableColumns +
                            "rows 0\n"
                            "query SELECT 7 AS i, 12345678901234 AS b, CAST(-3.25 AS DECIMAL(10,2)) AS d, 1.5e0 AS f, "
                            "'中文字符' AS v, '' AS e, NULL AS n, DATE '2024-02-29' AS dt, "
                            "TIMESTAMP '2024-02-29 23:59:58' AS ts, TIME '12:34:56' AS tm\n"
                            "column i INT NOT NULL binary\n"
                            "column b BIGINT NOT NULL binary\n"
                            "column d DECIMAL NOT NULL binary\n"
                            "column f DOUBLE NOT NULL binary\n"
                            "column v VARCHAR NOT NULL\n"
                            "column e VARCHAR NOT NULL\n"
                            "column n NULL binary\n"
                            "column dt DATE NOT NULL binary\n"
                            "column ts DATETIME NOT NULL binary\n"
                            "column tm TIME NOT NULL binary\n"
                            "rows 1\n"
                            "row [7]1 [12345678901234]14 [-3.25]5 [1.5]3 [中文字符]12 []0 NULL [2024-02-29]10 "
                            "[2024-02-29 23:59:58]19 [12:34:56]8\n"
                            "closed\n");
}

// Rows written with INSERT and read back.
TEST_F(RealClients, CClientWritesAndReadsRowsOfEveryType) {
  const CommandResult run = Program(kColumnTypesClient, " rows");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  const std::string rows = run.output.substr(run.output.find("query SELECT * FROM kinds ORDER BY i"));
  EXPECT_EQ(rows, std::string(kTableColumns).replace(0, 25, "query SELECT * FROM kinds ORDER BY i") +
                      "rows 3\n"
                      "row [1]1 [9223372036854775807]19 [12345678.99]11 [-0.5]4 [中文字符]12 [ab]2 [2024-02-29]10 "
                      "[2024-02-29 23:59:58]19 [-838:59:59]10 [长文本 text]14\n"
                      "row [2]1 NULL NULL NULL []0 []0 NULL NULL NULL []0\n"
                      "row [3]1 [-1]2 [-0.01]5 [1e300]5 NULL NULL [1000-01-01]10 [9999-12-31 23:59:59]19 "
                      "[00:00:00]8 NULL\n"
                      "query SELECT i FROM kinds WHERE v = ''\ncolumn i INT NOT NULL binary\nrows 1\n"
                      "row [2]1\n"
                      "query SELECT i FROM kinds WHERE v IS NULL\ncolumn i INT NOT NULL binary\nrows 1\n"
                      "row [3]1\n"
                      "closed\n");
}

const std::string kPyMySqlSession = "/usr/bin/python3 " + std::string(TRELUN_REAL_CLIENTS_SOURCE_DIR) +
                                    "/pymysql_session.py";

TEST_F(RealClients, PyMySqlSessionKeepsAutocommitOffAndTextApart) {
  const CommandResult run = Program(kPyMySqlSession);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_FALSE(Contains(run.output, "FAILED")) << run.output;
  EXPECT_TRUE(Contains(run.output, "ok commit and rollback of a read-only transaction\nclosed\n")) << run.output;
}

// The same with rows.
TEST_F(RealClients, PyMySqlSessionCommitsAndRollsBackRows) {
  const CommandResult run = Program(kPyMySqlSession, " rows");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_FALSE(Contains(run.output, "FAILED")) << run.output;
  EXPECT_TRUE(Contains(run.output, "ok NULL is not ''\nclosed\n")) << run.output;
}

// One record of a client test file: its head ("statement ok", "query",
// "query mariadb", "error N"), its statement and the rows it must print.
struct ClientRecord {
  std::string head;
  std::string sql;
  std::string rows;
};

std::vector<ClientRecord> ReadClientFile(const std::string& path) {
  std::ifstream file(path);
  std::vector<ClientRecord> records;
  ClientRecord record;
  bool in_rows = false;
  const auto close = [&] {
    if (!record.head.empty()) records.push_back(record);
    record = ClientRecord{};
    in_rows = false;
  };
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line[0] == '#') continue;
    if (line.empty()) {
      close();
    } else if (record.head.empty()) {
      record.head = line;
    } else if (record.sql.empty()) {
      record.sql = line;
    } else if (line == "----") {
      in_rows = true;
    } else if (in_rows) {
      record.rows += line + "\n";
    }
  }
  close();
  return records;
}

// The stock client runs the file of CASE, CAST, GROUP_CONCAT and row
// constructor statements (special_calls.test, also run against a MariaDB
// peer by scripts/check_client_file) in batch mode, one connection per
// record, and prints what MySQL 5.7 prints.
TEST_F(RealClients, StockClientRunsTheSpecialCallsFile) {
  const std::vector<ClientRecord> records =
      ReadClientFile(std::string(TRELUN_REAL_CLIENTS_SOURCE_DIR) + "/special_calls.test");
  ASSERT_GE(records.size(), 40U);
  ASSERT_EQ(Client(password_, "-e 'CREATE DATABASE slt'").exit_code, 0);
  const std::string input = home_ + "record.sql";
  for (const ClientRecord& record : records) {
    std::ofstream(input, std::ios::trunc) << record.sql << "\n";
    const CommandResult run =
        Client(password_, "--default-character-set=utf8mb4 -Dslt --batch --skip-column-names < " + input);
    if (record.head.rfind("error ", 0) == 0) {
      EXPECT_NE(run.exit_code, 0) << record.sql;
      EXPECT_TRUE(Contains(run.output, "ERROR " + record.head.substr(6) + " ")) << record.sql << "\n" << run.output;
      continue;
    }
    EXPECT_EQ(run.exit_code, 0) << record.sql << "\n" << run.output;
    EXPECT_EQ(run.output, record.rows) << record.sql;
  }
}

// NAME_CONST names its column by the name it is given, without quotes; the
// same call inside an expression is headed by its text.
TEST_F(RealClients, NameConstNamesItsColumn) {
  const CommandResult run =
      Client(password_, "--batch -e \"SELECT NAME_CONST('total', 14), NAME_CONST('b', TRUE), NAME_CONST('c', 1) + 1\"");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output, "total\tb\tNAME_CONST('c', 1) + 1\n14\t1\t2\n");
}

// A dump that Debian's mariadb-dump made with its default options of a
// database in a MariaDB server (mariadb_dump.sql: its sandbox comment, the
// SET lines, LOCK TABLES, DISABLE KEYS, int(11), DEFAULT 0.00, text DEFAULT
// NULL, the table options, multi-row INSERTs with \' and \", Chinese text,
// NULLs and '', zero dates and their defaults under the dump's own
// sql_mode), restored as a user restores it, gives back every table
// exactly as that server printed it (mariadb_dump_rows.txt, its output of
// SELECT * … ORDER BY the key for each table), and the counters go on.
TEST_F(RealClients, ADumpMadeByMariaDbRestoresWithTheSameRows) {
  const std::string source = TRELUN_REAL_CLIENTS_SOURCE_DIR;
  ASSERT_EQ(Client(password_, "-e 'CREATE DATABASE shop'").exit_code, 0);
  const CommandResult restore = Client(password_, "shop < " + source + "/mariadb_dump.sql");
  ASSERT_EQ(restore.exit_code, 0) << restore.output;
  EXPECT_EQ(restore.output, "") << "the restore printed something";
  std::ifstream expected_file(source + "/mariadb_dump_rows.txt");
  std::string line;
  std::string table;
  std::string expected;
  const auto compare = [&] {
    if (table.empty()) return;
    const CommandResult rows = Client(
        password_, "--default-character-set=utf8mb4 shop -e 'SELECT * FROM " + table + " ORDER BY 1'");
    EXPECT_EQ(rows.exit_code, 0) << rows.output;
    EXPECT_EQ(rows.output, expected) << "table " << table;
  };
  int tables = 0;
  while (std::getline(expected_file, line)) {
    if (line.rfind("== ", 0) == 0) {
      compare();
      table = line.substr(3);
      expected.clear();
      ++tables;
    } else {
      expected += line + "\n";
    }
  }
  compare();
  EXPECT_EQ(tables, 4);
  const CommandResult next = Client(password_, "--batch shop -e \"INSERT INTO orders (customer_id, placed) VALUES "
                                               "(1, '2024-07-07'); SELECT LAST_INSERT_ID()\"");
  EXPECT_EQ(next.output, "LAST_INSERT_ID()\n7\n");
}

}  // namespace
}  // namespace trelun::e2e
