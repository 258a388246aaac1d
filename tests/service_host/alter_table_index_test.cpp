// ALTER TABLE's index clauses as a user sends them: the stock mariadb
// client against both services of a new instance, started as a user starts
// them; what SHOW INDEX lists, what a query finds, and what a restart keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/service_host/service_instance.h"

namespace trelun::e2e {
namespace {

constexpr char kByB[] = "SELECT id FROM t WHERE b = 300";

class AlterTableIndexes : public ServiceInstance {
 protected:
  void SetUp() override {
    ServiceInstance::SetUp();
    ASSERT_NO_FATAL_FAILURE(Start());
    const CommandResult files = Client(password_, "< " + home_ + "data-files.sql");
    ASSERT_EQ(files.exit_code, 0) << files.output;
  }
  void TearDown() override {
    (void)Config("stop");
    ServiceInstance::TearDown();
  }

  void Start() {
    const CommandResult started = Config("start");
    ASSERT_EQ(started.exit_code, 0) << started.output;
  }
  void Restart() {
    const CommandResult stopped = Config("stop");
    ASSERT_EQ(stopped.exit_code, 0) << stopped.output;
    ASSERT_NO_FATAL_FAILURE(Start());
  }

  // The statements in batch mode, without column names.
  CommandResult Run(const std::string& statements) {
    return Client(password_, "-N -B -D shop -e \"" + statements + "\"");
  }
  // The statements with no current database (they make shop and its
  // tables), as one batch that must succeed.
  void Make(const std::string& statements) {
    const CommandResult made = Client(password_, "-e '" + statements + "'");
    ASSERT_EQ(made.exit_code, 0) << made.output;
  }
  void Ok(const std::string& statements) {
    const CommandResult run = Run(statements);
    ASSERT_EQ(run.exit_code, 0) << statements << "\n" << run.output;
  }

