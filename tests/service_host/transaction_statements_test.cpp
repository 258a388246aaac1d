// The transaction statements of TrelunService as MySQL clients meet them:
// the stock mariadb client and libmariadb against both services of a new
// instance. What a client reads of its session's transaction is the status
// of every OK and EOF, and the errors of savepoints it does not have.
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>
#include <vector>

#include "tests/service_host/connected_instance.h"

namespace trelun::e2e {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

constexpr unsigned kInTransaction = 1;  // SERVER_STATUS_IN_TRANS
constexpr unsigned kAutocommit = 2;     // SERVER_STATUS_AUTOCOMMIT

class TransactionStatements : public ConnectedInstance {
 protected:
  // These tests make their tables in the instance's own database; the
  // harness drops them after each test.
  bool SharesInstance() const override { return true; }
  // Runs one statement: 0, or the MySQL error number.
  unsigned Run(const char* statement) {
    if (mysql_query(client_, statement) == 0) {
      if (MYSQL_RES* rows = mysql_store_result(client_); rows != nullptr) mysql_free_result(rows);
      return 0;
    }
    return mysql_errno(client_);
  }
  unsigned Status() const { return client_->server_status & (kInTransaction | kAutocommit); }
};

TEST_F(TransactionStatements, EveryReplyCarriesTheSessionsTransactionState) {
  struct Step {
    const char* statement;
    unsigned error;
    unsigned status;
  };
  const Step steps[] = {
      // Nothing to commit or roll back: OK, nothing opens.
      {"COMMIT", 0, kAutocommit},
      {"ROLLBACK", 0, kAutocommit},
      {"BEGIN", 0, kInTransaction | kAutocommit},
      {"SAVEPOINT s1", 0, kInTransaction | kAutocommit},
      {"ROLLBACK TO SAVEPOINT s1", 0, kInTransaction | kAutocommit},
      // A savepoint the transaction does not have: refused, still open.
      {"ROLLBACK TO SAVEPOINT nope", 1305, kInTransaction | kAutocommit},
      {"RELEASE SAVEPOINT nope", 1305, kInTransaction | kAutocommit},
      {"RELEASE SAVEPOINT s1", 0, kInTransaction | kAutocommit},
      {"ROLLBACK TO SAVEPOINT s1", 1305, kInTransaction | kAutocommit},
      {"COMMIT", 0, kAutocommit},
      {"START TRANSACTION", 0, kInTransaction | kAutocommit},
      // BEGIN commits the open transaction and opens another.
      {"BEGIN", 0, kInTransaction | kAutocommit},
      {"ROLLBACK", 0, kAutocommit},
      {"RELEASE SAVEPOINT s1", 1305, kAutocommit},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.statement);
    EXPECT_EQ(Run(step.statement), step.error) << mysql_error(client_);
    EXPECT_EQ(Status(), step.status);
  }
}

TEST_F(TransactionStatements, AnUnknownSavepointIsNamedAsMySqlNamesIt) {
  ASSERT_EQ(Run("BEGIN"), 0u);
  ASSERT_EQ(Run("ROLLBACK TO SAVEPOINT missing"), 1305u);
  EXPECT_STREQ(mysql_sqlstate(client_), "42000");
  EXPECT_TRUE(Contains(mysql_error(client_), "SAVEPOINT MISSING does not exist")) << mysql_error(client_);
}

TEST_F(TransactionStatements, TheStockClientRunsTransactionsAndUse) {
  CommandResult run = Client(password_, "-e 'BEGIN; SAVEPOINT a; ROLLBACK TO a; COMMIT; COMMIT'");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  run = Client(password_, "-e 'BEGIN; ROLLBACK TO SAVEPOINT b'");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(Contains(run.output, "ERROR 1305 (42000)")) << run.output;
  run = Client(password_, "-e 'USE NoSuchDatabase'");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(Contains(run.output, "ERROR 1049")) << run.output;
  run = Client(password_, "-e 'USE Trelun; COMMIT'");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  // root holds RELOAD.
  run = Client(password_, "-e 'FLUSH STATUS; FLUSH HOSTS'");
  EXPECT_EQ(run.exit_code, 0) << run.output;
}

