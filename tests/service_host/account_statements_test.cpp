// Accounts made and changed in SQL as a stock client's user meets them:
// a second account logs in with its password, reads what it was granted
// and nothing more, loses a right for its next statement once revoked, and
// is gone for new logins once dropped; the refusals carry MySQL's numbers;
// accounts and grants survive a stop and a kill of both services; and a
// password never shows in the clear where statements are recorded.
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>
#include <string_view>

#include "platform/tests/support/service_processes.h"
#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

// MySQL's numbers.
constexpr unsigned kDbAccessDenied = 1044;
constexpr unsigned kAccessDeniedLogin = 1045;
constexpr unsigned kNoSuchGrant = 1141;
constexpr unsigned kTableAccessDenied = 1142;
constexpr unsigned kIllegalGrantForTable = 1144;
constexpr unsigned kWrongUsage = 1221;
constexpr unsigned kSpecificAccess = 1227;
constexpr unsigned kCannotUser = 1396;

class AccountStatements : public ClientStatements {
 protected:
  void SetUp() override {
    ClientStatements::SetUp();
    if (HasFatalFailure()) return;
    for (const char* statement : {"CREATE DATABASE other", "CREATE TABLE shop.t (a INT, b INT)",
                                  "INSERT INTO shop.t VALUES (1, 2)", "CREATE TABLE other.o (x INT)"}) {
      ASSERT_EQ(Run(statement).error, 0u) << statement;
    }
  }
  void TearDown() override {
    for (MYSQL* session : sessions_) mysql_close(session);
    sessions_.clear();
    ClientStatements::TearDown();
  }

  // A login of `user`: the connection (closed at the end), or null with
  // the client's error number in *error.
  MYSQL* Login(const char* user, const char* password, const char* database = nullptr, unsigned* error = nullptr) {
    MYSQL* session = mysql_init(nullptr);
    if (mysql_real_connect(session, "127.0.0.1", user, password, database, port_, nullptr, 0) == nullptr) {
      if (error != nullptr) *error = mysql_errno(session);
      mysql_close(session);
      return nullptr;
    }
    sessions_.push_back(session);
    return session;
  }
  unsigned LoginError(const char* user, const char* password, const char* database = nullptr) {
    unsigned error = 0;
    return Login(user, password, database, &error) != nullptr ? 0 : error;
  }
  std::string As(MYSQL* session, const std::string& statement) { return Answer(Run(session, statement)); }
  std::string Root(const std::string& statement) { return Answer(Run(statement)); }
  // The refusal's number and the text after the server's prefix.
  static std::string Refusal(const ClientReply& reply) {
    const size_t start = reply.message.find("description:");
    const std::string text = start == std::string::npos ? reply.message : reply.message.substr(start + 12);
    return std::to_string(reply.error) + " " + text;
  }
  static std::string Error(unsigned number) { return "error " + std::to_string(number); }

  std::vector<MYSQL*> sessions_;
};