  // Key_name and Non_unique of each SHOW INDEX row, as "name:non_unique",
  // sorted.
  std::vector<std::string> Indexes() {
    const CommandResult run = Run("SHOW INDEX FROM t");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    std::vector<std::string> names;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> fields;
      std::istringstream cells(line);
      for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
      if (fields.size() > 2) names.push_back(fields[2] + ":" + fields[1]);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // What the index list (SHOW INDEX's view) says of the key's visibility.
  std::string Visibility(const std::string& index) {
    const CommandResult run =
        Run("SELECT Visible FROM SYS.V\\$INDEXES WHERE Table = 't' AND Key_name = '" + index + "'");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    return run.output;
  }
  static std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(AlterTableIndexes, AddDropAndRefuseThroughTheStockClient) {
  const CommandResult made = Client(password_,
                                    "-e 'CREATE DATABASE shop; CREATE TABLE shop.t (id INT PRIMARY KEY, a INT, b INT); "
                                    "INSERT INTO shop.t VALUES (1, 10, 100), (2, 20, 200), (3, 20, 300)'");
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const std::vector<std::string> before = Indexes();

  // Two keys in one statement, and the clauses a dump sends around rows.
  Ok("ALTER TABLE t ADD INDEX ia (a), ADD UNIQUE KEY ub (b), ALGORITHM=INPLACE");
  Ok("/*!40000 ALTER TABLE \\`t\\` DISABLE KEYS */; /*!40000 ALTER TABLE \\`t\\` ENABLE KEYS */");
  std::vector<std::string> expected = before;
  expected.push_back("ia:1");
  expected.push_back("ub:0");
  expected = Sorted(expected);
  EXPECT_EQ(Indexes(), expected);
  const CommandResult found = Run("SELECT id FROM t WHERE a = 20 ORDER BY id");
  EXPECT_EQ(found.output, "2\n3\n");

  // A unique key over repeated values is refused; a key of a used name too.
  CommandResult refused = Run("ALTER TABLE t ADD UNIQUE ua (a)");
  EXPECT_NE(refused.exit_code, 0);
  EXPECT_NE(refused.output.find("ERROR 1062"), std::string::npos) << refused.output;
  refused = Run("ALTER TABLE t ADD INDEX IA (b)");
  EXPECT_NE(refused.exit_code, 0) << refused.output;

  // Clauses whose execution is not built are refused whole: the key
  // beside them is not added.
  for (const char* statement : {"ALTER TABLE t ADD INDEX ic (b), RENAME TO u, RENAME TO v",
                                "ALTER TABLE t ADD INDEX ic (b), ADD c INT, ORDER BY a",
                                "ALTER TABLE t ADD c INT, ADD INDEX ic (c), DROP FOREIGN KEY f"}) {
    refused = Run(statement);
    EXPECT_NE(refused.exit_code, 0) << statement;
    EXPECT_NE(refused.output.find("ERROR 1235"), std::string::npos) << statement << "\n" << refused.output;
  }
  EXPECT_EQ(Indexes(), expected);

  // DROP through ALTER TABLE, then a restart keeps exactly what is left.
  Ok("ALTER TABLE t DROP INDEX ia");
  expected = before;
  expected.push_back("ub:0");
  expected = Sorted(expected);
  EXPECT_EQ(Indexes(), expected);
  ASSERT_NO_FATAL_FAILURE(Restart());
  EXPECT_EQ(Indexes(), expected);
  EXPECT_EQ(Run("SELECT id FROM t WHERE b = 300").output, "3\n");
  refused = Run("ALTER TABLE t DROP INDEX ia");
  EXPECT_NE(refused.exit_code, 0) << refused.output;
  EXPECT_NE(refused.output.find("ERROR 1091"), std::string::npos) << refused.output;
}

// IF NOT EXISTS on a key name the table uses, in any letter case (PRIMARY
// for a second primary key): the statement succeeds with note 1061 and
// the key stays as it was, also beside a column clause; on a new name the
// key is made.
TEST_F(AlterTableIndexes, IfNotExistsKeepsTheKeyOfThatName) {
  const CommandResult made = Client(password_,
                                    "-e 'CREATE DATABASE shop; CREATE TABLE shop.t (id INT PRIMARY KEY, a INT, b INT); "
                                    "INSERT INTO shop.t VALUES (1, 10, 100), (2, 20, 200), (3, 20, 200); "
                                    "CREATE INDEX ia ON shop.t (a)'");
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const std::vector<std::string> before = Indexes();
  const std::string ia_columns = "SELECT Column_name FROM SYS.V\\$INDEXES WHERE Table = 't' AND Key_name = 'ia'";
  struct Case {
    const char* statement;
    const char* kept;  // the name the note quotes
  } const cases[] = {
      {"CREATE INDEX IF NOT EXISTS IA ON t (b)", "IA"},
      {"CREATE UNIQUE INDEX IF NOT EXISTS ia ON t (b)", "ia"},
      {"ALTER TABLE t ADD INDEX IF NOT EXISTS Ia (b)", "Ia"},
      {"ALTER TABLE t ADD UNIQUE KEY IF NOT EXISTS ia (b)", "ia"},
      {"ALTER TABLE t ADD PRIMARY KEY IF NOT EXISTS (b)", "PRIMARY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    const CommandResult run = Run(std::string(c.statement) + "; SHOW WARNINGS");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, "Note\t1061\tDuplicate key name '" + std::string(c.kept) + "'\n");
    EXPECT_EQ(Indexes(), before);
    EXPECT_EQ(Run(ia_columns).output, "a\n");
  }
  // Beside a column clause the table is made anew: the column comes, the
  // key stays over a.
  CommandResult run = Run("ALTER TABLE t ADD COLUMN c INT DEFAULT 7, ADD INDEX IF NOT EXISTS ia (c); SHOW WARNINGS");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output, "Note\t1061\tDuplicate key name 'ia'\n");
  EXPECT_EQ(Indexes(), before);
  EXPECT_EQ(Run(ia_columns).output, "a\n");
  EXPECT_EQ(Run("SELECT COUNT(*) FROM t WHERE c = 7").output, "3\n");
  // A new name makes the key; without IF NOT EXISTS a used name is refused.
  Ok("CREATE INDEX IF NOT EXISTS ib ON t (b)");
  std::vector<std::string> expected = before;
  expected.push_back("ib:1");
  EXPECT_EQ(Indexes(), Sorted(expected));
  EXPECT_EQ(Run("SELECT id FROM t FORCE INDEX (ib) WHERE b = 200 ORDER BY id").output, "2\n3\n");
  run = Run("CREATE INDEX IB ON t (a)");
  EXPECT_NE(run.output.find("ERROR 1061"), std::string::npos) << run.output;
}

// INVISIBLE survives a restart; rows inserted meanwhile are kept in the
// key (its unique rule holds), so once VISIBLE the key finds them; an
// unknown index is 1091.
TEST_F(AlterTableIndexes, InvisibleIndexIsKeptAndMaintained) {
  const CommandResult made = Client(password_,
                                    "-e 'CREATE DATABASE shop; CREATE TABLE shop.t (id INT PRIMARY KEY, b INT); "
                                    "INSERT INTO shop.t VALUES (1, 100), (2, 200)'");
  ASSERT_EQ(made.exit_code, 0) << made.output;
  Ok("ALTER TABLE t ADD UNIQUE ub (b)");
  EXPECT_EQ(Visibility("ub"), "YES\n");
  Ok("ALTER TABLE t ALTER INDEX ub INVISIBLE");
  EXPECT_EQ(Visibility("ub"), "NO\n");
  Ok("INSERT INTO t VALUES (3, 300)");
  ASSERT_NO_FATAL_FAILURE(Restart());
  EXPECT_EQ(Visibility("ub"), "NO\n");
  EXPECT_EQ(Run(kByB).output, "3\n");
  // Still a unique rule while invisible.
  const CommandResult duplicate = Run("INSERT INTO t VALUES (4, 300)");
  EXPECT_NE(duplicate.output.find("ERROR 1062"), std::string::npos) << duplicate.output;
  Ok("ALTER TABLE t ALTER INDEX ub VISIBLE");
  EXPECT_EQ(Visibility("ub"), "YES\n");
  EXPECT_EQ(Run(kByB).output, "3\n");
  const CommandResult unknown = Run("ALTER TABLE t ALTER INDEX nosuch INVISIBLE");
  EXPECT_NE(unknown.output.find("ERROR 1091"), std::string::npos) << unknown.output;
}

// RENAME INDEX, DROP PRIMARY KEY and chains of key clauses, each clause
// checked against the keys the earlier ones leave; a refused chain changes
// nothing, and a restart keeps what the accepted ones did.
TEST_F(AlterTableIndexes, RenameDropPrimaryAndChainsOfKeyClauses) {
  const CommandResult made = Client(password_,
                                    "-e 'CREATE DATABASE shop; CREATE TABLE shop.t (id INT PRIMARY KEY, a INT, b INT); "
                                    "INSERT INTO shop.t VALUES (1, 10, 100), (2, 20, 200), (3, 20, 300)'");
  ASSERT_EQ(made.exit_code, 0) << made.output;
  ASSERT_EQ(Indexes(), std::vector<std::string>{"PRIMARY:0"});

  // A later clause names the key an earlier one adds.
  Ok("ALTER TABLE t ADD INDEX ia (a), RENAME INDEX ia TO ja, ADD UNIQUE ub (b)");
  const std::vector<std::string> keys = {"PRIMARY:0", "ja:1", "ub:0"};
  EXPECT_EQ(Indexes(), keys);
  EXPECT_EQ(Run("SELECT id FROM t WHERE a = 20 ORDER BY id").output, "2\n3\n");

  struct Refusal {
    const char* statement;
    const char* error;
  };
  const Refusal refusals[] = {
      {"ALTER TABLE t RENAME INDEX nosuch TO x", "ERROR 1176"},
      {"ALTER TABLE t RENAME INDEX ja TO UB", "ERROR 1061"},
      {"ALTER TABLE t ADD PRIMARY KEY (a)", "ERROR 1068"},
      {"ALTER TABLE t DROP INDEX ja, DROP INDEX ja", "ERROR 1091"},
      {"ALTER TABLE t RENAME INDEX ja TO ka, DROP INDEX ja", "ERROR 1091"},
      // The first clause would run, the second is refused: neither runs.
      {"ALTER TABLE t ADD INDEX ic (b), RENAME INDEX nosuch TO y", "ERROR 1176"},
      {"ALTER TABLE t DROP PRIMARY KEY, DROP PRIMARY KEY", "ERROR 1091"},
      {"ALTER TABLE t DROP PRIMARY KEY, RENAME INDEX ub TO ja", "ERROR 1061"},
  };
  for (const Refusal& refusal : refusals) {
    const CommandResult refused = Run(refusal.statement);
    EXPECT_NE(refused.exit_code, 0) << refusal.statement;
    EXPECT_NE(refused.output.find(refusal.error), std::string::npos) << refusal.statement << "\n" << refused.output;
    EXPECT_EQ(Indexes(), keys) << refusal.statement;
  }

  // Two renames that swap names, a change of letter case, and a primary key
  // moved to another column in one statement.
  Ok("ALTER TABLE t RENAME INDEX ja TO tmp, RENAME INDEX ub TO ja, RENAME KEY tmp TO UB");
  Ok("ALTER TABLE t RENAME INDEX UB TO ub2, DROP PRIMARY KEY, ADD PRIMARY KEY (b)");
  const std::vector<std::string> after = {"PRIMARY:0", "ja:0", "ub2:1"};
  EXPECT_EQ(Indexes(), after);
  const CommandResult duplicate = Run("INSERT INTO t VALUES (4, 40, 300)");
  EXPECT_NE(duplicate.output.find("ERROR 1062"), std::string::npos) << duplicate.output;
  Ok("INSERT INTO t VALUES (1, 40, 400)");

  ASSERT_NO_FATAL_FAILURE(Restart());
  EXPECT_EQ(Indexes(), after);
  EXPECT_EQ(Run("SELECT id FROM t WHERE a = 20 ORDER BY id").output, "2\n3\n");
  EXPECT_EQ(Run("SELECT a FROM t WHERE b = 400").output, "40\n");
  Ok("ALTER TABLE t DROP PRIMARY KEY");
  const CommandResult none = Run("ALTER TABLE t DROP PRIMARY KEY");
  EXPECT_NE(none.output.find("ERROR 1091"), std::string::npos) << none.output;
  EXPECT_EQ(Indexes(), (std::vector<std::string>{"ja:0", "ub2:1"}));

  // Beside another clause a rename to a name longer than the key record's
  // own field is made with the table anew, and kept across a restart.
  Ok("ALTER TABLE t ADD INDEX ic (b), RENAME INDEX ub2 TO k234567890123456789012345678901234");
  const std::vector<std::string> long_named = {"ic:1", "ja:0", "k234567890123456789012345678901234:1"};
  EXPECT_EQ(Indexes(), long_named);
  ASSERT_NO_FATAL_FAILURE(Restart());
  EXPECT_EQ(Indexes(), long_named);
  EXPECT_EQ(Run("SELECT a FROM t WHERE b = 400").output, "40\n");
}

// RENAME INDEX alone to names longer than the key record's own 32-byte
// field, on a plain key and on a key with a prefix length: the whole name
// and the prefix are what the table shows after each restart, and the key
// still serves its queries.
TEST_F(AlterTableIndexes, LongRenamedNamesAndPrefixesSurviveRestarts) {
  ASSERT_NO_FATAL_FAILURE(Make("CREATE DATABASE shop; CREATE TABLE shop.t (id INT PRIMARY KEY, a INT, "
                               "s VARCHAR(40), KEY ka (a), KEY ks (s(10))); "
                               "INSERT INTO shop.t VALUES (1, 10, \"one\"), (2, 20, \"two\"), (3, 20, \"three\")"));
  const std::string long_a = "plain_key_renamed_to_forty_characters_ok";
  const std::string long_s = "prefix_key_renamed_beyond_the_record_field_x";
  ASSERT_EQ(long_a.size(), 40u);
  Ok("ALTER TABLE t RENAME INDEX ka TO " + long_a);
  Ok("ALTER TABLE t RENAME INDEX ks TO " + long_s);
  const std::vector<std::string> renamed = Sorted({"PRIMARY:0", long_a + ":1", long_s + ":1"});
  EXPECT_EQ(Indexes(), renamed);
  ASSERT_NO_FATAL_FAILURE(Restart());
  EXPECT_EQ(Indexes(), renamed);
  const std::string created = Run("SHOW CREATE TABLE t").output;
  EXPECT_NE(created.find(long_a + "` (`a`)"), std::string::npos) << created;
  EXPECT_NE(created.find(long_s + "` (`s`(10))"), std::string::npos) << created;
  EXPECT_EQ(Run("SELECT id FROM t FORCE INDEX (" + long_a + ") WHERE a = 20 ORDER BY id").output, "2\n3\n");
  EXPECT_EQ(Run("SELECT id FROM t WHERE s = \'three\'").output, "3\n");
  // Key_name, Sub_part and Null of SHOW INDEX, and the same of STATISTICS.
  std::vector<std::string> shown;
  std::istringstream lines(Run("SHOW INDEX FROM t").output);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> cells;
    std::istringstream split(line);
    for (std::string cell; std::getline(split, cell, '\t');) cells.push_back(cell);
    if (cells.size() > 9) shown.push_back(cells[2] + " " + cells[7] + " " + cells[9]);
  }
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"PRIMARY NULL ", long_a + " NULL YES", long_s + " 10 YES"}));
  std::vector<std::string> statistics;
  std::istringstream rows(Run("SELECT CONCAT(INDEX_NAME, \' \', IFNULL(SUB_PART, \'NULL\'), \' \', NULLABLE) "
                              "FROM information_schema.STATISTICS WHERE TABLE_NAME = \'t\'")
                              .output);
  for (std::string line; std::getline(rows, line);) statistics.push_back(line);
  std::sort(statistics.begin(), statistics.end());
  EXPECT_EQ(statistics, shown);

