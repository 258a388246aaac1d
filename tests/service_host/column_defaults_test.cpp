// A column's DEFAULT is checked when the column is made: CREATE TABLE and
// the ALTER TABLE clauses that give a column a default (ADD, MODIFY,
// CHANGE, ALTER COLUMN … SET DEFAULT) refuse a value the column cannot
// hold with 1067 "Invalid default value for 'c'", in every sql_mode, and
// change nothing; a value the column takes, perhaps rounded, is kept.
// Every answer here is MariaDB 10.11's (and MySQL 5.7's).
#include <gtest/gtest.h>

#include <string>

#include "tests/service_host/client_statements.h"
#include "tests/service_host/joined_rows.h"

namespace trelun::e2e {
namespace {

struct DefaultCase {
  const char* column;  // the definition of column c
  bool valid;
};

// Values a column refuses, and values close to them that it takes.
constexpr DefaultCase kDefaults[] = {
    {"c INT DEFAULT 'abc'", false},
    {"c INT DEFAULT '5x'", false},
    {"c INT DEFAULT '5'", true},
    {"c INT DEFAULT 1.5", true},
    {"c INT DEFAULT '1.5'", true},
    {"c TINYINT DEFAULT 300", false},
    {"c TINYINT DEFAULT 127", true},
    {"c INT UNSIGNED DEFAULT -1", false},
    {"c DOUBLE DEFAULT 'x'", false},
    {"c DECIMAL(6,1) DEFAULT 1.25", true},
    {"c DECIMAL(4,2) DEFAULT 100", false},
    {"c VARCHAR(3) DEFAULT 'abcdef'", false},
    {"c VARCHAR(3) DEFAULT 'abc'", true},
    {"c BINARY(2) DEFAULT 'abc'", false},
    {"c TEXT DEFAULT 'x'", true},
    {"c DATE DEFAULT 'x'", false},
    {"c DATE DEFAULT '2020-13-01'", false},
    {"c DATE DEFAULT '2020-12-01'", true},
    {"c DATETIME DEFAULT 0", true},
    {"c TIME DEFAULT '25:00:00'", true},
    {"c TIME DEFAULT 0", true},
    {"c TIME DEFAULT 235960", false},
    {"c TIMESTAMP DEFAULT CURRENT_TIMESTAMP", true},
    {"c DATETIME DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP", true},
    {"c ENUM('a','b') DEFAULT 'c'", false},
    {"c ENUM('a','b') DEFAULT 'b'", true},
    {"c SET('a','b') DEFAULT 'a,c'", false},
    {"c SET('a','b') DEFAULT 'a,b'", true},
    {"c VARCHAR(5) CHARACTER SET ascii DEFAULT 'é'", false},
    {"c VARCHAR(5) CHARACTER SET ascii DEFAULT 'e'", true},
    {"c VARCHAR(5) CHARACTER SET latin1 DEFAULT 'é'", true},
    {"c INT NOT NULL DEFAULT NULL", false},
    {"c INT DEFAULT NULL", true},
};

class ColumnDefaults : public ClientStatements {
 protected:
  std::string Rows(const std::string& query) {
    const ClientReply reply = Run(query);
    EXPECT_EQ(reply.error, 0u) << query << ": " << reply.message;
    return JoinedRows(reply);
  }
  // The answer's error, with its message naming the column when refused.
  void ExpectAnswer(const std::string& statement, bool valid) {
    const ClientReply reply = Run(statement);
    if (valid) {
      EXPECT_EQ(reply.error, 0u) << statement << ": " << reply.message;
    } else {
      EXPECT_EQ(reply.error, 1067u) << statement << ": " << reply.message;
      EXPECT_NE(reply.message.find("Invalid default value for 'c'"), std::string::npos) << statement << ": "
                                                                                      << reply.message;
    }
  }
};

TEST_F(ColumnDefaults, CreateTableRefusesADefaultItsColumnCannotHoldInEveryMode) {
  for (const char* mode : {"STRICT_TRANS_TABLES", ""}) {
    ASSERT_NO_FATAL_FAILURE(Ok(std::string("SET sql_mode = '") + mode + "'"));
    for (const DefaultCase& c : kDefaults) {
      SCOPED_TRACE(std::string(c.column) + " in mode '" + mode + "'");
      ASSERT_NO_FATAL_FAILURE(Ok("DROP TABLE IF EXISTS t"));
      ExpectAnswer(std::string("CREATE TABLE t (id INT, ") + c.column + ")", c.valid);
      EXPECT_EQ(Rows("SHOW TABLES LIKE 't'"), c.valid ? "t" : "");
    }
  }
}

// The zero date is a default only where NO_ZERO_DATE is not set, strict
// or not; a date with a zero month is one.
TEST_F(ColumnDefaults, AZeroDateDefaultIsRefusedUnderNoZeroDate) {
  struct ZeroCase {
    const char* mode;
    const char* column;
    bool valid;
  } const cases[] = {
      {"STRICT_TRANS_TABLES,NO_ZERO_DATE", "c DATETIME DEFAULT '0000-00-00 00:00:00'", false},
      {"STRICT_TRANS_TABLES,NO_ZERO_DATE", "c DATE DEFAULT '0000-00-00'", false},
      {"STRICT_TRANS_TABLES,NO_ZERO_DATE", "c DATETIME DEFAULT 0", false},
      {"STRICT_TRANS_TABLES,NO_ZERO_DATE", "c TIME DEFAULT '00:00:00'", true},
      {"NO_ZERO_DATE", "c TIMESTAMP NOT NULL DEFAULT '0000-00-00 00:00:00'", false},
      {"STRICT_TRANS_TABLES", "c DATETIME DEFAULT '0000-00-00 00:00:00'", true},
      {"STRICT_TRANS_TABLES", "c DATE DEFAULT '0000-00-00'", true},
      {"", "c TIMESTAMP NOT NULL DEFAULT '0000-00-00 00:00:00'", true},
  };
  for (const ZeroCase& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " in mode '" + c.mode + "'");
    ASSERT_NO_FATAL_FAILURE(Ok(std::string("SET sql_mode = '") + c.mode + "'"));
    ASSERT_NO_FATAL_FAILURE(Ok("DROP TABLE IF EXISTS t"));
    ExpectAnswer(std::string("CREATE TABLE t (id INT, ") + c.column + ")", c.valid);
  }
}

// A valid default is what a row that leaves the column out reads: a text
// for a number rounded as a stored value is ('1.5' is 2), a number for a
// date or time read by its digits (0 is midnight, 20200102 that day).
TEST_F(ColumnDefaults, ATakenDefaultIsWhatRowsRead) {
  ASSERT_NO_FATAL_FAILURE(Ok("CREATE TABLE t (id INT, a INT DEFAULT '5', b DECIMAL(6,1) DEFAULT 1.25, "
                             "c SET('a','b') DEFAULT 'b,a', d VARCHAR(3) DEFAULT 'abc')"));
  ASSERT_NO_FATAL_FAILURE(Ok("INSERT INTO t (id) VALUES (1)"));
  EXPECT_EQ(Rows("SELECT * FROM t"), "1,5,1.3,a,b,abc");
  const struct {
    const char* column;
    const char* read;
  } cases[] = {
      {"c INT DEFAULT '1.5'", "2"},
      {"c INT DEFAULT '-2.5'", "-3"},
      {"c INT DEFAULT 1.5", "2"},
      {"c TINYINT DEFAULT '1.4e1'", "14"},
      {"c BIGINT DEFAULT '7.49'", "7"},
      {"c DOUBLE DEFAULT '2.5'", "2.5"},
      {"c TIME DEFAULT 0", "00:00:00"},
      {"c TIME DEFAULT 123456", "12:34:56"},
      {"c DATE DEFAULT 20200102", "2020-01-02"},
      {"c DATETIME DEFAULT 20200102030405", "2020-01-02 03:04:05"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    ASSERT_NO_FATAL_FAILURE(Ok("DROP TABLE t"));
    ASSERT_NO_FATAL_FAILURE(Ok(std::string("CREATE TABLE t (id INT, ") + c.column + ")"));
    ASSERT_NO_FATAL_FAILURE(Ok("INSERT INTO t (id) VALUES (1)"));
    EXPECT_EQ(Rows("SELECT c FROM t"), c.read);
    // A column added with the default gives it to the rows already there.
    ASSERT_NO_FATAL_FAILURE(Ok(std::string("ALTER TABLE t ADD c2") + (c.column + 1)));
    EXPECT_EQ(Rows("SELECT c2 FROM t"), c.read);
  }
}

// The ALTER TABLE clauses that set a default check it as CREATE TABLE
// does, on a table with rows and on an empty one, and a refusal leaves
// the table as it was.
TEST_F(ColumnDefaults, AlterTableRefusesADefaultItsColumnCannotHoldAndChangesNothing) {
  struct Clause {
    const char* alter;
    bool valid;
  } const clauses[] = {
      {"ALTER TABLE t ADD c INT DEFAULT 'abc'", false},
      {"ALTER TABLE t ADD c TINYINT DEFAULT 300", false},
      {"ALTER TABLE t ADD c INT NOT NULL DEFAULT 5", true},
      {"ALTER TABLE t MODIFY c VARCHAR(3) DEFAULT 'abcdef'", false},
      {"ALTER TABLE t MODIFY c ENUM('x','y') DEFAULT 'z'", false},
      {"ALTER TABLE t MODIFY c VARCHAR(3) DEFAULT 'abc'", true},
      {"ALTER TABLE t CHANGE c c DATE DEFAULT '2020-13-01'", false},
      {"ALTER TABLE t CHANGE c c VARCHAR(20) DEFAULT '2020-13-01'", true},
      {"ALTER TABLE t ALTER COLUMN c SET DEFAULT 'abc'", false},
      {"ALTER TABLE t ALTER c SET DEFAULT 300", false},
      {"ALTER TABLE t ALTER c SET DEFAULT 7", true},
  };
  for (const bool with_rows : {true, false}) {
    for (const Clause& clause : clauses) {
      SCOPED_TRACE(std::string(clause.alter) + (with_rows ? " with rows" : " on an empty table"));
      ASSERT_NO_FATAL_FAILURE(Ok("DROP TABLE IF EXISTS t"));
      const bool adds = std::string(clause.alter).find(" ADD ") != std::string::npos;
      ASSERT_NO_FATAL_FAILURE(Ok(adds ? "CREATE TABLE t (id INT PRIMARY KEY)"
                                      : "CREATE TABLE t (id INT PRIMARY KEY, c TINYINT DEFAULT 1)"));
      if (with_rows) {
        ASSERT_NO_FATAL_FAILURE(Ok(adds ? "INSERT INTO t VALUES (1)" : "INSERT INTO t VALUES (1, 2)"));
      }
      const std::string shown = CreateText();
      const std::string rows = Rows("SELECT * FROM t");
      ExpectAnswer(clause.alter, clause.valid);
      if (!clause.valid) {
        EXPECT_EQ(CreateText(), shown);
        EXPECT_EQ(Rows("SELECT * FROM t"), rows);
      } else {
        EXPECT_NE(CreateText(), shown);
      }
      EXPECT_EQ(Rows("SHOW TABLES"), "t");
    }
  }
}

}  // namespace
}  // namespace trelun::e2e
