// CHECK constraints as a client meets them: every write statement checks
// its new rows (a false condition refuses the statement, leaving the rows
// as they were; NULL passes; INSERT IGNORE leaves the row out with a
// warning), conditions a CHECK may not hold are refused when the table is
// made or altered, SHOW CREATE TABLE writes them so that its text makes the
// same table again, ALTER TABLE keeps, adds and drops them, and a restart
// keeps them enforced. ALTER TABLE's foreign key clauses are refused, never
// left out; ALTER
// TABLE ... RENAME renames as RENAME TABLE does (the same statement, the
// same checks).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/service_host/client_statements.h"
#include "tests/service_host/joined_rows.h"

namespace trelun::e2e {
namespace {

// Each test sends SQL through the helpers of ClientStatements and compares error numbers, shown
// table text and row contents with fixed strings. Run hands back the reply, so a refusal can be
// examined, while Ok is used for statements that have to succeed and sits inside
// ASSERT_NO_FATAL_FAILURE so that a failed setup ends the test. Most tests start from the two rows
// of FreshTable, and the expected strings depend on exactly those values. The tests that create
// tables without dropping them first need a database that does not hold those names yet.
constexpr unsigned kCheckViolated = 3819;

// Unnamed constraints are numbered in the order written and a named one uses up no number: a > 0
// becomes t_chk_1, sum_small keeps its name, and c <> 0 becomes t_chk_2. The tests look for these
// names, so reordering the clauses changes what they must expect.
constexpr char kMakeTable[] =
    "CREATE TABLE t (id INT PRIMARY KEY, a INT, b INT, CHECK (a > 0), CONSTRAINT sum_small CHECK (a + b < 100), "
    "c INT CHECK (c <> 0))";

class CheckConstraints : public ClientStatements {
 protected:
  // Gives a result as one string, commas between fields and semicolons between rows. It returns a
  // value, so it cannot use ASSERT; a failing query is recorded by EXPECT and the joined text is
  // still returned. The default query orders by id to make the string predictable.
  std::string Rows(const std::string& query = "SELECT * FROM t ORDER BY id") {
    const ClientReply reply = Run(query);
    EXPECT_EQ(reply.error, 0u) << query << ": " << reply.message;
    return JoinedRows(reply);
  }
  // Returns void because ASSERT needs that. A fatal failure leaves just this function, so callers
  // wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
  void FreshTable() {
    ASSERT_NO_FATAL_FAILURE(Ok("DROP TABLE IF EXISTS t"));
    ASSERT_NO_FATAL_FAILURE(Ok(kMakeTable));
    // Row 2 holds NULL in c, so the setup itself depends on an unknown condition passing.
    ASSERT_NO_FATAL_FAILURE(Ok("INSERT INTO t VALUES (1, 1, 1, 1), (2, 10, 20, NULL)"));
  }
};

// Several cases mix good and bad rows, to show that the good ones are not kept. With b = b + 80,
// row 1 would reach 1 + 81 = 82 and pass, but row 2 reaches 10 + 100 = 110 and breaks sum_small,
// so both must stay as they were. The REPLACE of id 1 likewise must not lose the old row.
TEST_F(CheckConstraints, EveryWriteStatementRefusesAFalseRowAndChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(FreshTable());
  const std::string before = Rows();
  ASSERT_EQ(before, "1,1,1,1;2,10,20,NULL");
  struct Case {
    const char* statement;
    const char* constraint;  // named in the message
  } const cases[] = {
      {"INSERT INTO t VALUES (3, -1, 1, 1)", "t_chk_1"},
      {"INSERT INTO t VALUES (3, 50, 60, 1)", "sum_small"},
      {"INSERT INTO t VALUES (3, 1, 1, 1), (4, 1, 1, 0)", "t_chk_2"},
      {"INSERT INTO t (id, a, b, c) VALUES (3, 1, 1, 5), (4, 0, NULL, NULL)", "t_chk_1"},
      {"INSERT INTO t SET id = 3, a = 2, c = 0", "t_chk_2"},
      {"UPDATE t SET a = -5 WHERE id = 1", "t_chk_1"},
      {"UPDATE t SET b = b + 80", "sum_small"},
      {"UPDATE t SET c = 0 WHERE id = 2", "t_chk_2"},
      {"REPLACE INTO t VALUES (1, 0, 0, 1)", "t_chk_1"},
      {"REPLACE INTO t VALUES (5, 99, 1, 1)", "sum_small"},
      {"INSERT INTO t VALUES (1, 1, 1, 1) ON DUPLICATE KEY UPDATE a = -1", "t_chk_1"},
      {"INSERT INTO t SELECT id + 10, a - 1, b, 1 FROM t", "t_chk_1"},
      {"INSERT INTO t SELECT id + 10, a, b, 0 FROM t WHERE id = 2", "t_chk_2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    const ClientReply reply = Run(c.statement);
    EXPECT_EQ(reply.error, kCheckViolated) << reply.message;
    // The quotes are part of the search, so a longer name that merely begins with t_chk_1 does not
    // match.
    EXPECT_NE(reply.message.find(std::string("'") + c.constraint + "'"), std::string::npos) << reply.message;
    EXPECT_EQ(Rows(), before);
  }
  // NULL makes a condition unknown, which passes; true ones pass.
  ASSERT_NO_FATAL_FAILURE(Ok("INSERT INTO t VALUES (3, NULL, NULL, NULL), (4, 5, 5, 5)"));
  ASSERT_NO_FATAL_FAILURE(Ok("UPDATE t SET a = a + 1 WHERE id = 4"));
  ASSERT_NO_FATAL_FAILURE(Ok("REPLACE INTO t VALUES (1, 2, 2, 2)"));
  // Copies row 4 after its update, so row 14 carries a = 6 rather than 5.
  ASSERT_NO_FATAL_FAILURE(Ok("INSERT INTO t SELECT id + 10, a, b, c FROM t WHERE id = 4"));
  EXPECT_EQ(Rows(), "1,2,2,2;2,10,20,NULL;3,NULL,NULL,NULL;4,6,5,5;14,6,5,5");
}

TEST_F(CheckConstraints, InsertIgnoreLeavesTheFalseRowsOutWithAWarning) {
  ASSERT_NO_FATAL_FAILURE(FreshTable());
  const ClientReply reply = Run("INSERT IGNORE INTO t VALUES (3, -1, 1, 1), (4, 4, 4, 4), (5, 1, 1, 0)");
  ASSERT_EQ(reply.error, 0u) << reply.message;
  // Read before any further query, since the count belongs to the connection's latest statement.
  // Of ids 3, 4 and 5 just 4 is stored, giving 1.
  EXPECT_EQ(mysql_affected_rows(client_), 1u);
  EXPECT_EQ(WarningLines(), (std::vector<std::string>{"Warning 3819 Check constraint 't_chk_1' is violated.",
                                                       "Warning 3819 Check constraint 't_chk_2' is violated."}));
  EXPECT_EQ(Rows(), "1,1,1,1;2,10,20,NULL;4,4,4,4");
}

TEST_F(CheckConstraints, DefinitionsACheckMayNotHoldAreRefused) {
  ASSERT_NO_FATAL_FAILURE(FreshTable());
  const std::string table = CreateText();
  struct Case {
    const char* statement;
    unsigned error;
  } const cases[] = {
      {"CREATE TABLE r (a INT, CHECK (a > NOW()))", 3814},
      {"CREATE TABLE r (a INT CHECK (a < RAND()))", 3814},
      {"CREATE TABLE r (a DATETIME, CHECK (a < CURRENT_TIMESTAMP))", 3814},
      {"CREATE TABLE r (a VARCHAR(9), CHECK (a <> USER()))", 3814},
      {"CREATE TABLE r (a INT, CHECK (a > @limit))", 3816},
      {"CREATE TABLE r (a INT, CHECK (a > @@max_allowed_packet))", 3816},
      {"CREATE TABLE r (a INT, CHECK (a IN (SELECT id FROM t)))", 3815},
      {"CREATE TABLE r (a INT, CHECK (EXISTS (SELECT 1)))", 3815},
      {"CREATE TABLE r (a INT, CHECK (b > 0))", 1054},
      {"CREATE TABLE r (a INT, CONSTRAINT x CHECK (a > 0), CONSTRAINT X CHECK (a < 9))", 3822},
      {"CREATE TABLE r (a INT, CHECK ())", 1064},
      {"CREATE TABLE r (id INT AUTO_INCREMENT PRIMARY KEY, CHECK (id > 0))", 3818},
      {"CREATE TABLE r (a INT, g INT AS (a + 1) STORED, CHECK (g > 0))", 1235},
      // ALTER TABLE does not carry foreign keys yet: refused, never left
      // out.
      {"ALTER TABLE t ADD FOREIGN KEY (a) REFERENCES t (id)", 1235},
      {"ALTER TABLE t ADD CONSTRAINT fk FOREIGN KEY (a) REFERENCES t (id)", 1235},
      {"ALTER TABLE t DROP FOREIGN KEY fk", 1235},
      // Altered: a condition the rows break, names that are not there,
      // columns a condition reads.
      {"ALTER TABLE t ADD CHECK (b < 5)", kCheckViolated},
      {"ALTER TABLE t ADD CONSTRAINT sum_small CHECK (a > 0)", 3822},
      {"ALTER TABLE t ADD CHECK (a > NOW())", 3814},
      {"ALTER TABLE t ADD CHECK (z > 0)", 1054},
      {"ALTER TABLE t DROP CHECK nothing", 3940},
      {"ALTER TABLE t DROP CONSTRAINT nothing, ADD d INT", 3940},
      {"ALTER TABLE t DROP COLUMN c", 3959},
      {"ALTER TABLE t DROP b, ADD d INT", 3959},
      {"ALTER TABLE t RENAME COLUMN a TO z", 3959},
      {"ALTER TABLE t CHANGE a z INT", 3959},
  };
  // The whole list runs with foreign_key_checks on and off, because the refusals, those of foreign
  // key clauses included, must not depend on that setting.
  for (const bool key_checks : {true, false}) {
    ASSERT_NO_FATAL_FAILURE(Ok(std::string("SET foreign_key_checks = ") + (key_checks ? "1" : "0")));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.statement);
      EXPECT_EQ(Run(c.statement).error, c.error);
      // A lone t shows that no refused CREATE TABLE left r behind; the next two checks cover the
      // definition and rows that a refused ALTER TABLE might have changed.
      EXPECT_EQ(Rows("SHOW TABLES"), "t");
      EXPECT_EQ(CreateText(), table);
      EXPECT_EQ(Rows(), "1,1,1,1;2,10,20,NULL");
    }
  }
}

TEST_F(CheckConstraints, ShownTextMakesTheSameTableAgainAndARestartKeepsThem) {
  ASSERT_NO_FATAL_FAILURE(Ok(
      "CREATE TABLE t (a INT, s VARCHAR(10) CHECK (s <> 'it''s' AND LENGTH(s) < 5), CHECK ((a >= -1)) ENFORCED, "
      "CONSTRAINT in_list CHECK (a IN (1, 2, 3) OR a BETWEEN 10 AND 20 OR a IS NULL))"));
  const std::string shown = CreateText();
  // The constraints come out sorted by name, not in the order written. The doubled parentheses
  // around a >= -1 shrink to one pair inside those of CHECK, and ENFORCED is not printed. The
  // closing newline and parenthesis in the pattern pin these as the table's last lines.
  EXPECT_NE(shown.find("  CONSTRAINT `in_list` CHECK ((`a` IN (1, 2, 3) OR `a` BETWEEN 10 AND 20 OR `a` IS NULL)),\n"
                       "  CONSTRAINT `t_chk_1` CHECK ((`s` <> 'it''s' AND LENGTH(`s`) < 5)),\n"
                       "  CONSTRAINT `t_chk_2` CHECK ((`a` >= -1))\n)"),
            std::string::npos)
      << shown;
  ASSERT_NO_FATAL_FAILURE(Ok("DROP TABLE t"));
  ASSERT_NO_FATAL_FAILURE(Ok(shown));
  // Text made from the shown text must be identical, so names that were generated at first have to
  // survive as explicit ones.
  EXPECT_EQ(CreateText(), shown);
  ASSERT_NO_FATAL_FAILURE(Ok("INSERT INTO t VALUES (2, 'abc')"));
  ASSERT_NO_FATAL_FAILURE(Restart());
  // The statements below name t without a database, so one is selected again after the restart.
  ASSERT_NO_FATAL_FAILURE(Ok("USE shop"));
  EXPECT_EQ(CreateText(), shown);
  // 4 is neither in the list nor between 10 and 20, so in_list refuses it although it meets a >=
  // -1.
  EXPECT_EQ(Run("INSERT INTO t VALUES (4, 'x')").error, kCheckViolated);
  // The value is four characters long and passes the length test, so the refusal must come from
  // the comparison with the escaped quote.
  EXPECT_EQ(Run("INSERT INTO t VALUES (1, 'it''s')").error, kCheckViolated);
  EXPECT_EQ(Run("UPDATE t SET s = 'abcdef'").error, kCheckViolated);
  ASSERT_NO_FATAL_FAILURE(Ok("INSERT INTO t VALUES (15, NULL)"));
  EXPECT_EQ(Rows("SELECT * FROM t ORDER BY a"), "2,abc;15,NULL");
}

TEST_F(CheckConstraints, AlterTableKeepsAddsAndDropsThem) {
  ASSERT_NO_FATAL_FAILURE(FreshTable());
  // The table made anew keeps them, and its copy of the rows meets them.
  ASSERT_NO_FATAL_FAILURE(Ok("ALTER TABLE t ADD d INT DEFAULT 1, MODIFY b BIGINT"));
  EXPECT_EQ(Run("INSERT INTO t VALUES (3, -1, 1, 1, 1)").error, kCheckViolated);
  // The unnamed condition becomes t_chk_3, as 1 and 2 are taken. The stored rows have d = 1 and b
  // of 1 and 20, so both additions are accepted.
  ASSERT_NO_FATAL_FAILURE(Ok("ALTER TABLE t ADD CONSTRAINT d_small CHECK (d < 10), ADD CHECK (b <> 7)"));
  const std::string shown = CreateText();
  EXPECT_NE(shown.find("CONSTRAINT `d_small` CHECK ((`d` < 10))"), std::string::npos) << shown;
  EXPECT_NE(shown.find("CONSTRAINT `t_chk_3` CHECK ((`b` <> 7))"), std::string::npos) << shown;
  EXPECT_EQ(Run("UPDATE t SET d = 10").error, kCheckViolated);
  EXPECT_EQ(Run("INSERT INTO t VALUES (3, 1, 7, 1, 1)").error, kCheckViolated);
  ASSERT_NO_FATAL_FAILURE(Ok("ALTER TABLE t DROP CHECK t_chk_1, DROP CONSTRAINT d_small"));
  // Breaks both dropped conditions, with a = -1 and d = 50, while meeting the remaining ones: a +
  // b is 0, b is not 7 and c is not 0.
  ASSERT_NO_FATAL_FAILURE(Ok("INSERT INTO t VALUES (3, -1, 1, 1, 50)"));
  EXPECT_EQ(CreateText().find("t_chk_1"), std::string::npos);
  // With its CHECKs gone a column drops.
  ASSERT_NO_FATAL_FAILURE(Ok("ALTER TABLE t DROP CHECK t_chk_2, DROP c"));
  // With c gone the last field is d, which is 1 from the default in the first two rows.
  EXPECT_EQ(Rows(), "1,1,1,1;2,10,20,1;3,-1,1,50");
}

TEST_F(CheckConstraints, RenameAloneOrBesideClausesRenamesTheTable) {
  ASSERT_NO_FATAL_FAILURE(FreshTable());
  ASSERT_NO_FATAL_FAILURE(Ok("CREATE TABLE other (x INT)"));
  EXPECT_EQ(Run("ALTER TABLE t RENAME TO other").error, 1050u);
  EXPECT_EQ(Run("ALTER TABLE t ADD d INT, RENAME TO other").error, 1050u);
  EXPECT_EQ(Run("ALTER TABLE nothing RENAME TO u").error, 1146u);
  // Into a database that is not there: refused, nothing changed.
  EXPECT_EQ(Run("ALTER TABLE t RENAME TO nodb.u").error, 1049u);
  EXPECT_EQ(Run("ALTER TABLE t ADD d INT, RENAME TO nodb.u").error, 1049u);
  EXPECT_EQ(Rows("SHOW TABLES"), "other;t");
  // Four fields per row show that ADD d was not applied when the rename beside it failed.
  EXPECT_EQ(Rows("SELECT * FROM t ORDER BY id"), "1,1,1,1;2,10,20,NULL");
  ASSERT_NO_FATAL_FAILURE(Ok("ALTER TABLE t RENAME TO u"));
  // Together with the statements around it this covers the spellings TO, AS and the bare name, and
  // here the added column must arrive along with the new name.
  ASSERT_NO_FATAL_FAILURE(Ok("ALTER TABLE u RENAME AS v, ADD d INT DEFAULT 4"));
  ASSERT_NO_FATAL_FAILURE(Ok("ALTER TABLE v RENAME w"));
  EXPECT_EQ(Rows("SHOW TABLES"), "other;w");
  EXPECT_EQ(Rows("SELECT * FROM w ORDER BY id"), "1,1,1,1,4;2,10,20,NULL,4");
  // The condition on a still holds after three renames, the second of which also changed the
  // columns.
  EXPECT_EQ(Run("INSERT INTO w VALUES (3, -1, 1, 1, 1)").error, kCheckViolated);
}

}  // namespace
}  // namespace trelun::e2e