  // Back to short names, and one long name to another.
  Ok("ALTER TABLE t RENAME INDEX " + long_a + " TO ka2, RENAME INDEX " + long_s + " TO " + long_s + "_2");
  ASSERT_NO_FATAL_FAILURE(Restart());
  EXPECT_EQ(Indexes(), Sorted({"PRIMARY:0", "ka2:1", long_s + "_2:1"}));
  const std::string again = Run("SHOW CREATE TABLE t").output;
  EXPECT_NE(again.find("`ka2` (`a`)"), std::string::npos) << again;
  EXPECT_NE(again.find(long_s + "_2` (`s`(10))"), std::string::npos) << again;
  EXPECT_EQ(Run("SELECT id FROM t FORCE INDEX (ka2) WHERE a = 10").output, "1\n");
}

// DROP PRIMARY KEY and ADD PRIMARY KEY move the primary-key marks of the
// columns, and a restart keeps them where the key is: ONLY_FULL_GROUP_BY
// takes a column the key fixes (the primary key, or a unique key over NOT
// NULL columns) and refuses the former key's column.
TEST_F(AlterTableIndexes, PrimaryKeyMarksFollowTheKeyAcrossARestart) {
  ASSERT_NO_FATAL_FAILURE(Make("CREATE DATABASE shop; CREATE TABLE shop.t (id INT NOT NULL PRIMARY KEY, "
                               "a INT NOT NULL, b INT, u INT NOT NULL, UNIQUE KEY uu (u)); "
                               "INSERT INTO shop.t VALUES (1, 10, 100, 1000), (2, 20, 200, 2000)"));
  Ok("ALTER TABLE t DROP PRIMARY KEY");
  Ok("ALTER TABLE t ADD PRIMARY KEY (a)");
  const std::string strict = "SET sql_mode = \'ONLY_FULL_GROUP_BY\'; ";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "before the restart" : "after the restart");
    const std::string described = Run("DESCRIBE t").output;
    EXPECT_NE(described.find("a\tint(11)\tNO\tPRI"), std::string::npos) << described;
    EXPECT_EQ(described.find("id\tint(11)\tNO\tPRI"), std::string::npos) << described;
    EXPECT_EQ(Run(strict + "SELECT a, b FROM t GROUP BY a ORDER BY a").output, "10\t100\n20\t200\n");
    EXPECT_EQ(Run(strict + "SELECT u, b FROM t GROUP BY u ORDER BY u").output, "1000\t100\n2000\t200\n");
    const CommandResult former = Run(strict + "SELECT id, b FROM t GROUP BY id");
    EXPECT_NE(former.output.find("ERROR 1055"), std::string::npos) << former.output;
    if (round == 0) {
      ASSERT_NO_FATAL_FAILURE(Restart());
    }
  }
}

