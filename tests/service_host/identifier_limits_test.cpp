// Names at and past the lengths MySQL takes, as a client sends them: a key
// named by CONSTRAINT before UNIQUE takes up to 64 characters and is found
// again after a restart and a kill of both services; an index hint naming
// more than 64 names no key (1176), CONSTRAINT and column names past 64
// answer 1059 "Identifier name '…' is too long", column names past what a
// column's record holds 1059 naming the column; a table name takes 64
// characters in every statement and one of 65 answers 1059 wherever a
// table is named, and so do database names; a table of 64 in a database
// of 64 serves the maintenance statements, ALTER, RENAME, the key views and
// SHOW TABLES, whose heading names the database whole. Answers as MariaDB
// 10.11 gives them; every refusal leaves the tables as they were.
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>
#include <vector>

#include "platform/tests/support/service_processes.h"
#include "tests/service_host/client_statements.h"
#include "tests/service_host/joined_rows.h"

namespace trelun::e2e {
namespace {

class IdentifierLimits : public ClientStatements {
 protected:
  // Every test of the suite stops, kills or restarts the services: each
  // gets an instance of its own, and they run side by side.
  bool SharesInstance() const override { return false; }
  // The keys of every table of shop as "table:key", and the tables.
  std::string Keys() {
    const ClientReply keys = Run("SELECT CONCAT(table_name, ':', index_name) FROM information_schema.statistics "
                                 "WHERE table_schema = 'shop' ORDER BY table_name, index_name");
    const ClientReply tables =
        Run("SELECT table_name FROM information_schema.tables WHERE table_schema = 'shop' ORDER BY 1");
    EXPECT_EQ(keys.error, 0u) << keys.message;
    EXPECT_EQ(tables.error, 0u) << tables.message;
    return JoinedRows(keys) + " | " + JoinedRows(tables);
  }
};

TEST_F(IdentifierLimits, ConstraintNamesKeysUpToSixtyFourCharactersAndLongerNamesAreRefused) {
  const std::string na = std::string(63, 'a') + "z";
  const std::string nc = std::string(63, 'c') + "z";
  ASSERT_NO_FATAL_FAILURE(Ok("CREATE TABLE t (id INT, a INT, b INT, c INT, CONSTRAINT " + na +
                             " UNIQUE (a), CONSTRAINT kb UNIQUE KEY (b), CONSTRAINT pk PRIMARY KEY (id))"));
  ASSERT_NO_FATAL_FAILURE(Ok("INSERT INTO t VALUES (1, 1, 1, 1), (2, 2, 2, 2), (3, 3, 3, 3)"));
  ASSERT_NO_FATAL_FAILURE(Ok("ALTER TABLE t ADD CONSTRAINT `" + nc + "` UNIQUE (c)"));
  const std::string keys = "t:" + na + ";t:" + nc + ";t:kb;t:PRIMARY | t";
  auto expect_keys = [&] {
    EXPECT_EQ(Keys(), keys);
    EXPECT_EQ(One("SELECT COUNT(*) FROM t FORCE INDEX (" + na + ") WHERE a >= 2"), "2");
    EXPECT_EQ(One("SELECT COUNT(*) FROM t USE INDEX (`" + nc + "`) WHERE c >= 2"), "2");
    EXPECT_NE(CreateText().find("UNIQUE KEY `" + na + "` (`a`)"), std::string::npos) << CreateText();
  };
  expect_keys();

  const std::string n65 = std::string(64, 'x') + "y";
  const std::string c33 = std::string(32, 'c') + "d";
  const std::string too_long = "Identifier name '" + n65 + "' is too long";
  const std::string no_key = "Key '" + n65 + "' doesn't exist in table 't'";
  const std::vector<Refusal> refusals = {
      // A hint naming more than any key can be named: no such key.
      {"SELECT * FROM t USE INDEX (" + n65 + ")", 1176, no_key},
      {"SELECT * FROM t AS q FORCE INDEX (`" + n65 + "`)", 1176, n65},
      {"SELECT * FROM t IGNORE INDEX (kb, " + n65 + ")", 1176, no_key},
      {"UPDATE t USE INDEX (" + n65 + ") SET a = a", 1176, no_key},
      {"SELECT * FROM nosuch USE INDEX (" + n65 + ")", 1146, "nosuch"},
      // CONSTRAINT names past 64.
      {"CREATE TABLE t2 (a INT, CONSTRAINT " + n65 + " UNIQUE (a))", 1059, too_long},
      {"CREATE TABLE t2 (a INT, CONSTRAINT `" + n65 + "` PRIMARY KEY (a))", 1059, too_long},
      {"ALTER TABLE t ADD CONSTRAINT " + n65 + " UNIQUE (b)", 1059, too_long},
      {"CREATE TABLE t2 (a INT, CONSTRAINT kx UNIQUE (a), UNIQUE kx (a))", 1061, ""},
      // A CHECK's record keeps 63 bytes of its name: a longer one is refused, never cut.
      {"CREATE TABLE t2 (a INT, CONSTRAINT " + nc + " CHECK (a > 0))", 1059, nc},
      {"ALTER TABLE t ADD CONSTRAINT " + nc + " CHECK (a > 0)", 1059, nc},
      // Column names: past 64 as MySQL, past the 32 bytes a column's record holds named whole.
      {"CREATE TABLE t2 (" + n65 + " INT)", 1059, too_long},
      {"ALTER TABLE t ADD " + n65 + " INT", 1059, too_long},
      {"ALTER TABLE t ADD COLUMN `" + n65 + "` INT", 1059, too_long},
      {"CREATE TABLE t2 (" + c33 + " INT)", 1059, c33},
      {"ALTER TABLE t ADD " + c33 + " INT", 1059, c33},
      {"ALTER TABLE t CHANGE a " + c33 + " INT", 1059, c33},
  };
  ExpectRefusals(refusals, [&] { return Keys(); });

  ASSERT_NO_FATAL_FAILURE(RestartCleanly());
  ASSERT_EQ(Run("USE shop").error, 0u);
  expect_keys();
  mysql_close(client_);
  client_ = nullptr;
  platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
  ASSERT_NO_FATAL_FAILURE(StartAndReconnect());
  ASSERT_EQ(Run("USE shop").error, 0u);
  expect_keys();
  // A key named by its constraint is dropped by that name.
  ASSERT_NO_FATAL_FAILURE(Ok("ALTER TABLE t DROP INDEX " + na));
  EXPECT_EQ(Keys(), "t:" + nc + ";t:kb;t:PRIMARY | t");
}

// A table or view name of 64 characters, plain or back-quoted, serves
// every statement and outlives a restart; a name of 65 is refused wherever a
// table is named, 1059 naming it, and nothing changes.
TEST_F(IdentifierLimits, TableNamesTakeSixtyFourCharacters) {
  const std::string t64 = std::string(63, 't') + "1";
  const std::string u64 = std::string(63, 'u') + "2";
  const std::string v64 = std::string(63, 'v') + "3";
  const std::string w64 = std::string(63, 'w') + "4";
  ASSERT_NO_FATAL_FAILURE(Ok("CREATE TABLE " + t64 + " (id INT PRIMARY KEY, v INT)"));
  ASSERT_NO_FATAL_FAILURE(Ok("INSERT INTO `" + t64 + "` VALUES (1, 10), (2, 20), (3, 30)"));
  ASSERT_NO_FATAL_FAILURE(Ok("UPDATE " + t64 + " SET v = v + 1 WHERE id = 1"));
  ASSERT_NO_FATAL_FAILURE(Ok("DELETE FROM " + t64 + " WHERE id = 3"));
  ASSERT_NO_FATAL_FAILURE(Ok("ALTER TABLE " + t64 + " ADD COLUMN w INT"));
  ASSERT_NO_FATAL_FAILURE(Ok("CREATE TABLE " + u64 + " LIKE " + t64));
  ASSERT_NO_FATAL_FAILURE(Ok("INSERT INTO " + u64 + " SELECT * FROM " + t64));
  ASSERT_NO_FATAL_FAILURE(Ok("CREATE INDEX kv ON " + t64 + " (v)"));
  ASSERT_NO_FATAL_FAILURE(Ok("DROP INDEX kv ON " + t64));
  ASSERT_NO_FATAL_FAILURE(Ok("RENAME TABLE " + u64 + " TO " + v64));
  ASSERT_NO_FATAL_FAILURE(Ok("ALTER TABLE `" + v64 + "` RENAME TO " + u64));
  ASSERT_NO_FATAL_FAILURE(Ok("CREATE VIEW " + w64 + " AS SELECT id FROM " + t64));
  auto expect_tables = [&] {
    EXPECT_EQ(One("SELECT GROUP_CONCAT(v ORDER BY id) FROM " + t64), "11,20");
    EXPECT_EQ(One("SELECT SUM(" + t64 + ".v) FROM shop." + t64), "31");
    EXPECT_EQ(One("SELECT COUNT(*) FROM " + t64 + " a JOIN `" + u64 + "` b ON a.id = b.id"), "2");
    EXPECT_EQ(One("SELECT GROUP_CONCAT(id ORDER BY id) FROM shop." + w64), "1,2");
    EXPECT_EQ(JoinedRows(Run("SELECT table_name, table_type FROM information_schema.tables "
                             "WHERE table_schema = 'shop' ORDER BY 1")),
              t64 + ",BASE TABLE;" + u64 + ",BASE TABLE;" + w64 + ",VIEW");
    EXPECT_EQ(JoinedRows(Run("SHOW TABLES")), t64 + ";" + u64 + ";" + w64);
    EXPECT_NE(CreateText(t64).find("CREATE TABLE `" + t64 + "`"), std::string::npos) << CreateText(t64);
  };
  expect_tables();

  const std::string n65 = std::string(64, 'n') + "5";
  const std::string too_long = "Identifier name '" + n65 + "' is too long";
  const std::vector<Refusal> refusals = {
      {"CREATE TABLE " + n65 + " (a INT)", 1059, too_long},
      {"CREATE TABLE `" + n65 + "` (a INT)", 1059, too_long},
      {"CREATE TABLE shop." + n65 + " (a INT)", 1059, too_long},
      {"SELECT * FROM " + n65, 1059, too_long},
      {"SELECT * FROM shop.`" + n65 + "`", 1059, too_long},
      {"SELECT * FROM " + t64 + " JOIN " + n65 + " ON 1", 1059, too_long},
      {"INSERT INTO " + n65 + " VALUES (1)", 1059, too_long},
      {"UPDATE " + n65 + " SET a = 1", 1059, too_long},
      {"DELETE FROM " + n65, 1059, too_long},
      {"DROP TABLE " + n65, 1059, too_long},
      {"DROP TABLE IF EXISTS " + t64 + ", " + n65, 1059, too_long},
  };
  ExpectRefusals(refusals, [&] { return JoinedRows(Run("SELECT id, v FROM " + t64 + " ORDER BY id")); });

  ASSERT_NO_FATAL_FAILURE(RestartCleanly());
  expect_tables();
  ASSERT_NO_FATAL_FAILURE(Ok("DROP VIEW " + w64));
  ASSERT_NO_FATAL_FAILURE(Ok("DROP TABLE " + t64 + ", `" + u64 + "`"));
  EXPECT_EQ(JoinedRows(Run("SHOW TABLES")), "");
}

// A database name of 64 characters serves CREATE, USE (the statement and
// the command), qualified names, the views, SHOW DATABASES, ALTER and DROP
// DATABASE, and outlives a restart and a kill of both services; one of 65
// is refused 1059 naming it wherever a database is named, and nothing
// changes.
TEST_F(IdentifierLimits, DatabaseNamesTakeSixtyFourCharacters) {
  const std::string d64 = std::string(63, 'd') + "1";
  const std::string e64 = std::string(63, 'e') + "2";
  ASSERT_NO_FATAL_FAILURE(Ok("CREATE DATABASE " + d64));
  ASSERT_NO_FATAL_FAILURE(Ok("CREATE DATABASE IF NOT EXISTS `" + d64 + "`"));
  ASSERT_NO_FATAL_FAILURE(Ok("CREATE SCHEMA `" + e64 + "` CHARACTER SET utf8mb4"));
  ASSERT_NO_FATAL_FAILURE(Ok("CREATE TABLE " + d64 + ".t (id INT PRIMARY KEY, v INT)"));
  ASSERT_NO_FATAL_FAILURE(Ok("INSERT INTO " + d64 + ".t VALUES (1, 10), (2, 20)"));
  ASSERT_NO_FATAL_FAILURE(Ok("USE " + d64));
  ASSERT_NO_FATAL_FAILURE(Ok("CREATE TABLE u (id INT)"));
  ASSERT_NO_FATAL_FAILURE(Ok("INSERT INTO u SELECT id FROM t"));
  ASSERT_NO_FATAL_FAILURE(Ok("CREATE VIEW w AS SELECT id, v FROM t"));
  ASSERT_NO_FATAL_FAILURE(Ok("USE shop"));
  ASSERT_NO_FATAL_FAILURE(Ok("UPDATE `" + d64 + "`.t SET v = v + 1 WHERE id = 1"));
  ASSERT_NO_FATAL_FAILURE(Ok("ALTER DATABASE " + d64 + " CHARACTER SET latin1"));
  ASSERT_NO_FATAL_FAILURE(Ok("RENAME TABLE " + d64 + ".u TO " + e64 + ".u"));
  auto expect_databases = [&] {
    EXPECT_EQ(One("SELECT GROUP_CONCAT(v ORDER BY id) FROM " + d64 + ".t"), "11,20");
    EXPECT_EQ(One("SELECT COUNT(*) FROM " + d64 + ".w a JOIN `" + e64 + "`.u b ON a.id = b.id"), "2");
    EXPECT_EQ(JoinedRows(Run("SELECT schema_name, default_character_set_name FROM information_schema.schemata "
                             "WHERE schema_name LIKE 'ddd%' OR schema_name LIKE 'eee%' ORDER BY 1")),
              d64 + ",latin1;" + e64 + ",utf8mb4");
    EXPECT_EQ(JoinedRows(Run("SELECT table_schema, table_name FROM information_schema.tables "
                             "WHERE table_schema IN ('" + d64 + "', '" + e64 + "') ORDER BY 1, 2")),
              d64 + ",t;" + d64 + ",w;" + e64 + ",u");
    EXPECT_EQ(JoinedRows(Run("SHOW DATABASES LIKE 'ddd%'")), d64);
    EXPECT_EQ(JoinedRows(Run("SHOW TABLES FROM " + d64)), "t;w");
    // The command that selects a database, and the statement.
    ASSERT_EQ(mysql_select_db(client_, d64.c_str()), 0) << mysql_error(client_);
    EXPECT_EQ(One("SELECT DATABASE()"), d64);
    EXPECT_EQ(One("SELECT COUNT(*) FROM t"), "2");
    ASSERT_NO_FATAL_FAILURE(Ok("USE `" + e64 + "`"));
    EXPECT_EQ(One("SELECT DATABASE()"), e64);
    ASSERT_NO_FATAL_FAILURE(Ok("USE shop"));
  };
  expect_databases();

  const std::string n65 = std::string(64, 'n') + "5";
  const std::string too_long = "Identifier name '" + n65 + "' is too long";
  const std::vector<Refusal> refusals = {
      {"CREATE DATABASE " + n65, 1059, too_long},
      {"CREATE DATABASE IF NOT EXISTS `" + n65 + "`", 1059, too_long},
      {"USE " + n65, 1059, too_long},
      {"USE `" + n65 + "`", 1059, too_long},
      {"DROP DATABASE " + n65, 1059, too_long},
      {"DROP DATABASE IF EXISTS " + n65, 1059, too_long},
      {"ALTER DATABASE " + n65 + " CHARACTER SET latin1", 1059, too_long},
      {"CREATE TABLE " + n65 + ".t (a INT)", 1059, too_long},
      {"SELECT * FROM " + n65 + ".t", 1059, too_long},
      {"SELECT * FROM `" + n65 + "`.t", 1059, too_long},
      {"INSERT INTO " + n65 + ".t VALUES (1)", 1059, too_long},
      // A name of 64 that names no database.
      {"USE " + std::string(64, 'q'), 1049, std::string(64, 'q')},
      {"DROP DATABASE " + std::string(64, 'q'), 1008, std::string(64, 'q')},
  };
  ExpectRefusals(refusals, [&] { return JoinedRows(Run("SHOW DATABASES")); });
  EXPECT_NE(mysql_select_db(client_, n65.c_str()), 0);
  EXPECT_EQ(mysql_errno(client_), 1059u) << mysql_error(client_);
  EXPECT_EQ(One("SELECT DATABASE()"), "shop");

  ASSERT_NO_FATAL_FAILURE(RestartCleanly());
  expect_databases();
  // A database made just before a kill of both services comes back too.
  const std::string f64 = std::string(63, 'f') + "3";
  ASSERT_NO_FATAL_FAILURE(Ok("CREATE DATABASE " + f64));
  ASSERT_NO_FATAL_FAILURE(Ok("CREATE TABLE " + f64 + ".k (id INT)"));
  mysql_close(client_);
  client_ = nullptr;
  platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
  ASSERT_NO_FATAL_FAILURE(StartAndReconnect());
  expect_databases();
  EXPECT_EQ(JoinedRows(Run("SELECT table_name FROM information_schema.tables WHERE table_schema = '" + f64 + "'")), "k");
  ASSERT_NO_FATAL_FAILURE(Ok("DROP DATABASE " + f64));
  ASSERT_NO_FATAL_FAILURE(Ok("DROP DATABASE " + d64));
  ASSERT_NO_FATAL_FAILURE(Ok("DROP SCHEMA IF EXISTS `" + e64 + "`"));
  EXPECT_EQ(JoinedRows(Run("SHOW DATABASES LIKE 'ddd%'")), "");
  EXPECT_EQ(JoinedRows(Run("SELECT schema_name FROM information_schema.schemata WHERE schema_name LIKE 'eee%'")), "");
}

// A table of 64 characters in a database of 64 serves the statements that
// name both: maintenance statements answer with the whole qualified name,
// ALTER and RENAME find the table, the views and SHOW forms name both
// whole, and SHOW TABLES heads its column with the whole database name as
// MySQL does (its own query's alias holds only 63 bytes).
TEST_F(IdentifierLimits, TablesOfSixtyFourCharactersInDatabasesOfSixtyFour) {
  const std::string d64 = std::string(63, 'x') + "7";
  const std::string t64 = std::string(63, 'y') + "8";
  const std::string u64 = std::string(63, 'z') + "9";
  const std::string k64 = std::string(63, 'k') + "6";
  const std::string table = d64 + "." + t64;
  ASSERT_NO_FATAL_FAILURE(Ok("CREATE DATABASE " + d64));
  ASSERT_NO_FATAL_FAILURE(
      Ok("CREATE TABLE " + table + " (id INT PRIMARY KEY, v INT, CONSTRAINT " + k64 + " UNIQUE (v))"));
  ASSERT_NO_FATAL_FAILURE(Ok("INSERT INTO " + table + " VALUES (1, 10), (2, 20)"));
  for (const char* verb : {"ANALYZE", "CHECK", "OPTIMIZE", "REPAIR", "CHECKSUM"}) {
    const std::string statement = std::string(verb) + " TABLE " + table;
    const ClientReply reply = Run(statement);
    EXPECT_EQ(reply.error, 0u) << statement << ": " << reply.message;
    ASSERT_FALSE(reply.rows.empty()) << statement;
    for (const auto& row : reply.rows) EXPECT_EQ(row.at(0), table) << statement;
  }
  ASSERT_NO_FATAL_FAILURE(Ok("ALTER TABLE " + table + " ADD COLUMN w INT"));
  ASSERT_NO_FATAL_FAILURE(Ok("ALTER TABLE `" + d64 + "`.`" + t64 + "` ADD INDEX kw (w)"));
  ASSERT_NO_FATAL_FAILURE(Ok("UPDATE " + table + " SET w = id * 100"));
  ASSERT_NO_FATAL_FAILURE(Ok("RENAME TABLE " + table + " TO " + d64 + "." + u64));
  ASSERT_NO_FATAL_FAILURE(Ok("ALTER TABLE " + d64 + "." + u64 + " RENAME TO " + table));
  ASSERT_NO_FATAL_FAILURE(Ok("ALTER TABLE " + table + " RENAME COLUMN w TO w2"));
  auto expect_table = [&] {
    EXPECT_EQ(JoinedRows(Run("SELECT id, v, w2 FROM " + table + " ORDER BY id")), "1,10,100;2,20,200");
    EXPECT_EQ(JoinedRows(Run("SELECT constraint_name, table_schema, table_name, column_name "
                             "FROM information_schema.key_column_usage WHERE table_schema = '" +
                             d64 + "' ORDER BY 1")),
              k64 + "," + d64 + "," + t64 + ",v;PRIMARY," + d64 + "," + t64 + ",id");
    EXPECT_EQ(JoinedRows(Run("SELECT constraint_name, table_name FROM information_schema.table_constraints "
                             "WHERE table_schema = '" +
                             d64 + "' ORDER BY 1")),
              k64 + "," + t64 + ";PRIMARY," + t64);
    EXPECT_EQ(JoinedRows(Run("SELECT DISTINCT table_name, index_name FROM information_schema.statistics "
                             "WHERE table_schema = '" +
                             d64 + "' ORDER BY 2")),
              t64 + "," + k64 + ";" + t64 + ",kw;" + t64 + ",PRIMARY");
    const ClientReply tables = Run("SHOW TABLES FROM " + d64);
    EXPECT_EQ(JoinedRows(tables), t64);
    ASSERT_EQ(tables.columns.size(), 1u);
    EXPECT_EQ(tables.columns[0], "Tables_in_" + d64);
    const ClientReply like = Run("SHOW FULL TABLES FROM " + d64 + " LIKE 'yy%'");
    EXPECT_EQ(JoinedRows(like), t64 + ",BASE TABLE");
    ASSERT_EQ(like.columns.size(), 2u);
    EXPECT_EQ(like.columns[0], "Tables_in_" + d64 + " (yy%)");
    EXPECT_EQ(like.columns[1], "Table_type");
    EXPECT_NE(CreateText(table).find("UNIQUE KEY `" + k64 + "`"), std::string::npos) << CreateText(table);
  };
  expect_table();
  ASSERT_NO_FATAL_FAILURE(Ok("USE " + d64));
  const ClientReply current = Run("SHOW TABLES");
  EXPECT_EQ(JoinedRows(current), t64);
  ASSERT_EQ(current.columns.size(), 1u);
  EXPECT_EQ(current.columns[0], "Tables_in_" + d64);
  ASSERT_NO_FATAL_FAILURE(Ok("USE shop"));

  ASSERT_NO_FATAL_FAILURE(RestartCleanly());
  expect_table();
  ASSERT_NO_FATAL_FAILURE(Ok("DROP DATABASE " + d64));
}

}  // namespace
}  // namespace trelun::e2e