TEST_F(AccountStatements, ASecondAccountHoldsWhatItWasGrantedUntilRevoked) {
  ASSERT_EQ(Root("CREATE USER 'bob'@'%' IDENTIFIED BY 'pw1'"), "");
  EXPECT_EQ(Root("CREATE USER 'bob'@'%' IDENTIFIED BY 'other'"), Error(kCannotUser));
  EXPECT_EQ(Root("CREATE USER IF NOT EXISTS 'bob'@'%'"), "");
  EXPECT_EQ(LoginError("bob", "wrong"), kAccessDeniedLogin);
  ASSERT_EQ(Root("GRANT SELECT ON shop.* TO 'bob'@'%'"), "");
  EXPECT_EQ(Root("SHOW GRANTS FOR 'bob'@'%'"), "GRANT USAGE ON *.* TO 'bob'@'%';GRANT SELECT ON `shop`.* TO 'bob'@'%'");
  // A bare `user` is mysql.user's column, USER() the call.
  EXPECT_EQ(Root("SELECT user, host FROM mysql.user WHERE host = '%'"), "bob|%");
  EXPECT_EQ(Root("SELECT USER() = CURRENT_USER"), "1");

  MYSQL* bob = Login("bob", "pw1", "shop");
  ASSERT_NE(bob, nullptr);
  EXPECT_EQ(As(bob, "SELECT a, b FROM t"), "1|2");
  EXPECT_EQ(As(bob, "INSERT INTO t VALUES (3, 4)"), Error(kTableAccessDenied));
  EXPECT_EQ(As(bob, "SELECT x FROM other.o"), Error(kTableAccessDenied));
  EXPECT_EQ(As(bob, "USE other"), Error(kDbAccessDenied));
  EXPECT_EQ(As(bob, "SELECT DATABASE()"), "shop");
  EXPECT_EQ(LoginError("bob", "pw1", "other"), kDbAccessDenied);
  // Without GRANT OPTION or CREATE USER nothing of the accounts changes.
  EXPECT_EQ(As(bob, "GRANT SELECT ON shop.* TO root@localhost"), Error(kDbAccessDenied));
  EXPECT_EQ(As(bob, "CREATE USER eve"), Error(kSpecificAccess));
  EXPECT_EQ(As(bob, "SET PASSWORD FOR root@localhost = 'x'"), Error(kSpecificAccess));

  // A grant of a column, and the level refusals.
  ASSERT_EQ(Root("GRANT INSERT (b, a), UPDATE (b) ON shop.t TO bob"), "");
  EXPECT_EQ(As(bob, "INSERT INTO t (a) VALUES (5)"), "");
  EXPECT_EQ(Root("SHOW GRANTS FOR bob"),
            "GRANT USAGE ON *.* TO 'bob'@'%';GRANT SELECT ON `shop`.* TO 'bob'@'%';"
            "GRANT INSERT (a, b), UPDATE (b) ON `shop`.`t` TO 'bob'@'%'");
  EXPECT_EQ(Root("GRANT SUPER ON shop.* TO bob"), Error(kWrongUsage));
  EXPECT_EQ(Root("GRANT CREATE USER ON shop.t TO bob"), Error(kIllegalGrantForTable));
  EXPECT_EQ(Root("GRANT SELECT ON shop.t TO nobody"), "error 1133");

  // REVOKE takes the right from the open session's next statement.
  ASSERT_EQ(Root("REVOKE SELECT ON shop.* FROM 'bob'@'%'"), "");
  EXPECT_EQ(As(bob, "SELECT a FROM t"), Error(kTableAccessDenied));
  EXPECT_EQ(Root("REVOKE SELECT ON shop.* FROM 'bob'@'%'"), Error(kNoSuchGrant));

  // A session changes its own password only.
  EXPECT_EQ(As(bob, "SET PASSWORD = 'pw2'"), "");
  EXPECT_EQ(LoginError("bob", "pw1"), kAccessDeniedLogin);
  EXPECT_EQ(LoginError("bob", "pw2"), 0u);
  EXPECT_EQ(As(bob, "ALTER USER USER() IDENTIFIED BY 'pw3'"), "");
  EXPECT_EQ(As(bob, "ALTER USER bob IDENTIFIED BY 'pw4'"), Error(kSpecificAccess));
  EXPECT_EQ(LoginError("bob", "pw3"), 0u);

  ASSERT_EQ(Root("DROP USER 'bob'@'%'"), "");
  EXPECT_EQ(LoginError("bob", "pw3"), kAccessDeniedLogin);
  EXPECT_EQ(Root("DROP USER 'bob'@'%'"), Error(kCannotUser));
  EXPECT_EQ(Root("DROP USER IF EXISTS 'bob'@'%'"), "");
}