// A primary key is built only over rows whose key columns all hold a
// value: a NULL in any of them refuses it as MySQL does, and the table
// keeps its keys; without the NULL the key is built.
TEST_F(AlterTableIndexes, APrimaryKeyOverANullIsRefused) {
  ASSERT_NO_FATAL_FAILURE(Make("CREATE DATABASE shop; CREATE TABLE shop.t (a INT, b INT, KEY kb (b)); "
                               "INSERT INTO shop.t VALUES (NULL, 1), (NULL, 2), (3, NULL)"));
  const std::vector<std::string> keys = Indexes();
  for (const char* statement : {"ALTER TABLE t ADD PRIMARY KEY (a)", "ALTER TABLE t ADD PRIMARY KEY (a, b)",
                                "ALTER TABLE t ADD PRIMARY KEY (b, a)", "ALTER TABLE t ADD PRIMARY KEY (b)"}) {
    const CommandResult refused = Run(statement);
    EXPECT_NE(refused.exit_code, 0) << statement;
    EXPECT_EQ(Indexes(), keys) << statement << "\n" << refused.output;
  }
  EXPECT_NE(Run("ALTER TABLE t ADD PRIMARY KEY (a, b)").output.find("ERROR 1138"), std::string::npos);
  Ok("DELETE FROM t WHERE a IS NULL OR b IS NULL");
  Ok("INSERT INTO t VALUES (4, 5)");
  Ok("ALTER TABLE t ADD PRIMARY KEY (a, b)");
  EXPECT_EQ(Indexes(), Sorted({"PRIMARY:0", "PRIMARY:0", "kb:1"}));  // a row per key column
  EXPECT_EQ(Run("SELECT a, b FROM t WHERE a = 4 AND b = 5").output, "4\t5\n");
}

