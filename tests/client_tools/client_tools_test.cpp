// The stock backup and admin tools against both services of a new
// instance, run as a user runs them: mariadb-dump in its common forms with
// the dump loaded back by the mariadb client, --tab with mariadb-import,
// and mariadb-admin's commands. A round trip gives back every table with
// the same rows and the same SHOW CREATE TABLE, and no statement the tools
// send fails in the server's log.
#include <gtest/gtest.h>
#include <mysql.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/service_host/service_instance.h"

namespace trelun::e2e {
namespace {

// A shop with a cached table of every common type (quotes, backslashes,
// binary bytes, non-ASCII text, NULLs and empty values; primary, unique,
// secondary and prefix keys; AUTO_INCREMENT), one with JSON and ENUM
// columns, a memory table with hash and B-tree keys, and a view.
constexpr const char* kShop = R"sql(
CREATE DATABASE shop;
USE shop;
CREATE TABLE customers (
  id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  email VARCHAR(80) NOT NULL,
  name VARCHAR(60) NOT NULL,
  city VARCHAR(40) DEFAULT NULL,
  code CHAR(6),
  big BIGINT,
  balance DECIMAL(12,2) NOT NULL DEFAULT 0.00,
  ratio DOUBLE,
  born DATE,
  joined DATETIME,
  seen TIMESTAMP NULL DEFAULT NULL,
  note TEXT,
  photo BLOB,
  UNIQUE KEY u_email (email),
  KEY k_city (city),
  KEY k_name_prefix (name(10))
);
INSERT INTO customers (email, name, city, code, big, balance, ratio, born, joined, seen, note, photo) VALUES
('zw@example.cn', '张伟', '北京', 'ZW0001', 9223372036854775807, 1234.50, 3.14159, '1980-02-29',
 '2024-01-31 08:15:00', '2024-01-31 08:15:00', '常客，喜欢"绿茶"', X'00010203FF'),
('ob@example.ie', 'O''Brien', 'Dublin', 'OB', -9223372036854775808, -20.00, -1e300, '1975-12-31',
 '2023-06-01 23:59:59', NULL, 'it''s a \\ backslash', X'5C27220D0A1A09'),
('empty@x', '', '', '', 0, 0.00, 0, NULL, NULL, NULL, '', ''),
('null@x', 'Nully', NULL, NULL, NULL, 99999999.99, NULL, NULL, NULL, NULL, NULL, NULL),
('zoe@x', 'Zoë "Z" Müller', 'Zürich', 'ZM', 42, 0.01, 2.5, '1999-07-04', '2038-01-19 03:14:07',
 '2038-01-19 03:14:07', 'line one\nline two\ttabbed', X'E282AC');
CREATE TABLE orders (
  id BIGINT NOT NULL AUTO_INCREMENT,
  customer_id INT NOT NULL,
  placed DATE NOT NULL,
  amount DECIMAL(10,2),
  status ENUM('new','paid','sent') DEFAULT 'new',
  info JSON,
  PRIMARY KEY (id),
  KEY k_customer (customer_id, placed)
);
INSERT INTO orders (customer_id, placed, amount, status, info) VALUES
(1, '2024-01-02', 10.50, 'paid', '{"a": 1, "b": [1, 2, "x"]}'),
(2, '2024-02-03', NULL, 'new', NULL),
(1, '2024-03-04', 0.00, 'sent', '{"quote": "it''s \\"q\\""}');
CREATE TABLE sessions (
  id INT PRIMARY KEY,
  token CHAR(16),
  hits INT,
  label VARCHAR(30),
  UNIQUE KEY u_token USING HASH (token),
  KEY h_hits (hits) USING HASH,
  KEY b_label (label)
) DATAFILE 'Mem';
INSERT INTO sessions VALUES (1, 'tok-a', 3, 'één'), (2, 'tok-b', NULL, NULL), (3, 'tok\\c', 7, 'x''y');
CREATE VIEW big_orders AS SELECT id, customer_id, amount FROM orders WHERE amount > 1;
)sql";

const std::vector<std::string> kShopTables = {"customers", "orders", "sessions"};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// 0, or the statement's MySQL error number; a result's first cell in `first`.
unsigned Execute(MYSQL* client, const std::string& statement, std::string* first = nullptr) {
  if (mysql_query(client, statement.c_str()) != 0) return mysql_errno(client);
  if (MYSQL_RES* rows = mysql_store_result(client); rows != nullptr) {
    MYSQL_ROW row = mysql_fetch_row(rows);
    if (first != nullptr && row != nullptr && row[0] != nullptr) *first = row[0];
    mysql_free_result(rows);
  }
  return 0;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class ClientTools : public ServiceInstance {
 protected:
  void SetUp() override {
    ServiceInstance::SetUp();
    if (HasFatalFailure()) return;
    // Server-side files (--tab, LOAD DATA INFILE) stay in a folder of the
    // instance's own.
    files_ = home_ + "Files/";
    ASSERT_EQ(::mkdir(files_.c_str(), 0700), 0);
    setenv("TRELUN_SECURE_FILE_PRIV", files_.c_str(), 1);
    const CommandResult started = Config("start");
    ASSERT_EQ(started.exit_code, 0) << started.output;
    const CommandResult files = Client(password_, "< " + home_ + "data-files.sql");
    ASSERT_EQ(files.exit_code, 0) << files.output;
    const CommandResult memory = Client(password_, "-e \"ALTER SYSTEM ADD DATAFILE 'rows.dbf' TABLESPACE 'Mem' 32M; "
                                                   "ALTER SYSTEM ADD TREEFILE 'tree.dbf' TABLESPACE 'MemTree' 16M; "
                                                   "ALTER SYSTEM ADD KVFILE 'hash.dbf' TABLESPACE 'MemHash' 16M\"");
    ASSERT_EQ(memory.exit_code, 0) << memory.output;
    std::ofstream(home_ + "shop.sql", std::ios::trunc) << kShop;
    const CommandResult shop = Client(password_, "--default-character-set=utf8mb4 < " + home_ + "shop.sql");
    ASSERT_EQ(shop.exit_code, 0) << shop.output;
  }
  void TearDown() override {
    (void)Config("stop");
    unsetenv("TRELUN_SECURE_FILE_PRIV");
    ServiceInstance::TearDown();
  }

  // A tool with the connection options and the arguments; its standard
  // output and error together.
  CommandResult Tool(const std::string& tool, const std::string& arguments) {
    return RunCommand(tool + " --no-defaults --default-character-set=utf8mb4 -h127.0.0.1 -P" +
                      std::to_string(port_) + " -uroot -p" + password_ + " " + arguments);
  }

  // Each table of the database with SHOW CREATE TABLE's statement and its
  // rows in key order, as the client prints them in batch mode.
  std::string Snapshot(const std::string& database, const std::vector<std::string>& tables) {
    std::string text;
    for (const std::string& table : tables) {
      const CommandResult shown = Tool("mariadb", "--batch " + database + " -e 'SHOW CREATE TABLE `" + table +
                                                      "`; SELECT * FROM `" + table + "` ORDER BY 1'");
      text += "== " + table + " (exit " + std::to_string(shown.exit_code) + ")\n" + shown.output;
    }
    return text;
  }
  std::string ShopSnapshot(const std::string& database) {
    std::vector<std::string> tables = kShopTables;
    tables.push_back("big_orders");
    return Snapshot(database, tables);
  }

  // The statements the server's log names as failed from here on.
  std::string FailedSinceMark() {
    const std::string log = FilesText(LogFolder(), "TrelunService");
    std::string failed;
    std::istringstream lines(log.substr(std::min(log_mark_, log.size())));
    for (std::string line; std::getline(lines, line);) {
      if (Contains(line, "failed") && Contains(line, "SQL:")) failed += line + "\n";
    }
    return failed;
  }
  void MarkLog() { log_mark_ = FilesText(LogFolder(), "TrelunService").size(); }

  // Dumps shop with `options` into a file and loads it into a new
  // database; "" when the tools ran without a word.
  std::string DumpAndRestore(const std::string& options, const std::string& copy) {
    const std::string dump = home_ + copy + ".sql";
    const CommandResult dumped = Tool("mariadb-dump", options + " --result-file=" + dump + " shop");
    if (dumped.exit_code != 0 || !dumped.output.empty()) return "dump: " + dumped.output;
    const CommandResult made = Tool("mariadb", "-e 'CREATE DATABASE " + copy + "'");
    if (made.exit_code != 0) return "create: " + made.output;
    const CommandResult restored = Tool("mariadb", copy + " < " + dump);
    if (restored.exit_code != 0 || !restored.output.empty()) return "restore: " + restored.output;
    return "";
  }

  // How many redo log groups the persistence service has sealed so far,
  // by its log.
  size_t SealedGroups() {
    const std::string log = FilesText(LogFolder(), "TrelunStorage");
    size_t count = 0;
    for (size_t at = log.find("is sealed"); at != std::string::npos; at = log.find("is sealed", at + 1)) ++count;
    return count;
  }
  // Waits (bounded only as a safety net) until the persistence service
  // has sealed more groups than `before`.
  bool SealedBeyond(size_t before) {
    return WaitUntil([&] { return SealedGroups() > before; });
  }

  // Drops shop and loads the dump: the same tables come back, and no
  // statement of the load fails.
  void ReloadShop(const std::string& dump, const std::string& original) {
    ASSERT_EQ(Tool("mariadb", "-e 'DROP DATABASE shop'").exit_code, 0);
    const CommandResult restored = Tool("mariadb", "< " + dump);
    ASSERT_EQ(restored.exit_code, 0) << restored.output;
    EXPECT_EQ(ShopSnapshot("shop"), original);
    EXPECT_EQ(FailedSinceMark(), "");
  }

  std::string files_;
  size_t log_mark_ = 0;
};

// Every common form of a dump, loaded into another database, gives the
// same tables, and neither the dump's nor the load's statements fail.
TEST_F(ClientTools, DumpsInTheCommonFormsRestoreTheSameTables) {
  const std::string original = ShopSnapshot("shop");
  ASSERT_TRUE(Contains(original, "KEY `k_name_prefix` (`name`(10))")) << original;
  ASSERT_TRUE(Contains(original, "USING HASH")) << original;
  const char* const forms[] = {
      "",
      "--single-transaction",
      "--single-transaction --quick --no-autocommit",
      "--complete-insert",
      "--skip-extended-insert",
      "--hex-blob",
      "--compact",
      "--insert-ignore --order-by-primary",
      "--replace",
      "--lock-all-tables",
      "--routines --triggers",
      "--skip-tz-utc --skip-comments --net-buffer-length=4096",
  };
  int n = 0;
  for (const char* form : forms) {
    SCOPED_TRACE(std::string("mariadb-dump ") + form);
    const std::string copy = "copy" + std::to_string(n++);
    MarkLog();
    ASSERT_EQ(DumpAndRestore(form, copy), "");
    EXPECT_EQ(ShopSnapshot(copy), original);
    EXPECT_EQ(FailedSinceMark(), "");
  }
}

// --no-data gives the tables and the view without rows; --databases with
// --add-drop-database makes the dropped database again by its own name.
TEST_F(ClientTools, DefinitionsOnlyAndWholeDatabaseDumps) {
  const std::string original = ShopSnapshot("shop");
  MarkLog();
  ASSERT_EQ(DumpAndRestore("--no-data", "shapes"), "");
  for (const std::string& table : kShopTables) {
    const CommandResult count = Tool("mariadb", "--batch --skip-column-names shapes -e 'SELECT COUNT(*) FROM " +
                                                    table + "; SHOW CREATE TABLE " + table + "'");
    EXPECT_EQ(count.output.substr(0, 2), "0\n") << table << ": " << count.output;
    const CommandResult shown = Tool("mariadb", "--batch --skip-column-names shop -e 'SHOW CREATE TABLE " + table + "'");
    EXPECT_TRUE(Contains(count.output, shown.output.substr(0, shown.output.find(") ")))) << table;
  }

  const std::string dump = home_ + "whole.sql";
  const CommandResult dumped =
      Tool("mariadb-dump", "--add-drop-database --single-transaction --result-file=" + dump + " --databases shop");
  ASSERT_EQ(dumped.exit_code, 0) << dumped.output;
  ASSERT_TRUE(Contains(ReadWhole(dump), "CREATE DATABASE /*!32312 IF NOT EXISTS*/ `shop`"));
  ReloadShop(dump, original);
}

// --tab: the server writes each table's rows into the server-side folder
// (@@secure_file_priv) and the tool its definition beside them; the
// definitions loaded by the client and the rows by mariadb-import, from
// the client's files (--local) or the server's, give the same tables.
TEST_F(ClientTools, TabDumpLoadsBackThroughMariaDbImport) {
  const CommandResult folder = Tool("mariadb", "--batch --skip-column-names -e 'SELECT @@secure_file_priv'");
  ASSERT_EQ(folder.output, files_ + "\n");
  const std::string original = Snapshot("shop", kShopTables);
  MarkLog();
  const CommandResult dumped = Tool("mariadb-dump", "--tab=" + files_ + " shop");
  ASSERT_EQ(dumped.exit_code, 0) << dumped.output;
  std::string rows;
  for (const std::string& table : kShopTables) rows += " " + files_ + table + ".txt";
  for (const char* form : {"--local", ""}) {
    SCOPED_TRACE(std::string("mariadb-import ") + form);
    const std::string copy = std::string("tab") + (form[0] != '\0' ? "local" : "server");
    ASSERT_EQ(Tool("mariadb", "-e 'CREATE DATABASE " + copy + "'").exit_code, 0);
    for (const std::string& table : kShopTables) {
      const CommandResult made = Tool("mariadb", copy + " < " + files_ + table + ".sql");
      ASSERT_EQ(made.exit_code, 0) << made.output;
    }
    const CommandResult imported = Tool("mariadb-import", std::string(form) + " " + copy + rows);
    EXPECT_EQ(imported.exit_code, 0) << imported.output;
    EXPECT_EQ(Snapshot(copy, kShopTables), original);
  }
  EXPECT_EQ(FailedSinceMark(), "");

  // The server writes no file that exists already, nor one outside its
  // folder (the dump tool removes its own files before it writes again).
  const std::string first = ReadWhole(files_ + "customers.txt");
  const CommandResult existing =
      Tool("mariadb", "-e \"SELECT * FROM shop.customers INTO OUTFILE '" + files_ + "customers.txt'\"");
  EXPECT_TRUE(Contains(existing.output, "ERROR 1086")) << existing.output;
  EXPECT_EQ(ReadWhole(files_ + "customers.txt"), first);
  const CommandResult outside =
      Tool("mariadb", "-e \"SELECT * FROM shop.customers INTO OUTFILE '" + home_ + "outside.txt'\"");
  EXPECT_TRUE(Contains(outside.output, "ERROR 1290")) << outside.output;
  EXPECT_FALSE(std::ifstream(home_ + "outside.txt").good());
}

// FLUSH TABLES WITH READ LOCK, as --lock-all-tables takes it: the session
// reads every table and writes none; another session's write waits until
// UNLOCK TABLES (here it gives up after its lock_wait_timeout), then goes
// in.
TEST_F(ClientTools, ReadLockOfEveryTableHoldsOtherWritersUntilUnlocked) {
  MYSQL* holder = mysql_init(nullptr);
  MYSQL* writer = mysql_init(nullptr);
  for (MYSQL* client : {holder, writer}) {
    ASSERT_NE(mysql_real_connect(client, "127.0.0.1", "root", password_.c_str(), "shop", port_, nullptr, 0), nullptr)
        << mysql_error(client);
  }
  const std::string insert = "INSERT INTO orders (customer_id, placed) VALUES (1, '2024-05-05')";
  ASSERT_EQ(Execute(holder, "FLUSH TABLES WITH READ LOCK"), 0u) << mysql_error(holder);
  std::string count;
  EXPECT_EQ(Execute(holder, "SELECT COUNT(*) FROM customers", &count), 0u) << mysql_error(holder);
  EXPECT_EQ(count, "5");
  EXPECT_EQ(Execute(holder, "SELECT COUNT(*) FROM big_orders", &count), 0u) << mysql_error(holder);
  EXPECT_EQ(count, "1");
  EXPECT_EQ(Execute(holder, insert), 1099u);
  ASSERT_EQ(Execute(writer, "SET lock_wait_timeout = 1"), 0u) << mysql_error(writer);
  EXPECT_EQ(Execute(writer, insert), 1205u) << mysql_error(writer);
  ASSERT_EQ(Execute(holder, "UNLOCK TABLES"), 0u) << mysql_error(holder);
  EXPECT_EQ(Execute(writer, insert), 0u) << mysql_error(writer);
  EXPECT_EQ(Execute(holder, "SELECT COUNT(*) FROM orders", &count), 0u) << mysql_error(holder);
  EXPECT_EQ(count, "4");
  mysql_close(writer);
  mysql_close(holder);
}

// mariadb-admin's commands answer as on MySQL, with nothing failed in the
// server's log.
TEST_F(ClientTools, AdminCommandsAnswerAsOnMySql) {
  struct Case {
    const char* command;
    const char* expected;  // a part of the answer
  } cases[] = {
      {"ping", "mysqld is alive"},
      {"status", "Uptime: "},
      {"version", "Server version\t\t5.7.30-Trelun"},
      {"processlist", "| Id "},
      {"variables", "| optimizer_switch "},
      {"variables", "| secure_file_priv "},
      {"extended-status", "| Bytes_received "},
      {"create depot", ""},
      {"-f drop depot", "Database \"depot\" dropped"},
      {"flush-tables", ""},
      {"flush-status", ""},
      {"flush-privileges", ""},
      {"flush-hosts", ""},
      {"reload", ""},
      {"flush-logs", ""},
  };
  MarkLog();
  for (const Case& c : cases) {
    const CommandResult run = Tool("mariadb-admin", c.command);
    EXPECT_EQ(run.exit_code, 0) << c.command << ": " << run.output;
    EXPECT_TRUE(Contains(run.output, c.expected)) << c.command << ": " << run.output;
  }
  EXPECT_EQ(FailedSinceMark(), "");
}


// --all-databases runs to its end: the mysql database's query logs are
// there for it (as their definitions only), USE mysql selects that
// database, and no statement it sends fails. The server's own databases
// (its built-in views under the names Trelun, MYSQL and Sys) cannot be
// loaded back as tables; the user databases of the dump can.
TEST_F(ClientTools, WholeServerDumpRunsThroughAndItsUserDatabasesLoadBack) {
  const std::string original = ShopSnapshot("shop");
  MarkLog();
  const std::string dump = home_ + "all.sql";
  const CommandResult dumped = Tool("mariadb-dump", "--all-databases --result-file=" + dump);
  ASSERT_EQ(dumped.exit_code, 0) << dumped.output;
  EXPECT_EQ(dumped.output, "");
  EXPECT_EQ(FailedSinceMark(), "");
  const std::string text = ReadWhole(dump);
  EXPECT_TRUE(Contains(text, "CREATE TABLE IF NOT EXISTS `GENERAL_LOG`")) << text.substr(0, 4000);
  EXPECT_TRUE(Contains(text, "CREATE TABLE IF NOT EXISTS `SLOW_LOG`"));
  EXPECT_TRUE(Contains(text, "INSERT INTO `customers`"));

  const std::string users = home_ + "user-databases.sql";
  const CommandResult own = Tool("mariadb-dump", "--all-databases --ignore-database=TRELUN --ignore-database=MYSQL "
                                                 "--ignore-database=Sys --result-file=" + users);
  ASSERT_EQ(own.exit_code, 0) << own.output;
  ReloadShop(users, original);
}

// The log switch: mariadb-admin flush-logs (COM_REFRESH), the dump's
// --flush-logs and the statement FLUSH LOGS each have the persistence
// service seal the open redo log group.
TEST_F(ClientTools, FlushLogsSealsTheOpenRedoLogGroup) {
  MarkLog();
  struct Switch {
    const char* tool;
    const char* arguments;
  } switches[] = {
      {"mariadb-admin", "flush-logs"},
      {"mariadb-dump", "--flush-logs --result-file=/dev/null shop"},
      {"mariadb", "-e 'FLUSH LOGS'"},
      {"mariadb", "-e 'FLUSH LOCAL BINARY LOGS'"},
  };
  int n = 0;
  for (const Switch& s : switches) {
    SCOPED_TRACE(std::string(s.tool) + " " + s.arguments);
    // A change first, so that an open group holds something to seal.
    ASSERT_EQ(Tool("mariadb", "-e 'INSERT INTO shop.orders (customer_id, placed) VALUES (" + std::to_string(++n) +
                                  ", CURDATE())'").exit_code,
              0);
    const size_t before = SealedGroups();
    const CommandResult run = Tool(s.tool, s.arguments);
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(SealedBeyond(before));
  }
  EXPECT_EQ(FailedSinceMark(), "");
  // STATUS and a log switch in one statement are refused, not half done.
  const CommandResult both = Tool("mariadb", "-e 'FLUSH LOGS, STATUS'");
  EXPECT_TRUE(Contains(both.output, "ERROR 1235")) << both.output;
}

// The lines of a text, sorted: SHOW GRANTS lists an account's grants of
// one level in the order they were made, which a reload may change.
std::string SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  std::string sorted;
  for (const std::string& line : lines) sorted += line + "\n";
  return sorted;
}

// --system=users writes each account's CREATE USER (its password as the
// stored hash, never in the clear) and GRANT statements; loaded back after
// the accounts were dropped, they log in with their passwords again and
// hold the same rights.
TEST_F(ClientTools, UsersDumpMakesTheAccountsAgain) {
  const char* const accounts =
      "CREATE USER ann IDENTIFIED BY 'ann-secret'; GRANT SELECT, INSERT ON shop.* TO ann; "
      "GRANT UPDATE ON shop.orders TO ann; "
      "CREATE USER 'bo'@'localhost' IDENTIFIED BY 'bo-secret' WITH MAX_USER_CONNECTIONS 2 ACCOUNT LOCK; "
      "CREATE USER cy";
  ASSERT_EQ(Tool("mariadb", std::string("-e \"") + accounts + "\"").exit_code, 0);
  const std::string shown_before = SortedLines(
      Tool("mariadb", "--batch -e \"SHOW CREATE USER ann; SHOW GRANTS FOR ann; SHOW CREATE USER 'bo'@'localhost'; "
                      "SHOW GRANTS FOR 'bo'@'localhost'; SHOW CREATE USER cy; SHOW GRANTS FOR cy\"")
          .output);
  ASSERT_TRUE(Contains(shown_before, "CREATE USER 'ann'@'%' IDENTIFIED WITH 'mysql_native_password' AS '*"))
      << shown_before;
  MarkLog();
  const std::string dump = home_ + "users.sql";
  const CommandResult dumped = Tool("mariadb-dump", "--system=users --insert-ignore --result-file=" + dump);
  ASSERT_EQ(dumped.exit_code, 0) << dumped.output;
  const std::string text = ReadWhole(dump);
  EXPECT_TRUE(Contains(text, "CREATE USER IF NOT EXISTS 'ann'@'%' IDENTIFIED WITH 'mysql_native_password' AS '*"))
      << text;
  EXPECT_FALSE(Contains(text, "secret"));
  ASSERT_EQ(Tool("mariadb", "-e \"DROP USER ann, 'bo'@'localhost', cy\"").exit_code, 0);
  const CommandResult restored = Tool("mariadb", "< " + dump);
  ASSERT_EQ(restored.exit_code, 0) << restored.output;
  EXPECT_EQ(FailedSinceMark(), "");
  EXPECT_EQ(SortedLines(Tool("mariadb", "--batch -e \"SHOW CREATE USER ann; SHOW GRANTS FOR ann; "
                                        "SHOW CREATE USER 'bo'@'localhost'; SHOW GRANTS FOR 'bo'@'localhost'; "
                                        "SHOW CREATE USER cy; SHOW GRANTS FOR cy\"")
                            .output),
            shown_before);
  const CommandResult login = RunCommand("mariadb --no-defaults -h127.0.0.1 -P" + std::to_string(port_) +
                                         " -uann -pann-secret --batch --skip-column-names -e 'SELECT COUNT(*) FROM "
                                         "shop.customers'");
  EXPECT_EQ(login.exit_code, 0) << login.output;
  EXPECT_EQ(login.output, "5\n");
}

// mariadb-check checks, analyzes and optimizes every table of every
// database through CHECK, ANALYZE and OPTIMIZE TABLE; mariadb-show lists
// the databases, a database's tables and a table's columns and keys.
TEST_F(ClientTools, CheckAndShowToolsAnswerForEveryTable) {
  MarkLog();
  for (const char* form : {"--all-databases", "--analyze --all-databases", "--optimize --all-databases",
                           "--check shop customers orders"}) {
    SCOPED_TRACE(std::string("mariadb-check ") + form);
    const CommandResult run = Tool("mariadb-check", form);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    for (const char* table : {"shop.customers", "shop.orders"}) {
      EXPECT_TRUE(Contains(run.output, table)) << run.output;
    }
    EXPECT_FALSE(Contains(run.output, "error")) << run.output;
  }
  const CommandResult databases = Tool("mariadb-show", "");
  EXPECT_EQ(databases.exit_code, 0) << databases.output;
  EXPECT_TRUE(Contains(databases.output, "| shop ")) << databases.output;
  const CommandResult tables = Tool("mariadb-show", "--count shop");
  EXPECT_EQ(tables.exit_code, 0) << tables.output;
  EXPECT_TRUE(Contains(tables.output, "| customers ")) << tables.output;
  const CommandResult columns = Tool("mariadb-show", "--keys shop customers");
  EXPECT_EQ(columns.exit_code, 0) << columns.output;
  for (const char* part : {"| email ", "| u_email ", "| k_name_prefix "}) {
    EXPECT_TRUE(Contains(columns.output, part)) << part << "\n" << columns.output;
  }
  EXPECT_EQ(FailedSinceMark(), "");
}

// mariadb-slap's generated load (its own schema, concurrent clients,
// queries sent with their terminating NUL) runs and leaves nothing behind.
TEST_F(ClientTools, SlapRunsItsGeneratedLoad) {
  MarkLog();
  // The tool takes no character set option.
  const CommandResult run = RunCommand("mariadb-slap --no-defaults -h127.0.0.1 -P" + std::to_string(port_) +
                                       " -uroot -p" + password_ +
                                       " --auto-generate-sql --concurrency=4 --iterations=2 --number-of-queries=200");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "Number of clients running queries: 4")) << run.output;
  EXPECT_FALSE(Contains(run.output, "Cannot run query")) << run.output;
  EXPECT_EQ(FailedSinceMark(), "");
  const CommandResult left = Tool("mariadb", "--batch --skip-column-names -e 'SHOW DATABASES'");
  EXPECT_FALSE(Contains(left.output, "mysqlslap")) << left.output;
}

}  // namespace
}  // namespace trelun::e2e
