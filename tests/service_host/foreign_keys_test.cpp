// Foreign keys as a client meets them: CREATE TABLE makes the keys it can
// check (1215 for one it cannot), a column's REFERENCES makes none, a
// referenced table is dropped or emptied only with FOREIGN_KEY_CHECKS=0,
// RENAME TABLE keeps the references, a key to a
// table made later (checks off, as a dump's tables come) is linked when
// that table is made, and the keys survive a restart. The row checks are
// not built yet: with checks on a write to a table with keys is refused,
// never let through unchecked; with checks off it goes, as MySQL lets it.
#include <gtest/gtest.h>

#include <string>

#include "tests/service_host/client_statements.h"
#include "tests/service_host/joined_rows.h"

namespace trelun::e2e {
namespace {

constexpr unsigned kCannotAddKey = 1215;
constexpr unsigned kReferencedParent = 1217;
constexpr unsigned kNotSupportedYet = 1235;
constexpr unsigned kDuplicateKeyName = 1826;

class ForeignKeys : public ClientStatements {
 protected:
  void Parent() {
    ASSERT_NO_FATAL_FAILURE(
        Ok("CREATE TABLE p (id INT NOT NULL PRIMARY KEY, code VARCHAR(8), day DATE, note INT, KEY (code, day))"));
  }
  std::string Tables() { return JoinedRows(Run("SHOW TABLES")); }
};

TEST_F(ForeignKeys, KeysAreMadeOrRefusedWhenTheTableIsMade) {
  ASSERT_NO_FATAL_FAILURE(Parent());
  struct Case {
    const char* statement;
    unsigned error;
  } const cases[] = {
      {"CREATE TABLE c (id INT, pid INT, FOREIGN KEY (pid) REFERENCES nothing (id))", kCannotAddKey},
      {"CREATE TABLE c (id INT, pid INT, FOREIGN KEY (pid) REFERENCES p (nothing))", kCannotAddKey},
      {"CREATE TABLE c (id INT, pid INT, FOREIGN KEY (pid) REFERENCES p (note))", kCannotAddKey},
      {"CREATE TABLE c (id INT, day DATE, FOREIGN KEY (day) REFERENCES p (day))", kCannotAddKey},
      {"CREATE TABLE c (id INT, s VARCHAR(8), FOREIGN KEY (s) REFERENCES p (id))", kCannotAddKey},
      {"CREATE TABLE c (id INT, pid INT NOT NULL, FOREIGN KEY (pid) REFERENCES p (id) ON DELETE SET NULL)",
       kCannotAddKey},
      {"CREATE TEMPORARY TABLE c (pid INT, FOREIGN KEY (pid) REFERENCES p (id))", kCannotAddKey},
      {"CREATE TABLE c (pid INT, CONSTRAINT k FOREIGN KEY (pid) REFERENCES p (id), "
       "CONSTRAINT K FOREIGN KEY (pid) REFERENCES p (id))",
       kDuplicateKeyName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    EXPECT_EQ(Run(c.statement).error, c.error) << Run(c.statement).message;
    EXPECT_EQ(Tables(), "p");
  }
  for (const char* syntax : {"CREATE TABLE c (pid INT, FOREIGN KEY (pid) REFERENCES p (id) ON DELETE SET DEFAULT)",
                             "CREATE TABLE c (pid INT, FOREIGN KEY (pid) REFERENCES p (id) MATCH WHOLE)"}) {
    EXPECT_NE(Run(syntax).error, 0u) << syntax;
  }
  ASSERT_NO_FATAL_FAILURE(Ok("CREATE TABLE c (id INT PRIMARY KEY, pid INT, code VARCHAR(8), day DATE, "
                             "FOREIGN KEY (pid) REFERENCES p (id) ON DELETE CASCADE, "
                             "CONSTRAINT by_code FOREIGN KEY (code, day) REFERENCES p (code, day) MATCH FULL)"));
  EXPECT_EQ(JoinedRows(Run("SELECT CONSTRAINT_NAME, UNIQUE_CONSTRAINT_NAME, UPDATE_RULE, DELETE_RULE, "
                           "REFERENCED_TABLE_NAME FROM information_schema.REFERENTIAL_CONSTRAINTS "
                           "WHERE CONSTRAINT_SCHEMA = 'shop' ORDER BY CONSTRAINT_NAME")),
            "by_code,code,RESTRICT,RESTRICT,p;c_ibfk_1,PRIMARY,RESTRICT,CASCADE,p");
  EXPECT_EQ(JoinedRows(Run("SELECT CONSTRAINT_NAME, COLUMN_NAME, ORDINAL_POSITION, REFERENCED_TABLE_SCHEMA, "
                           "REFERENCED_TABLE_NAME, REFERENCED_COLUMN_NAME FROM information_schema.KEY_COLUMN_USAGE "
                           "WHERE TABLE_NAME = 'c' AND REFERENCED_TABLE_NAME IS NOT NULL "
                           "ORDER BY CONSTRAINT_NAME, ORDINAL_POSITION")),
            "by_code,code,1,shop,p,code;by_code,day,2,shop,p,day;c_ibfk_1,pid,1,shop,p,id");
  EXPECT_EQ(JoinedRows(Run("SELECT CONSTRAINT_NAME, CONSTRAINT_TYPE FROM information_schema.TABLE_CONSTRAINTS "
                           "WHERE TABLE_NAME = 'c' ORDER BY CONSTRAINT_NAME")),
            "by_code,FOREIGN KEY;c_ibfk_1,FOREIGN KEY;PRIMARY,PRIMARY KEY");
  const std::string shown = CreateText("c");
  EXPECT_NE(shown.find(",\n  CONSTRAINT `by_code` FOREIGN KEY (`code`, `day`) REFERENCES `p` (`code`, `day`),\n"
                       "  CONSTRAINT `c_ibfk_1` FOREIGN KEY (`pid`) REFERENCES `p` (`id`) ON DELETE CASCADE\n)"),
            std::string::npos)
      << shown;
  // The text makes the same table again.
  ASSERT_NO_FATAL_FAILURE(Ok("DROP TABLE c"));
  ASSERT_NO_FATAL_FAILURE(Ok(shown));
  EXPECT_EQ(CreateText("c"), shown);
  // A column's REFERENCES makes no key: the table is written as any other.
  ASSERT_NO_FATAL_FAILURE(Ok("CREATE TABLE r (a INT REFERENCES p (id) ON DELETE CASCADE, b INT)"));
  ASSERT_NO_FATAL_FAILURE(Ok("INSERT INTO r VALUES (7, 1)"));
  EXPECT_EQ(Tables(), "c;p;r");
}

TEST_F(ForeignKeys, AReferencedTableGoesOnlyWithChecksOff) {
  ASSERT_NO_FATAL_FAILURE(Parent());
  ASSERT_NO_FATAL_FAILURE(Ok("CREATE TABLE c (id INT, pid INT, FOREIGN KEY (pid) REFERENCES p (id))"));
  EXPECT_EQ(Run("DROP TABLE p").error, kReferencedParent);
  ASSERT_NO_FATAL_FAILURE(Restart());
  ASSERT_NO_FATAL_FAILURE(Ok("USE shop"));
  // The key survived the restart; nor is the parent emptied under it.
  EXPECT_EQ(Run("DROP TABLE p").error, kReferencedParent);
  EXPECT_EQ(Run("TRUNCATE TABLE p").error, kReferencedParent);
  // Writes are not checked yet: refused with checks on, taken with them off.
  EXPECT_EQ(Run("INSERT INTO c VALUES (1, 1)").error, kNotSupportedYet);
  EXPECT_EQ(Run("DELETE FROM p").error, kNotSupportedYet);
  ASSERT_NO_FATAL_FAILURE(Ok("SET FOREIGN_KEY_CHECKS = 0"));
  ASSERT_NO_FATAL_FAILURE(Ok("INSERT INTO p VALUES (1, 'a', '2024-01-02', 0)"));
  ASSERT_NO_FATAL_FAILURE(Ok("INSERT INTO c VALUES (1, 1)"));
  ASSERT_NO_FATAL_FAILURE(Ok("DROP TABLE p"));
  ASSERT_NO_FATAL_FAILURE(Ok("SET FOREIGN_KEY_CHECKS = 1"));
  // The child keeps its key, waiting for a table of its parent's name.
  ASSERT_NO_FATAL_FAILURE(Parent());
  EXPECT_EQ(Run("DROP TABLE p").error, kReferencedParent);
  ASSERT_NO_FATAL_FAILURE(Ok("RENAME TABLE p TO parents"));
  EXPECT_NE(CreateText("c").find("REFERENCES `parents` (`id`)"), std::string::npos) << CreateText("c");
  EXPECT_EQ(Run("DROP TABLE parents").error, kReferencedParent);
  ASSERT_NO_FATAL_FAILURE(Ok("DROP TABLE c"));
  ASSERT_NO_FATAL_FAILURE(Ok("DROP TABLE parents"));
  EXPECT_EQ(Tables(), "");
}

TEST_F(ForeignKeys, AKeyToATableMadeLaterIsLinkedWhenItIsMade) {
  ASSERT_NO_FATAL_FAILURE(Ok("SET FOREIGN_KEY_CHECKS = 0"));
  // As a dump writes its tables: in name order, children before parents.
  ASSERT_NO_FATAL_FAILURE(Ok("CREATE TABLE a_child (id INT, pid INT, FOREIGN KEY (pid) REFERENCES p (id))"));
  ASSERT_NO_FATAL_FAILURE(Ok("SET FOREIGN_KEY_CHECKS = 1"));
  ASSERT_NO_FATAL_FAILURE(Parent());
  EXPECT_EQ(Run("DROP TABLE p").error, kReferencedParent);
  ASSERT_NO_FATAL_FAILURE(Restart());
  ASSERT_NO_FATAL_FAILURE(Ok("USE shop"));
  EXPECT_EQ(Run("DROP TABLE p").error, kReferencedParent);
  // A table that references itself goes freely.
  ASSERT_NO_FATAL_FAILURE(Ok("CREATE TABLE tree (id INT PRIMARY KEY, up INT, FOREIGN KEY (up) REFERENCES tree (id))"));
  ASSERT_NO_FATAL_FAILURE(Ok("DROP TABLE tree"));
  ASSERT_NO_FATAL_FAILURE(Ok("DROP TABLE a_child"));
  ASSERT_NO_FATAL_FAILURE(Ok("DROP TABLE p"));
}

// mariadb-dump writes the tables in name order under FOREIGN_KEY_CHECKS=0,
// a child before its parent; the mariadb client reads it back into the
// same keys and rows.
TEST_F(ForeignKeys, ADumpReadsBackWithTheSameKeys) {
  ASSERT_NO_FATAL_FAILURE(Parent());
  ASSERT_NO_FATAL_FAILURE(Ok("CREATE TABLE a_kid (id INT PRIMARY KEY, pid INT, "
                             "CONSTRAINT to_p FOREIGN KEY (pid) REFERENCES p (id) ON DELETE SET NULL ON UPDATE CASCADE)"));
  ASSERT_NO_FATAL_FAILURE(Ok("SET FOREIGN_KEY_CHECKS = 0"));
  ASSERT_NO_FATAL_FAILURE(Ok("INSERT INTO p VALUES (1, 'a', '2024-01-02', 5), (2, NULL, NULL, NULL)"));
  ASSERT_NO_FATAL_FAILURE(Ok("INSERT INTO a_kid VALUES (10, 1), (11, NULL)"));
  ASSERT_NO_FATAL_FAILURE(Ok("SET FOREIGN_KEY_CHECKS = 1"));
  const std::string kid = CreateText("a_kid");
  const std::string parent = CreateText("p");
  const std::string rows = JoinedRows(Run("SELECT * FROM a_kid ORDER BY id")) + "/" +
                           JoinedRows(Run("SELECT * FROM p ORDER BY id"));
  const std::string file = home_ + "keys_dump.sql";
  const CommandResult dump = RunCommand("mariadb-dump --no-defaults -h127.0.0.1 -P" + std::to_string(port_) +
                                        " -uroot -p" + password_ + " --databases shop --result-file=" + file);
  ASSERT_EQ(dump.exit_code, 0) << dump.output;
  ASSERT_NO_FATAL_FAILURE(Ok("DROP DATABASE shop"));
  const CommandResult restore = Client(password_, "< " + file);
  ASSERT_EQ(restore.exit_code, 0) << restore.output;
  ASSERT_NO_FATAL_FAILURE(Ok("USE shop"));
  EXPECT_EQ(CreateText("a_kid"), kid);
  EXPECT_EQ(CreateText("p"), parent);
  EXPECT_EQ(JoinedRows(Run("SELECT * FROM a_kid ORDER BY id")) + "/" + JoinedRows(Run("SELECT * FROM p ORDER BY id")),
            rows);
  EXPECT_EQ(Run("DROP TABLE p").error, kReferencedParent);
}

}  // namespace
}  // namespace trelun::e2e
