// A statement the server cannot read answers MySQL's syntax error through
// libmariadb: 1064, SQLSTATE 42000 and MySQL's text quoting the statement
// from the first word the parser could not take (at most 80 characters,
// '' at the statement's end) with the line that word is on; also when the
// statement is prepared. Refusals of what was read keep their own MySQL
// numbers. The quotes are MariaDB 10.11's (its text names itself and cuts
// at 77 characters with "...", where MySQL quotes 80).
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>

#include "tests/service_host/answer_cases.h"
#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

constexpr char kHead[] =
    "You have an error in your SQL syntax; check the manual that corresponds to your MySQL server version for the "
    "right syntax to use near '";

std::string SyntaxError(const std::string& near, int line) { return kHead + near + "' at line " + std::to_string(line); }

class SyntaxErrors : public ClientStatements {
 protected:
  void SetUp() override {
    ClientStatements::SetUp();
    if (HasFatalFailure()) return;
    const ClientReply made = Run("CREATE TABLE t (a INT, b INT)");
    ASSERT_EQ(made.error, 0u) << made.message;
  }
};

TEST_F(SyntaxErrors, QuoteTheStatementFromTheFirstWordNotReadWithItsLine) {
  const std::string digits(90, '7');
  struct Case {
    std::string statement;
    std::string near;
    int line;
  };
  const Case cases[] = {
      {"SELECT * FROM t WHERE a = = 1", "= 1", 1},
      {"SELECT * FROM t WHERE", "", 1},
      {"SELECT a\nFROM t\nWHERE a = = 1", "= 1", 3},
      {"SELECT * FROM t WHERE a = = 1 AND b = " + digits, "= 1 AND b = " + digits.substr(0, 68), 1},
      {"select 1 from dual where a in ()", ")", 1},
      {"SELECT a FROM t WHERE a = 1 AND", "", 1},
      {"UPDATE t SET a = WHERE a = 1", "WHERE a = 1", 1},
      {"LOCK TABLES t READ t WRITE", "t WRITE", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    const ClientReply reply = Run(c.statement);
    EXPECT_EQ(reply.error, 1064u);
    EXPECT_STREQ(mysql_sqlstate(client_), "42000");
    EXPECT_EQ(reply.message, SyntaxError(c.near, c.line));
  }
  // The same when the statement is prepared.
  MYSQL_STMT* prepared = mysql_stmt_init(client_);
  ASSERT_NE(prepared, nullptr);
  const std::string text = "SELECT a FROM t WHERE a = = ?";
  EXPECT_NE(mysql_stmt_prepare(prepared, text.c_str(), text.size()), 0);
  EXPECT_EQ(mysql_stmt_errno(prepared), 1064u);
  EXPECT_EQ(std::string(mysql_stmt_error(prepared)), SyntaxError("= ?", 1));
  mysql_stmt_close(prepared);
  // The connection goes on.
  CheckAnswers(client_, {{"SELECT 1", "1", 0}});
}

// The common shapes of a mistyped statement quote what MySQL quotes: the
// statement from the first word its grammar cannot take ('' at the end).
// The quotes are MariaDB 10.11's, which follows MySQL's grammar here; where
// MariaDB differs (an unknown type is its own 4161) MySQL's rule stands.
TEST_F(SyntaxErrors, CommonMistakesQuoteWhereMySqlsGrammarStops) {
  struct Case {
    const char* statement;
    const char* near;
  };
  const Case cases[] = {
      // A misspelt keyword.
      {"SELEC a FROM t", "SELEC a FROM t"},
      {"SELECT a FORM t", "t"},
      {"SELECT a FROM t WHER a = 1", "a = 1"},
      {"SELECT a FROM t WHERE a = 1 ORDR BY a", "ORDR BY a"},
      {"DROP TABEL t", "TABEL t"},
      {"SHOW TABLESS", "TABLESS"},
      // A missing select item or table.
      {"SELECT FROM t", "FROM t"},
      {"SELECT a, FROM t", "FROM t"},
      {"SELECT DISTINCT FROM t", "FROM t"},
      {"SELECT a AS FROM t", "FROM t"},
      {"SELECT a FROM", ""},
      {"SELECT a FROM t,", ""},
      {"SELECT * FROM t JOIN", ""},
      {"SELECT * FROM t LEFT JOIN t u", ""},
      {"SELECT * FROM t LEFT JOIN t u WHERE t.a = 1", "WHERE t.a = 1"},
      {"SELECT * FROM t t1 JOIN t t2 USING a", "a"},
      // A bad expression.
      {"SELECT a FROM t WHERE a = 1 +", ""},
      {"SELECT 1 + FROM t", "FROM t"},
      {"SELECT a FROM t WHERE a = 1 AND OR b = 2", "OR b = 2"},
      {"SELECT a FROM t WHERE a BETWEEN 1", ""},
      {"SELECT a FROM t WHERE a IS NOT", ""},
      {"SELECT a FROM t WHERE a IS", ""},
      // A "(" left open.
      {"SELECT a FROM t WHERE (a = 1", ""},
      {"SELECT a FROM t WHERE a IN (1, 2", ""},
      {"SELECT a FROM t WHERE a IN (SELECT a FROM t", ""},
      {"SELECT (a + 1 FROM t", "FROM t"},
      {"SELECT COUNT(a FROM t", "FROM t"},
      {"SELECT MAX( FROM t", "FROM t"},
      {"INSERT INTO t VALUES (1, 2", ""},
      // A stray word at the end.
      {"SELECT a FROM t WHERE a = 1 foo", "foo"},
      {"SELECT a FROM t foo bar", "bar"},
      {"SELECT a FROM t LIMIT 1 foo", "foo"},
      {"SELECT a b c FROM t", "c FROM t"},
      // ORDER BY, GROUP BY, LIMIT and UNION.
      {"SELECT a FROM t ORDER a", "a"},
      {"SELECT a FROM t GROUP a", "a"},
      {"SELECT a FROM t ORDER BY", ""},
      {"SELECT a FROM t ORDER BY a DESCC", "DESCC"},
      {"SELECT a FROM t ORDER BY a LIMIT", ""},
      {"SELECT a FROM t LIMIT 1,", ""},
      {"SELECT a FROM t UNION", ""},
      // LIMIT takes whole numbers as written (or markers), nothing computed.
      {"SELECT a FROM t LIMIT -1", "-1"},
      {"SELECT a FROM t LIMIT 1 OFFSET -1", "-1"},
      {"SELECT a FROM t LIMIT 1.5", "1.5"},
      {"SELECT a FROM t LIMIT 1e1", "1e1"},
      {"SELECT a FROM t LIMIT 'a'", "'a'"},
      {"SELECT a FROM t LIMIT (1)", "(1)"},
      {"SELECT a FROM t LIMIT 1 + 1", "+ 1"},
      {"SELECT a FROM t LIMIT 2, 1.0", "1.0"},
      {"SELECT a FROM t LIMIT 1,2,3", ",3"},
      {"SELECT a FROM t LIMIT @n", "@n"},
      {"DELETE FROM t LIMIT -1", "-1"},
      {"UPDATE t SET a = 1 LIMIT 1.5", "1.5"},
      // A CASE without END, a NOT without its operand, a SHOW of nothing.
      {"SELECT CASE WHEN a = 1 THEN 1 FROM t", "FROM t"},
      {"SELECT CASE a WHEN 1 THEN 2 ELSE 3 FROM t", "FROM t"},
      {"SELECT (CASE WHEN 1 THEN 1) FROM t", ") FROM t"},
      {"SELECT a FROM t WHERE NOT", ""},
      {"SELECT a FROM t WHERE a = 1 AND NOT", ""},
      {"SHOW", ""},
      // UPDATE, DELETE and INSERT.
      {"UPDATE t a = 1", "= 1"},
      {"UPDATE SET a = 1", "SET a = 1"},
      {"DELETE t WHERE a = 1", "WHERE a = 1"},
      {"DELETE FROM WHERE a = 1", "WHERE a = 1"},
      {"DELETE FROM t WHERE", ""},
      {"INSERT t (a b) VALUES (1, 2)", "b) VALUES (1, 2)"},
      // A "," before the end of a list.
      {"CREATE TABLE x (a INT,)", ")"},
      {"CREATE TABLE x (a INT, KEY k (a),)", ")"},
      {"CREATE TABLE x (a INT, KEY k (a,))", "))"},
      {"CREATE TABLE x ()", ")"},
      {"CREATE TABLE x (a INT, KEY k ())", "))"},
      {"CREATE TABLE x (a INTT)", "INTT)"},
      {"CREATE INDEX k ON t (a,)", ")"},
      {"ALTER TABLE t ADD INDEX k (a,)", ")"},
      {"ALTER TABLE t ADD COLUMN c INT,", ""},
      {"SELECT a FROM t WHERE a IN (1, 2,)", ")"},
      {"SELECT a FROM t GROUP BY a,", ""},
      {"INSERT INTO t VALUES (1, 2,)", ")"},
      {"INSERT INTO t VALUES (1, 2),", ""},
      {"INSERT INTO t (a,) VALUES (1)", ") VALUES (1)"},
      {"UPDATE t SET a = 1, WHERE a = 1", "WHERE a = 1"},
      {"DELETE FROM t WHERE a IN (1,)", ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    const ClientReply reply = Run(c.statement);
    EXPECT_EQ(reply.error, 1064u);
    EXPECT_EQ(reply.message, SyntaxError(c.near, 1));
  }
  // Nothing of the refused statements was made; an outer join with its ON
  // before a comma stands.
  CheckAnswers(client_, {{"SHOW TABLES LIKE 'x'", "", 0},
                         {"SHOW INDEX FROM t", "", 0},
                         {"SELECT COUNT(*) FROM t LEFT JOIN t u ON t.a = u.a, t v", "0", 0},
                         {"SELECT COUNT(*) FROM t JOIN t u", "0", 0}});
}

TEST_F(SyntaxErrors, RefusalsOfWhatWasReadKeepTheirNumbers) {
  CheckAnswers(client_, {
      {"SELECT * FROM t x, t x", nullptr, 1066},
      {"CREATE TABLE z1 (a INT PRIMARY KEY, b INT PRIMARY KEY)", nullptr, 1068},
      {"CREATE TABLE z1 (a INT, b INT, KEY k (a), KEY k (b))", nullptr, 1061},
      {"CREATE TABLE z1 (a INT, a INT)", nullptr, 1060},
      {"SELECT nosuch FROM t", nullptr, 1054},
  });
  // MySQL's own refusals of a derived table without alias and of ORDER BY
  // or LIMIT on a UNION block that has no parentheses.
  const struct {
    const char* statement;
    unsigned error;
    const char* message;
  } refused[] = {
      {"SELECT * FROM (SELECT 1)", 1248, "Every derived table must have its own alias"},
      {"SELECT * FROM t, (SELECT a FROM t) WHERE 1", 1248, "Every derived table must have its own alias"},
      {"SELECT * FROM (SELECT 1 x) JOIN t", 1248, "Every derived table must have its own alias"},
      {"SELECT a FROM t ORDER BY a UNION SELECT b FROM t", 1221, "Incorrect usage of UNION and ORDER BY"},
      {"SELECT a FROM t LIMIT 1 UNION SELECT b FROM t", 1221, "Incorrect usage of UNION and LIMIT"},
      {"SELECT a FROM t UNION SELECT a FROM t ORDER BY a LIMIT 1 UNION SELECT 1", 1221,
       "Incorrect usage of UNION and ORDER BY"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.statement);
    const ClientReply reply = Run(c.statement);
    EXPECT_EQ(reply.error, c.error);
    EXPECT_TRUE(reply.message.ends_with(c.message)) << reply.message;
  }
  // With an alias, or in parentheses, the same queries answer.
  CheckAnswers(client_, {{"SELECT * FROM (SELECT 1) d", "1", 0},
                         {"SELECT COUNT(*) FROM t, (SELECT a FROM t) d WHERE 1", "0", 0},
                         {"(SELECT a FROM t ORDER BY a LIMIT 1) UNION (SELECT 2)", "2", 0},
                         {"SELECT 3 UNION SELECT 2 ORDER BY 1 LIMIT 1", "2", 0},
                         {"SHOW TABLES", "t", 0}});
}

}  // namespace
}  // namespace trelun::e2e