// A list of accounts changes every one it can and names the others, and a
// refusal names what it refuses as MySQL's texts do.
TEST_F(AccountStatements, AnAccountListAndTheRefusalTexts) {
  ASSERT_EQ(Root("CREATE USER ida IDENTIFIED BY 'i1'"), "");
  const struct {
    const char* statement;
    const char* refusal;
  } cases[] = {
      {"CREATE USER ida, jon IDENTIFIED BY 'j1', kim", "1396 Operation CREATE USER failed for 'ida'@'%'"},
      {"CREATE USER jon, kim, lea", "1396 Operation CREATE USER failed for 'jon'@'%','kim'@'%'"},
      {"DROP USER kim, nobody, lea, ghost", "1396 Operation DROP USER failed for 'nobody'@'%','ghost'@'%'"},
      {"REVOKE SELECT ON shop.t FROM ida", "1147 There is no such grant defined for user 'ida' on host '%' on table 't'"},
      {"REVOKE INSERT (a) ON shop.t FROM ida",
       "1147 There is no such grant defined for user 'ida' on host '%' on table 't'"},
      {"REVOKE SELECT ON shop.* FROM ida", "1141 There is no such grant defined for user 'ida' on host '%'"},
  };
  for (const auto& c : cases) EXPECT_EQ(Refusal(Run(c.statement)), c.refusal) << c.statement;
  // The accounts that were not there were made, and the ones there dropped.
  EXPECT_EQ(Root("SELECT user FROM mysql.user WHERE host = '%' ORDER BY user"), "ida;jon");
  EXPECT_EQ(LoginError("jon", "j1"), 0u);
  EXPECT_EQ(LoginError("ida", "i1"), 0u);

  MYSQL* ida = Login("ida", "i1");
  ASSERT_NE(ida, nullptr);
  EXPECT_EQ(Refusal(Run(ida, "CREATE USER eve")),
            "1227 Access denied; you need (at least one of) the CREATE USER privilege(s) for this operation");
  for (const char* statement : {"CREATE TABLE shop.n (a INT)", "USE shop"}) {
    EXPECT_EQ(Refusal(Run(ida, statement)), "1044 Access denied for user 'ida'@'%' to database 'shop'") << statement;
  }
  EXPECT_NE(mysql_select_db(ida, "shop"), 0);
  EXPECT_EQ(mysql_errno(ida), kDbAccessDenied);
  EXPECT_NE(std::string_view(mysql_error(ida)).find("Access denied for user 'ida'@'%' to database 'shop'"),
            std::string_view::npos)
      << mysql_error(ida);
  MYSQL* refused = mysql_init(nullptr);
  EXPECT_EQ(mysql_real_connect(refused, "127.0.0.1", "ida", "i1", "shop", port_, nullptr, 0), nullptr);
  EXPECT_EQ(mysql_errno(refused), kDbAccessDenied);
  EXPECT_NE(std::string_view(mysql_error(refused)).find("Access denied for user 'ida'@'%' to database 'shop'"),
            std::string_view::npos)
      << mysql_error(refused);
  mysql_close(refused);
}

TEST_F(AccountStatements, RenameAlterAndRevokeEverything) {
  ASSERT_EQ(Root("CREATE USER ann@'%' IDENTIFIED WITH mysql_native_password BY 'a1'"), "");
  ASSERT_EQ(Root("GRANT ALL ON shop.* TO ann WITH GRANT OPTION"), "");
  ASSERT_EQ(Root("RENAME USER ann TO amy"), "");
  EXPECT_EQ(LoginError("ann", "a1"), kAccessDeniedLogin);
  MYSQL* amy = Login("amy", "a1", "shop");
  ASSERT_NE(amy, nullptr);
  EXPECT_EQ(As(amy, "SELECT a FROM t"), "1");
  // With GRANT OPTION on the database, amy grants within it.
  ASSERT_EQ(Root("CREATE USER cid IDENTIFIED BY 'c'"), "");
  EXPECT_EQ(As(amy, "GRANT SELECT ON shop.t TO cid"), "");
  EXPECT_EQ(As(amy, "GRANT SELECT ON other.* TO cid"), Error(kDbAccessDenied));
  EXPECT_EQ(Root("RENAME USER nobody TO somebody"), Error(kCannotUser));
  EXPECT_EQ(Root("ALTER USER nobody IDENTIFIED BY 'x'"), Error(kCannotUser));
  ASSERT_EQ(Root("ALTER USER amy IDENTIFIED BY 'a2'"), "");
  EXPECT_EQ(LoginError("amy", "a2"), 0u);
  ASSERT_EQ(Root("REVOKE ALL PRIVILEGES, GRANT OPTION FROM amy"), "");
  EXPECT_EQ(Root("SHOW GRANTS FOR amy"), "GRANT USAGE ON *.* TO 'amy'@'%'");
  EXPECT_EQ(As(amy, "SELECT a FROM t"), Error(kTableAccessDenied));
  EXPECT_EQ(Root("FLUSH PRIVILEGES"), "");
  // GRANT with a password makes a missing account, as MySQL 5.7 does.
  ASSERT_EQ(Root("GRANT SELECT ON shop.* TO newbie IDENTIFIED BY 'n1'"), "");
  MYSQL* newbie = Login("newbie", "n1", "shop");
  ASSERT_NE(newbie, nullptr);
  EXPECT_EQ(As(newbie, "SELECT b FROM t"), "2");
}