// A primary key's columns never take NULL, however the key is made: MySQL
// makes them NOT NULL (a DEFAULT NULL dropped), so a row that leaves one
// out has no default; another NOT NULL column cannot default to NULL.
TEST_F(AlterTableIndexes, PrimaryKeyColumnsBecomeNotNull) {
  ASSERT_NO_FATAL_FAILURE(Make("CREATE DATABASE shop; CREATE TABLE shop.t (a INT, b INT DEFAULT NULL, c INT, "
                               "PRIMARY KEY (a, b)); CREATE TABLE shop.u (x INT, y INT); "
                               "INSERT INTO shop.u VALUES (1, 10), (2, NULL)"));
  Ok("ALTER TABLE u ADD PRIMARY KEY (x)");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "before the restart" : "after the restart");
    const std::string shown = Run("SHOW CREATE TABLE t").output;
    EXPECT_NE(shown.find("`a` int(11) NOT NULL,\\n  `b` int(11) NOT NULL,\\n  `c` int(11) DEFAULT NULL"),
              std::string::npos)
        << shown;
    EXPECT_NE(Run("INSERT INTO t (a, c) VALUES (1, 1)").output.find("ERROR 1364"), std::string::npos);
    EXPECT_NE(Run("INSERT INTO t VALUES (NULL, 1, 1)").output.find("ERROR 1048"), std::string::npos);
    const std::string described = Run("DESCRIBE u").output;
    EXPECT_NE(described.find("x\tint(11)\tNO\tPRI"), std::string::npos) << described;
    EXPECT_NE(described.find("y\tint(11)\tYES"), std::string::npos) << described;
    EXPECT_NE(Run("INSERT INTO u VALUES (NULL, 3)").output.find("ERROR 1048"), std::string::npos);
    if (round == 0) {
      ASSERT_NO_FATAL_FAILURE(Restart());
    }
  }
  EXPECT_EQ(Run("SELECT x, y FROM u ORDER BY x").output, "1\t10\n2\tNULL\n");
  const CommandResult refused = Run("CREATE TABLE v (a INT NOT NULL DEFAULT NULL)");
  EXPECT_NE(refused.output.find("ERROR 1067"), std::string::npos) << refused.output;
  EXPECT_NE(refused.output.find("Invalid default value for 'a'"), std::string::npos) << refused.output;
}