// A schema statement commits the open transaction before it runs, whatever
// it then answers.
TEST_F(TransactionStatements, ASchemaStatementCommitsTheOpenTransactionFirst) {
  const char* statements[] = {"CREATE TABLE T_IMPLICIT (A INT)", "DROP TABLE T_IMPLICIT_NONE",
                              "CREATE DATABASE D_IMPLICIT"};
  for (const char* statement : statements) {
    SCOPED_TRACE(statement);
    ASSERT_EQ(Run("BEGIN"), 0u);
    ASSERT_EQ(Status(), kInTransaction | kAutocommit);
    (void)Run(statement);
    // An ERR carries no status: a SAVEPOINT's OK says whether a
    // transaction is still open (it changes nothing outside one).
    ASSERT_EQ(Run("SAVEPOINT probe"), 0u);
    EXPECT_EQ(Status(), kAutocommit);
  }
}

// READ ONLY transactions, as drivers open them: a change inside one is
// refused with MySQL's 1792 and changes nothing, reads go on, and the mode
// ends with the transaction. SET TRANSACTION without a scope is for the
// next transaction only; SET SESSION for every one after it.
TEST_F(TransactionStatements, AReadOnlyTransactionRefusesChangesAndEndsWithIt) {
  ASSERT_EQ(Run("ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M"), 0u);
  ASSERT_EQ(Run("ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M"), 0u);
  ASSERT_EQ(Run("CREATE TABLE T_READ (A INT PRIMARY KEY)"), 0u);
  struct Step {
    const char* statement;
    unsigned error;
  };
  const Step steps[] = {
      {"START TRANSACTION READ ONLY", 0},
      {"SELECT COUNT(*) FROM T_READ", 0},
      {"INSERT INTO T_READ VALUES (1)", 1792},
      {"UPDATE T_READ SET A = 2", 1792},
      {"DELETE FROM T_READ", 1792},
      {"COMMIT", 0},
      {"INSERT INTO T_READ VALUES (1)", 0},
      {"START TRANSACTION READ WRITE, WITH CONSISTENT SNAPSHOT", 0},
      {"INSERT INTO T_READ VALUES (2)", 0},
      {"COMMIT", 0},
      {"START TRANSACTION READ ONLY, READ WRITE", 1064},
      // For the next transaction only: the autocommit statement after it.
      {"SET TRANSACTION READ ONLY", 0},
      {"INSERT INTO T_READ VALUES (3)", 1792},
      {"INSERT INTO T_READ VALUES (3)", 0},
      {"SET TRANSACTION READ ONLY", 0},
      {"BEGIN", 0},
      {"INSERT INTO T_READ VALUES (4)", 1792},
      {"ROLLBACK", 0},
      {"INSERT INTO T_READ VALUES (4)", 0},
      // For the session, until it is set back; READ WRITE overrides it.
      {"SET SESSION TRANSACTION READ ONLY", 0},
      {"INSERT INTO T_READ VALUES (5)", 1792},
      {"START TRANSACTION READ WRITE", 0},
      {"INSERT INTO T_READ VALUES (5)", 0},
      {"COMMIT", 0},
      {"DELETE FROM T_READ WHERE A = 5", 1792},
      {"SET SESSION TRANSACTION READ WRITE", 0},
      {"DELETE FROM T_READ WHERE A = 5", 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.statement);
    EXPECT_EQ(Run(step.statement), step.error) << mysql_error(client_);
  }
  ASSERT_EQ(mysql_query(client_, "SELECT GROUP_CONCAT(A ORDER BY A) FROM T_READ"), 0) << mysql_error(client_);
  MYSQL_RES* rows = mysql_store_result(client_);
  ASSERT_NE(rows, nullptr);
  MYSQL_ROW row = mysql_fetch_row(rows);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row[0], "1,2,3,4");
  mysql_free_result(rows);
}

// A session that ends with its transaction open leaves no transaction
// behind: another session's work goes on.
TEST_F(TransactionStatements, ASessionEndingInsideATransactionRollsItBack) {
  ASSERT_EQ(Run("BEGIN"), 0u);
  mysql_close(client_);
  client_ = mysql_init(nullptr);
  ASSERT_NE(mysql_real_connect(client_, "127.0.0.1", "root", password_.c_str(), nullptr, port_, nullptr, 0), nullptr)
      << mysql_error(client_);
  EXPECT_EQ(Status(), kAutocommit);
  EXPECT_EQ(Run("BEGIN"), 0u);
  EXPECT_EQ(Run("COMMIT"), 0u);
  EXPECT_EQ(Status(), kAutocommit);
}

}  // namespace
}  // namespace trelun::e2e