TEST_F(AccountStatements, AccountsSurviveAStopAndAKill) {
  ASSERT_EQ(Root("CREATE USER carl IDENTIFIED BY 'c1'"), "");
  ASSERT_EQ(Root("GRANT SELECT ON shop.* TO carl"), "");
  ASSERT_EQ(Root("SET PASSWORD FOR carl = PASSWORD('c2')"), "");
  Restart();
  ASSERT_FALSE(HasFatalFailure());
  MYSQL* carl = Login("carl", "c2", "shop");
  ASSERT_NE(carl, nullptr);
  EXPECT_EQ(As(carl, "SELECT a FROM t"), "1");

  // Answered, then both services killed: the account and its grant stay.
  ASSERT_EQ(Root("CREATE USER dora IDENTIFIED BY 'd1'"), "");
  ASSERT_EQ(Root("GRANT SELECT ON other.* TO dora"), "");
  for (MYSQL* session : sessions_) mysql_close(session);
  sessions_.clear();
  mysql_close(client_);
  client_ = nullptr;
  platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
  const CommandResult start = Config("start");
  ASSERT_EQ(start.exit_code, 0) << start.output;
  ASSERT_TRUE(WaitUntil([&] { return (client_ = Login("root", password_.c_str())) != nullptr; }));
  sessions_.clear();  // client_ is closed by the fixture
  EXPECT_EQ(Root("SHOW GRANTS FOR dora"), "GRANT USAGE ON *.* TO 'dora'@'%';GRANT SELECT ON `other`.* TO 'dora'@'%'");
  unsigned error = 0;
  MYSQL* dora = Login("dora", "d1", "other", &error);
  ASSERT_NE(dora, nullptr) << error;
  EXPECT_EQ(As(dora, "SELECT COUNT(*) FROM o"), "0");
  EXPECT_EQ(LoginError("carl", "c2"), 0u);
}

TEST_F(AccountStatements, APasswordIsNeverRecordedInTheClear) {
  const std::string secret = "Secret-Word-77";
  ASSERT_EQ(Root("CREATE USER eve IDENTIFIED BY '" + secret + "'"), "");
  // Failing statements go to the statement log with their text.
  EXPECT_EQ(Root("CREATE USER eve IDENTIFIED BY '" + secret + "'"), Error(kCannotUser));
  EXPECT_NE(Root("CREATE USER fay IDENTIFIED BY '" + secret + "' NONSENSE"), "");
  EXPECT_EQ(Root("ALTER USER nobody IDENTIFIED BY '" + secret + "'"), Error(kCannotUser));
  EXPECT_EQ(Root("GRANT SELECT ON shop.* TO nobody IDENTIFIED BY PASSWORD '" + secret + "'"), "error 1064");
  MYSQL* eve = Login("eve", secret.c_str());
  ASSERT_NE(eve, nullptr);
  EXPECT_EQ(As(eve, "SET PASSWORD FOR root@localhost = '" + secret + "'"), Error(kSpecificAccess));
  const ClientReply error = Run("CREATE USER eve IDENTIFIED BY '" + secret + "'");
  EXPECT_EQ(error.message.find(secret), std::string::npos) << error.message;
  // The stored form is the native hash, not the text.
  const ClientReply stored = Run("SELECT authentication_string FROM mysql.user");
  for (const auto& row : stored.rows) EXPECT_EQ(row[0].find(secret), std::string::npos);
  EXPECT_EQ(Root("SHOW PROCESSLIST").find(secret), std::string::npos);
  EXPECT_EQ(FilesText(LogFolder(), "").find(secret), std::string::npos);
}

}  // namespace
}  // namespace trelun::e2e