// A table holds at most 254 columns: CREATE TABLE and ADD COLUMN past them
// are refused as MySQL refuses too many columns, and nothing changes.
TEST_F(AlterTableIndexes, ATableTakesNoColumnPastTheMost) {
  std::string columns = "id INT";
  for (int n = 2; n <= 254; ++n) columns += ", c" + std::to_string(n) + " INT";
  ASSERT_NO_FATAL_FAILURE(Make("CREATE DATABASE shop; CREATE TABLE shop.t (" + columns +
                               "); INSERT INTO shop.t (id) VALUES (1)"));
  const std::string count = "SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_NAME = \'t\'";
  EXPECT_EQ(Run(count).output, "254\n");
  for (const std::string& statement : {std::string("ALTER TABLE t ADD c255 INT"),
                                       std::string("ALTER TABLE t ADD c255 INT, ADD c256 INT"),
                                       "CREATE TABLE u (" + columns + ", c255 INT)"}) {
    const CommandResult refused = Run(statement);
    EXPECT_NE(refused.output.find("ERROR 1117"), std::string::npos) << statement.substr(0, 40) << refused.output;
  }
  EXPECT_EQ(Run(count).output, "254\n");
  EXPECT_EQ(Run("SELECT id, c254 FROM t").output, "1\tNULL\n");
  EXPECT_EQ(Run("SHOW TABLES").output, "t\n");
}

// DROP COLUMN and RENAME COLUMN naming a wrong column get MySQL's errors,
// alone or beside key clauses, whose keys name the columns the statement
// leaves. None of them changes the table.
TEST_F(AlterTableIndexes, ColumnClausesAreCheckedAgainstTheTable) {
  const CommandResult made = Client(password_,
                                    "-e 'CREATE DATABASE shop; CREATE TABLE shop.t (id INT PRIMARY KEY, a INT, b INT); "
                                    "INSERT INTO shop.t VALUES (1, 10, 100)'");
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const std::string described = Run("DESCRIBE t").output;
  ASSERT_FALSE(described.empty());
  const struct {
    const char* statement;
    const char* error;
  } cases[] = {
      {"ALTER TABLE t DROP COLUMN nosuch", "ERROR 1091"},
      {"ALTER TABLE t DROP a, DROP a", "ERROR 1091"},
      {"ALTER TABLE t DROP id, DROP a, DROP b", "ERROR 1090"},
      {"ALTER TABLE t RENAME COLUMN nosuch TO c", "ERROR 1054"},
      {"ALTER TABLE t RENAME COLUMN a TO B", "ERROR 1060"},
      {"ALTER TABLE t ADD INDEX ia (a), DROP COLUMN a", "ERROR 1072"},
      {"ALTER TABLE t ADD INDEX ib (b), RENAME COLUMN a TO c, RENAME COLUMN b TO a", "ERROR 1072"},
      {"ALTER TABLE t ADD INDEX ib (b), RENAME COLUMN a TO b", "ERROR 1060"},
  };
  for (const auto& c : cases) {
    const CommandResult refused = Run(c.statement);
    EXPECT_NE(refused.exit_code, 0) << c.statement;
    EXPECT_NE(refused.output.find(c.error), std::string::npos) << c.statement << "\n" << refused.output;
  }
  EXPECT_EQ(Run("DESCRIBE t").output, described);
  EXPECT_EQ(Run("SELECT id, a, b FROM t").output, "1\t10\t100\n");
}

}  // namespace
}  // namespace trelun::e2e
