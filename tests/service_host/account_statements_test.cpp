// Accounts made and changed in SQL as a stock client's user meets them:
// a second account logs in with its password, reads what it was granted
// and nothing more, loses a right for its next statement once revoked, and
// is gone for new logins once dropped; the refusals carry MySQL's numbers;
// accounts and grants survive a stop and a kill of both services; and a
// password never shows in the clear where statements are recorded. A
// narrow account's refusals are checked by what they leave: the rows and
// tables root finds afterwards.
#include <gtest/gtest.h>
#include <mysql.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tests/support/service_processes.h"
#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

// MySQL's numbers.
constexpr unsigned kDbAccessDenied = 1044;
constexpr unsigned kAccessDeniedLogin = 1045;
// A REVOKE that finds nothing to take answers 1141 at database level, while the same miss on a
// table or on one of its columns answers 1147, which the list test below writes out in full.
constexpr unsigned kNoSuchGrant = 1141;
constexpr unsigned kTableAccessDenied = 1142;
// Answered when the account holds the statement's right on the table, but a column the statement
// reads or writes is not covered. With SELECT (a) alone, SELECT * FROM t answers 1143; an account
// with no SELECT of any kind on the table gets 1142 instead.
constexpr unsigned kColumnAccessDenied = 1143;
constexpr unsigned kIllegalGrantForTable = 1144;
// The two level refusals differ by where the grant aims: GRANT SUPER on shop.* is 1221, and GRANT
// CREATE USER on the table shop.t is 1144.
constexpr unsigned kWrongUsage = 1221;
// The refusal for rights held on the whole server: making or changing accounts, SET GLOBAL, CREATE
// DATABASE, and a GRANT on *.* by somebody who may not give it. Refusals bound to one database
// answer 1044 instead.
constexpr unsigned kSpecificAccess = 1227;
constexpr unsigned kCannotUser = 1396;

// Runs SQL both as root, over the base fixture's client_, and as the narrow accounts under test,
// whose connections Login opens and sessions_ keeps. Expected answers are compared as one string,
// so a test reads as a list of statements and replies. The statements of one test build on each
// other: an account made, granted or changed in one line is what the next lines rely on.
class AccountStatements : public ClientStatements {
 protected:
  void SetUp() override {
    ClientStatements::SetUp();
    // An ASSERT that fails in the base SetUp returns only from that function, so without this
    // check the statements below would run against a server that may not be up.
    if (HasFatalFailure()) return;
    // The tests count on exactly this start: shop.t holds the one row 1|2 and other.o is empty.
    // The database shop must exist by now, since the list makes a table in it but not the database
    // itself. Changing a value here changes expected answers in nearly all the tests below.
    for (const char* statement : {"CREATE DATABASE other", "CREATE TABLE shop.t (a INT, b INT)",
                                  "INSERT INTO shop.t VALUES (1, 2)", "CREATE TABLE other.o (x INT)"}) {
      ASSERT_EQ(Run(statement).error, 0u) << statement;
    }
  }
  void TearDown() override {
    // sessions_ owns these handles, so a test that closes them itself, as those that restart or
    // kill the services do, must also clear the vector; otherwise each handle would be closed a
    // second time here.
    for (MYSQL* session : sessions_) mysql_close(session);
    sessions_.clear();
    ClientStatements::TearDown();
  }

  // A login of `user`: the connection (closed at the end), or null with
  // the client's error number in *error.
  MYSQL* Login(const char* user, const char* password, const char* database = nullptr, unsigned* error = nullptr) {
    MYSQL* session = mysql_init(nullptr);
    if (mysql_real_connect(session, "127.0.0.1", user, password, database, port_, nullptr, 0) == nullptr) {
      // The number has to be read before mysql_close, which frees the handle that holds it. A
      // failed login leaves nothing in sessions_, so it can be retried in a loop.
      if (error != nullptr) *error = mysql_errno(session);
      mysql_close(session);
      return nullptr;
    }
    sessions_.push_back(session);
    return session;
  }
  // Returns 0 for a login that succeeded. Such a login stays open in sessions_ until the test ends
  // or clears the vector, so it still counts as a session of that account, for example in a
  // process list.
  unsigned LoginError(const char* user, const char* password, const char* database = nullptr) {
    unsigned error = 0;
    return Login(user, password, database, &error) != nullptr ? 0 : error;
  }
  // Answer joins columns with "|" and rows with ";", so two rows of one column read "ida;jon" and
  // one row of two reads "1|2". An empty string stands both for a statement that succeeded without
  // rows and for a query that found none; a refusal reads "error 1142".
  std::string As(MYSQL* session, const std::string& statement) { return Answer(Run(session, statement)); }
  std::string Root(const std::string& statement) { return Answer(Run(statement)); }
  // The refusal's number and the text after the server's prefix.
  static std::string Refusal(const ClientReply& reply) {
    // The marker "description:" is 12 characters long, hence the + 12 that keeps only what follows
    // it. A message without the marker is taken whole. With the number in front, a reply becomes
    // text such as "1396 Operation CREATE USER failed for 'ida'@'%'".
    const size_t start = reply.message.find("description:");
    const std::string text = start == std::string::npos ? reply.message : reply.message.substr(start + 12);
    return std::to_string(reply.error) + " " + text;
  }
  // Must give the same form as Answer does for a failed statement, since the two strings are
  // compared directly.
  static std::string Error(unsigned number) { return "error " + std::to_string(number); }

  // Every connection Login opened and the test has not closed. The root connection client_ does
  // not belong here, because the base fixture closes it.
  std::vector<MYSQL*> sessions_;
};

// Follows one account from its creation to its drop over a single open connection, so that each
// GRANT, REVOKE and password change by root is seen to act without a new login.
TEST_F(AccountStatements, ASecondAccountHoldsWhatItWasGrantedUntilRevoked) {
  ASSERT_EQ(Root("CREATE USER 'bob'@'%' IDENTIFIED BY 'pw1'"), "");
  // The refused second CREATE USER must not touch the first account's password, nor may the IF NOT
  // EXISTS form after it, which succeeds without changing anything. The later login with pw1 shows
  // that both left it alone.
  EXPECT_EQ(Root("CREATE USER 'bob'@'%' IDENTIFIED BY 'other'"), Error(kCannotUser));
  EXPECT_EQ(Root("CREATE USER IF NOT EXISTS 'bob'@'%'"), "");
  EXPECT_EQ(LoginError("bob", "wrong"), kAccessDeniedLogin);
  ASSERT_EQ(Root("GRANT SELECT ON shop.* TO 'bob'@'%'"), "");
  // The USAGE line stands for the global level, where bob holds nothing, and comes before the
  // database line.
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
  // The refused USE leaves the session where it was, in shop, so the unqualified t in the
  // statements below still means shop.t.
  EXPECT_EQ(As(bob, "SELECT DATABASE()"), "shop");
  // The password is right and only the database is closed to bob, so the login fails with 1044, as
  // USE does, and not with the 1045 of a bad password.
  EXPECT_EQ(LoginError("bob", "pw1", "other"), kDbAccessDenied);
  // Without GRANT OPTION or CREATE USER nothing of the accounts changes.
  EXPECT_EQ(As(bob, "GRANT SELECT ON shop.* TO root@localhost"), Error(kDbAccessDenied));
  EXPECT_EQ(As(bob, "CREATE USER eve"), Error(kSpecificAccess));
  EXPECT_EQ(As(bob, "SET PASSWORD FOR root@localhost = 'x'"), Error(kSpecificAccess));

  // A grant of a column, and the level refusals.
  ASSERT_EQ(Root("GRANT INSERT (b, a), UPDATE (b) ON shop.t TO bob"), "");
  EXPECT_EQ(As(bob, "INSERT INTO t (a) VALUES (5)"), "");
  // The columns were granted as (b, a) and come back as (a, b): the text shows the server's order,
  // not that of the GRANT. An account named without a host, as in TO bob, is 'bob'@'%', so this
  // grant joins the earlier one.
  EXPECT_EQ(Root("SHOW GRANTS FOR bob"),
            "GRANT USAGE ON *.* TO 'bob'@'%';GRANT SELECT ON `shop`.* TO 'bob'@'%';"
            "GRANT INSERT (a, b), UPDATE (b) ON `shop`.`t` TO 'bob'@'%'");
  EXPECT_EQ(Root("GRANT SUPER ON shop.* TO bob"), Error(kWrongUsage));
  EXPECT_EQ(Root("GRANT CREATE USER ON shop.t TO bob"), Error(kIllegalGrantForTable));
  EXPECT_EQ(Root("GRANT SELECT ON shop.t TO nobody"), "error 1133");

  // REVOKE takes the right from the open session's next statement.
  ASSERT_EQ(Root("REVOKE SELECT ON shop.* FROM 'bob'@'%'"), "");
  // bob still holds INSERT and UPDATE on columns of t, but SELECT came only from the database
  // grant. With that gone no column is readable, so the answer is 1142 and not the column refusal
  // 1143.
  EXPECT_EQ(As(bob, "SELECT a FROM t"), Error(kTableAccessDenied));
  EXPECT_EQ(Root("REVOKE SELECT ON shop.* FROM 'bob'@'%'"), Error(kNoSuchGrant));

  // A session changes its own password only.
  EXPECT_EQ(As(bob, "SET PASSWORD = 'pw2'"), "");
  EXPECT_EQ(LoginError("bob", "pw1"), kAccessDeniedLogin);
  EXPECT_EQ(LoginError("bob", "pw2"), 0u);
  EXPECT_EQ(As(bob, "ALTER USER USER() IDENTIFIED BY 'pw3'"), "");
  // USER() is accepted for one's own account, but the same account written by name needs CREATE
  // USER, even when it is the session's own. The next login with pw3 shows that the refused
  // statement did not set pw4.
  EXPECT_EQ(As(bob, "ALTER USER bob IDENTIFIED BY 'pw4'"), Error(kSpecificAccess));
  EXPECT_EQ(LoginError("bob", "pw3"), 0u);

  ASSERT_EQ(Root("DROP USER 'bob'@'%'"), "");
  // A dropped account answers with the same 1045 as a wrong password, so the reply does not tell
  // whether the name exists.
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
  // The cases depend on their order. The first finds ida there but makes jon and kim; the second
  // finds those two and makes lea; the third drops kim and lea and names the two it did not find.
  // That leaves ida and jon for the query below. The REVOKE cases change nothing, as ida holds no
  // grant.
  for (const auto& c : cases) EXPECT_EQ(Refusal(Run(c.statement)), c.refusal) << c.statement;
  // The accounts that were not there were made, and the ones there dropped.
  EXPECT_EQ(Root("SELECT user FROM mysql.user WHERE host = '%' ORDER BY user"), "ida;jon");
  EXPECT_EQ(LoginError("jon", "j1"), 0u);
  // ida was in the list of a failed CREATE USER, and her first password still holds.
  EXPECT_EQ(LoginError("ida", "i1"), 0u);

  MYSQL* ida = Login("ida", "i1");
  ASSERT_NE(ida, nullptr);
  EXPECT_EQ(Refusal(Run(ida, "CREATE USER eve")),
            "1227 Access denied; you need (at least one of) the CREATE USER privilege(s) for this operation");
  for (const char* statement : {"CREATE TABLE shop.n (a INT)", "USE shop"}) {
    EXPECT_EQ(Refusal(Run(ida, statement)), "1044 Access denied for user 'ida'@'%' to database 'shop'") << statement;
  }
  // mysql_select_db sends its own protocol command and not a USE statement, so the right to the
  // database has to be checked on this path too, with the same number and text.
  EXPECT_NE(mysql_select_db(ida, "shop"), 0);
  EXPECT_EQ(mysql_errno(ida), kDbAccessDenied);
  EXPECT_NE(std::string_view(mysql_error(ida)).find("Access denied for user 'ida'@'%' to database 'shop'"),
            std::string_view::npos)
      << mysql_error(ida);
  // The third way into a database is to name it while logging in. Login would close the refused
  // handle and pass on only the number, so the test connects by itself to be able to read the text
  // as well.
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
  // The GRANT OPTION came with the grant on shop.*, so it reaches shop.t but not another database.
  EXPECT_EQ(As(amy, "GRANT SELECT ON other.* TO cid"), Error(kDbAccessDenied));
  EXPECT_EQ(Root("RENAME USER nobody TO somebody"), Error(kCannotUser));
  EXPECT_EQ(Root("ALTER USER nobody IDENTIFIED BY 'x'"), Error(kCannotUser));
  ASSERT_EQ(Root("ALTER USER amy IDENTIFIED BY 'a2'"), "");
  EXPECT_EQ(LoginError("amy", "a2"), 0u);
  ASSERT_EQ(Root("REVOKE ALL PRIVILEGES, GRANT OPTION FROM amy"), "");
  EXPECT_EQ(Root("SHOW GRANTS FOR amy"), "GRANT USAGE ON *.* TO 'amy'@'%'");
  // amy's session was opened before the REVOKE and has shop as its database; it stays connected,
  // but its next read is refused.
  EXPECT_EQ(As(amy, "SELECT a FROM t"), Error(kTableAccessDenied));
  EXPECT_EQ(Root("FLUSH PRIVILEGES"), "");
  // GRANT with a password makes a missing account, as MySQL 5.7 does.
  ASSERT_EQ(Root("GRANT SELECT ON shop.* TO newbie IDENTIFIED BY 'n1'"), "");
  MYSQL* newbie = Login("newbie", "n1", "shop");
  ASSERT_NE(newbie, nullptr);
  EXPECT_EQ(As(newbie, "SELECT b FROM t"), "2");
}

// SHOW CREATE USER writes the statement that makes the account again, its
// password as the stored mysql_native_password hash (never in the clear);
// replayed with SHOW GRANTS' statements after a DROP USER it gives back the
// same account. An account sees its own; another's needs CREATE USER.
TEST_F(AccountStatements, ShowCreateUserMakesTheAccountAgain) {
  // The account member is the name as later statements write it, quoted where the name or host
  // needs it. The shown member is the full text the server must give back, with the clauses the
  // CREATE left out filled in, such as REQUIRE NONE and ACCOUNT UNLOCK.
  struct Case {
    const char* create;
    const char* account;
    const char* shown;
  } cases[] = {
      {"CREATE USER 'ann'@'%' IDENTIFIED BY 'pw'", "ann",
       "CREATE USER 'ann'@'%' IDENTIFIED WITH 'mysql_native_password' AS "
       "'*D821809F681A40A6E379B50D0463EFAE20BDD122' REQUIRE NONE PASSWORD EXPIRE NEVER ACCOUNT UNLOCK"},
      {"CREATE USER 'lim'@'localhost' IDENTIFIED BY 'pw' REQUIRE SSL WITH MAX_CONNECTIONS_PER_HOUR 5 "
       "MAX_USER_CONNECTIONS 2 PASSWORD EXPIRE INTERVAL 30 DAY",
       "'lim'@'localhost'",
       "CREATE USER 'lim'@'localhost' IDENTIFIED WITH 'mysql_native_password' AS "
       "'*D821809F681A40A6E379B50D0463EFAE20BDD122' REQUIRE SSL WITH MAX_CONNECTIONS_PER_HOUR 5 "
       "MAX_USER_CONNECTIONS 2 PASSWORD EXPIRE INTERVAL 30 DAY ACCOUNT UNLOCK"},
      {"CREATE USER nopw ACCOUNT LOCK", "nopw",
       "CREATE USER 'nopw'@'%' IDENTIFIED WITH 'mysql_native_password' REQUIRE NONE PASSWORD EXPIRE NEVER "
       "ACCOUNT LOCK"},
      {"CREATE USER old PASSWORD EXPIRE", "old",
       "CREATE USER 'old'@'%' IDENTIFIED WITH 'mysql_native_password' REQUIRE NONE PASSWORD EXPIRE ACCOUNT UNLOCK"},
      {"CREATE USER 'o''q'@'h\\\\x' IDENTIFIED BY 'pw'", "'o''q'@'h\\\\x'",
       "CREATE USER 'o\\'q'@'h\\\\x' IDENTIFIED WITH 'mysql_native_password' AS "
       "'*D821809F681A40A6E379B50D0463EFAE20BDD122' REQUIRE NONE PASSWORD EXPIRE NEVER ACCOUNT UNLOCK"},
      // The caching_sha2_password form keeps no hash that can be shown: the
      // statement makes the account locked, never open without a password.
      {"CREATE USER sha IDENTIFIED WITH caching_sha2_password BY 'pw'", "sha",
       "CREATE USER 'sha'@'%' IDENTIFIED WITH 'caching_sha2_password' REQUIRE NONE PASSWORD EXPIRE NEVER "
       "ACCOUNT LOCK"},
  };
  // Each account goes through one round: create, grant, note both texts, drop, run the noted texts
  // as statements, and read them again. The comparison after the replay uses the texts taken
  // before the drop, so anything the statements fail to carry shows as a difference.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.create);
    ASSERT_EQ(Root(c.create), "");
    ASSERT_EQ(Root(std::string("GRANT SELECT ON shop.* TO ") + c.account), "");
    const std::string shown = Root(std::string("SHOW CREATE USER ") + c.account);
    EXPECT_EQ(shown, c.shown);
    // The quotes are part of the search. The bare letters pw also occur in the account name nopw,
    // where they would give a false hit.
    EXPECT_EQ(shown.find("'pw'"), std::string::npos);
    const ClientReply grants = Run(std::string("SHOW GRANTS FOR ") + c.account);
    ASSERT_EQ(grants.error, 0u);
    ASSERT_EQ(Root(std::string("DROP USER ") + c.account), "");
    ASSERT_EQ(Root(shown), "");
    // The first row is the GRANT USAGE line, which is replayed like the others; the round works
    // only because GRANT accepts USAGE and gives nothing for it.
    for (const std::vector<std::string>& row : grants.rows) ASSERT_EQ(Root(row[0]), "") << row[0];
    EXPECT_EQ(Root(std::string("SHOW CREATE USER ") + c.account), shown);
    EXPECT_EQ(Answer(Run(std::string("SHOW GRANTS FOR ") + c.account)), Answer(grants));
  }
  // ann now exists only through the replayed statement, which carried the hash and not the
  // password. That pw still logs in shows the hash was stored as it was and not hashed again.
  EXPECT_EQ(LoginError("ann", "pw"), 0u);

  // Its own account without a right, as CURRENT_USER; an account named
  // needs CREATE USER; one that is not there is refused as MySQL refuses it.
  MYSQL* ann = Login("ann", "pw");
  ASSERT_NE(ann, nullptr);
  for (const char* own : {"SHOW CREATE USER CURRENT_USER", "SHOW CREATE USER CURRENT_USER()"}) {
    EXPECT_EQ(As(ann, own), cases[0].shown) << own;
  }
  // nopw exists, so this refusal is about the missing right. Root, who has the right, gets 1396
  // below for an account that is not there.
  EXPECT_EQ(As(ann, "SHOW CREATE USER nopw"), Error(kSpecificAccess));
  EXPECT_EQ(Refusal(Run("SHOW CREATE USER nobody")), "1396 Operation SHOW CREATE USER failed for 'nobody'@'%'");
  // The host is part of an account's identity: 'ann'@'%' exists, yet 'ann'@'localhost' is reported
  // as missing.
  EXPECT_EQ(Refusal(Run("SHOW CREATE USER ann@localhost")),
            "1396 Operation SHOW CREATE USER failed for 'ann'@'localhost'");
  EXPECT_EQ(Root("SHOW CREATE USER"), "error 1064");
  EXPECT_EQ(Root("SHOW CREATE USER ann @"), "error 1064");
}

// GRANT USAGE, which SHOW GRANTS writes for an account without rights,
// grants nothing and is accepted on every level.
TEST_F(AccountStatements, UsageGrantsNothing) {
  ASSERT_EQ(Root("CREATE USER amy"), "");
  for (const char* grant : {"GRANT USAGE ON *.* TO amy", "GRANT USAGE ON shop.* TO 'amy'@'%'",
                            "GRANT USAGE ON shop.t TO amy"}) {
    EXPECT_EQ(Root(grant), "") << grant;
  }
  // No line for shop.* or shop.t may appear, which would mean that a USAGE grant had left an empty
  // entry behind.
  EXPECT_EQ(Root("SHOW GRANTS FOR amy"), "GRANT USAGE ON *.* TO 'amy'@'%'");
}

TEST_F(AccountStatements, AccountsSurviveAStopAndAKill) {
  ASSERT_EQ(Root("CREATE USER carl IDENTIFIED BY 'c1'"), "");
  ASSERT_EQ(Root("GRANT SELECT ON shop.* TO carl"), "");
  // Replaces c1 before the restart, so the login with c2 afterwards proves that the change of the
  // password was kept, and not just the account's creation.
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
  // Set to null with the handle already closed, so that if a check below ends the test early, no
  // closed handle is left in client_ for the base fixture.
  client_ = nullptr;
  platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
  const CommandResult start = Config("start");
  ASSERT_EQ(start.exit_code, 0) << start.output;
  // The start command may return before the server takes logins, so the login is repeated until it
  // succeeds; each failed try closes its own handle and sets client_ back to null.
  ASSERT_TRUE(WaitUntil([&] { return (client_ = Login("root", password_.c_str())) != nullptr; }));
  // Login has also put the new root handle into sessions_. It is the only entry, as the vector was
  // emptied before the kill, and leaving it there would have it closed twice.
  sessions_.clear();  // client_ is closed by the fixture
  EXPECT_EQ(Root("SHOW GRANTS FOR dora"), "GRANT USAGE ON *.* TO 'dora'@'%';GRANT SELECT ON `other`.* TO 'dora'@'%'");
  unsigned error = 0;
  MYSQL* dora = Login("dora", "d1", "other", &error);
  ASSERT_NE(dora, nullptr) << error;
  EXPECT_EQ(As(dora, "SELECT COUNT(*) FROM o"), "0");
  EXPECT_EQ(LoginError("carl", "c2"), 0u);
}

TEST_F(AccountStatements, APasswordIsNeverRecordedInTheClear) {
  // An unusual word, so that finding it in a message, a table or a log can only come from the
  // statements of this test.
  const std::string secret = "Secret-Word-77";
  ASSERT_EQ(Root("CREATE USER eve IDENTIFIED BY '" + secret + "'"), "");
  // Failing statements go to the statement log with their text.
  EXPECT_EQ(Root("CREATE USER eve IDENTIFIED BY '" + secret + "'"), Error(kCannotUser));
  // The statement breaks off with a syntax error only after the password, so hiding the password
  // cannot depend on the statement having been parsed. Only the fact of an error matters here, not
  // its number.
  EXPECT_NE(Root("CREATE USER fay IDENTIFIED BY '" + secret + "' NONSENSE"), "");
  EXPECT_EQ(Root("ALTER USER nobody IDENTIFIED BY '" + secret + "'"), Error(kCannotUser));
  EXPECT_EQ(Root("GRANT SELECT ON shop.* TO nobody IDENTIFIED BY PASSWORD '" + secret + "'"), "error 1064");
  MYSQL* eve = Login("eve", secret.c_str());
  ASSERT_NE(eve, nullptr);
  EXPECT_EQ(As(eve, "SET PASSWORD FOR root@localhost = '" + secret + "'"), Error(kSpecificAccess));
  EXPECT_EQ(As(eve, "GRANT SELECT ON shop.t TO root@localhost IDENTIFIED BY '" + secret + "'"),
            Error(kSpecificAccess));
  const ClientReply error = Run("CREATE USER eve IDENTIFIED BY '" + secret + "'");
  EXPECT_EQ(error.message.find(secret), std::string::npos) << error.message;
  // The stored form is the native hash, not the text.
  const ClientReply stored = Run("SELECT authentication_string FROM mysql.user");
  for (const auto& row : stored.rows) EXPECT_EQ(row[0].find(secret), std::string::npos);
  EXPECT_EQ(Root("SHOW PROCESSLIST").find(secret), std::string::npos);
  // Comes last, when all the failing statements above, from root and from eve, have had their
  // chance to reach the logs.
  EXPECT_EQ(FilesText(LogFolder(), "").find(secret), std::string::npos);
}

// An account with SELECT on shop.t alone: every other table, every change
// and every other database is closed to it, whichever road it takes.
TEST_F(AccountStatements, SelectOnOneTableOpensNothingElse) {
  for (const char* statement : {"CREATE TABLE shop.u (x INT)", "INSERT INTO shop.u VALUES (7)",
                                "CREATE USER sel IDENTIFIED BY 's1'", "GRANT SELECT ON shop.t TO sel"}) {
    ASSERT_EQ(Root(statement), "") << statement;
  }
  MYSQL* sel = Login("sel", "s1", "shop");
  ASSERT_NE(sel, nullptr);
  const struct {
    const char* statement;
    std::string answer;
  } cases[] = {
      {"SELECT a, b FROM t", "1|2"},
      {"SELECT x FROM u", Error(kTableAccessDenied)},
      {"SELECT a FROM t WHERE a IN (SELECT x FROM u)", Error(kTableAccessDenied)},
      {"SELECT (SELECT MAX(x) FROM u) FROM t", Error(kTableAccessDenied)},
      {"SELECT * FROM (SELECT x FROM u) d", Error(kTableAccessDenied)},
      {"WITH c AS (SELECT x FROM u) SELECT x FROM c", Error(kTableAccessDenied)},
      {"SELECT a FROM t UNION SELECT x FROM u", Error(kTableAccessDenied)},
      {"SELECT a FROM t JOIN u ON a = x", Error(kTableAccessDenied)},
      {"EXPLAIN SELECT x FROM u", Error(kTableAccessDenied)},
      {"SHOW COLUMNS FROM u", Error(kTableAccessDenied)},
      {"SHOW CREATE TABLE u", Error(kTableAccessDenied)},
      {"INSERT INTO t VALUES (3, 4)", Error(kTableAccessDenied)},
      {"REPLACE INTO t VALUES (1, 5)", Error(kTableAccessDenied)},
      {"UPDATE t SET b = 0", Error(kTableAccessDenied)},
      {"DELETE FROM t", Error(kTableAccessDenied)},
      {"INSERT INTO u SELECT a FROM t", Error(kTableAccessDenied)},
      {"CREATE TABLE n (a INT)", Error(kDbAccessDenied)},
      {"CREATE TABLE n AS SELECT a FROM t", Error(kDbAccessDenied)},
      {"CREATE TABLE n LIKE t", Error(kDbAccessDenied)},
      {"CREATE VIEW w AS SELECT a FROM t", Error(kDbAccessDenied)},
      {"DROP TABLE t", Error(kTableAccessDenied)},
      {"TRUNCATE TABLE t", Error(kTableAccessDenied)},
      {"ALTER TABLE t ADD c INT", Error(kTableAccessDenied)},
      {"CREATE INDEX ib ON t (b)", Error(kTableAccessDenied)},
      {"RENAME TABLE t TO t2", Error(kTableAccessDenied)},
      {"DROP DATABASE other", Error(kDbAccessDenied)},
      {"CREATE DATABASE third", Error(kSpecificAccess)},
      {"SELECT x FROM other.o", Error(kTableAccessDenied)},
      {"SHOW DATABASES", "information_schema;shop"},
      {"SELECT schema_name FROM information_schema.schemata ORDER BY 1", "information_schema;shop"},
      {"SELECT table_name FROM information_schema.tables WHERE table_schema IN ('shop', 'other')", "t"},
      {"SELECT DISTINCT table_name FROM information_schema.columns WHERE table_schema IN ('shop', 'other')", "t"},
      {"SELECT user FROM mysql.user", Error(kTableAccessDenied)},
      {"SHOW GRANTS FOR root@localhost", Error(kDbAccessDenied)},
      {"SHOW GRANTS", "GRANT USAGE ON *.* TO 'sel'@'%';GRANT SELECT ON `shop`.`t` TO 'sel'@'%'"},
      {"GRANT SELECT ON shop.t TO sel", Error(kTableAccessDenied)},
      {"SET GLOBAL max_connections = 10", Error(kSpecificAccess)},
  };
  // The numbers tell which level refused: 1142 for a table, 1044 for a database, 1227 for a right
  // on the whole server. The listing queries are not refused but shortened: they answer with only
  // shop, information_schema and t. All cases run in one session, so an earlier refusal must leave
  // it usable.
  for (const auto& c : cases) EXPECT_EQ(As(sel, c.statement), c.answer) << c.statement;
  EXPECT_EQ(Refusal(Run(sel, "SELECT user FROM mysql.user")),
            "1142 Access denied: SELECT command denied to user 'sel'@'%' for table 'user'");
  EXPECT_EQ(Refusal(Run(sel, "SHOW GRANTS FOR root@localhost")),
            "1044 Access denied for user 'sel'@'%' to database 'mysql'");
  EXPECT_EQ(Refusal(Run(sel, "SHOW COLUMNS FROM u")),
            "1142 Access denied: SELECT command denied to user 'sel'@'%' for table 'u'");
  // Without PROCESS the process list is the account's own sessions.
  ASSERT_NE(Login("sel", "s1"), nullptr);
  const ClientReply processes = Run(sel, "SHOW PROCESSLIST");
  ASSERT_EQ(processes.error, 0u) << processes.message;
  // The two rows are sel's session in shop and the second login just made; root's open connection
  // must not be among them.
  ASSERT_EQ(processes.rows.size(), 2u);
  for (const auto& row : processes.rows) EXPECT_EQ(row[1].rfind("sel", 0), 0u) << row[1];
  // The protocol's field list is refused as SHOW COLUMNS is.
  EXPECT_EQ(mysql_list_fields(sel, "u", nullptr), nullptr);
  EXPECT_EQ(mysql_errno(sel), kTableAccessDenied);
  // The same call on the table sel may read gives its two columns, a and b, which shows that the
  // refusal above was about u and not about the command. The result belongs to the caller and is
  // freed below.
  MYSQL_RES* fields = mysql_list_fields(sel, "t", nullptr);
  ASSERT_NE(fields, nullptr) << mysql_error(sel);
  EXPECT_EQ(mysql_num_fields(fields), 2u);
  mysql_free_result(fields);
  // Nothing of it happened.
  EXPECT_EQ(Root("SELECT a, b FROM shop.t"), "1|2");
  // Root's view after the refusals. An UPDATE that had run before being refused would show 1|0 in
  // t, and INSERT INTO u SELECT would have added a 1 to the 7 here. The next query would list n, w
  // or t2 if a CREATE or the RENAME had taken effect.
  EXPECT_EQ(Root("SELECT x FROM shop.u"), "7");
  EXPECT_EQ(Root("SELECT table_name FROM information_schema.tables WHERE table_schema = 'shop' ORDER BY 1"), "t;u");
  EXPECT_EQ(Root("SELECT schema_name FROM information_schema.schemata WHERE schema_name = 'other'"), "other");
}

// Column grants bound what is read and what is written; a table only read
// needs SELECT, whatever the statement writes elsewhere.
TEST_F(AccountStatements, ColumnGrantsAndReadTablesBoundEveryStatement) {
  for (const char* statement :
       {"CREATE TABLE shop.u (x INT)", "INSERT INTO shop.u VALUES (7)", "CREATE USER col IDENTIFIED BY 'c1'",
        "GRANT SELECT (a), INSERT (a), UPDATE (b) ON shop.t TO col", "CREATE USER wri IDENTIFIED BY 'w1'",
        "GRANT UPDATE, DELETE ON shop.t TO wri", "CREATE USER box IDENTIFIED BY 'b1'",
        "GRANT INSERT ON shop.u TO box", "GRANT SELECT, INSERT, CREATE ON other.* TO box"}) {
    ASSERT_EQ(Root(statement), "") << statement;
  }
  MYSQL* col = Login("col", "c1", "shop");
  MYSQL* wri = Login("wri", "w1", "shop");
  MYSQL* box = Login("box", "b1", "other");
  // col holds single columns, wri may change t but not read it, and box may add to shop.u but not
  // read it. All three are needed by the table below, so one missing login ends the test.
  ASSERT_TRUE(col != nullptr && wri != nullptr && box != nullptr);
  const struct {
    MYSQL* session;
    const char* statement;
    std::string answer;
  } cases[] = {
      {col, "INSERT INTO t (a) VALUES (5)", ""},
      {col, "INSERT INTO t (a, b) VALUES (6, 6)", Error(kColumnAccessDenied)},
      {col, "INSERT INTO t VALUES (6, 6)", Error(kColumnAccessDenied)},
      {col, "UPDATE t SET b = 9 WHERE a = 5", ""},
      {col, "UPDATE t SET a = 0", Error(kColumnAccessDenied)},
      {col, "UPDATE t SET b = b + 1", Error(kColumnAccessDenied)},
      {col, "UPDATE t SET b = 1 WHERE b = 9", Error(kColumnAccessDenied)},
      {col, "SELECT * FROM t", Error(kColumnAccessDenied)},
      {col, "SELECT a FROM t ORDER BY b", Error(kColumnAccessDenied)},
      {col, "SELECT a FROM t ORDER BY a", "1;5"},
      // Without SELECT, a change may not read what it changes.
      {wri, "UPDATE t SET b = 1 WHERE a = 1", Error(kColumnAccessDenied)},
      {wri, "DELETE FROM t WHERE a = 5", Error(kColumnAccessDenied)},
      {wri, "UPDATE t SET b = a", Error(kColumnAccessDenied)},
      {wri, "UPDATE t SET b = 0", ""},
      // INSERT on a table is no way to read it.
      {box, "INSERT INTO shop.u VALUES (8)", ""},
      {box, "INSERT INTO shop.u SELECT x FROM shop.u", Error(kTableAccessDenied)},
      {box, "INSERT INTO o SELECT x FROM shop.u", Error(kTableAccessDenied)},
      {box, "CREATE TABLE copied AS SELECT x FROM shop.u", Error(kTableAccessDenied)},
      {box, "CREATE TABLE shaped LIKE shop.u", Error(kTableAccessDenied)},
      {box, "INSERT INTO o VALUES ((SELECT MAX(x) FROM shop.u))", Error(kTableAccessDenied)},
  };
  for (const auto& c : cases) EXPECT_EQ(As(c.session, c.statement), c.answer) << c.statement;
  // Traced from the row 1|2: col adds a = 5 without b, sets that b to 9, and wri's one allowed
  // UPDATE, which reads no column, sets every b to 0. Any refused change that slipped through
  // would give other rows.
  EXPECT_EQ(Root("SELECT a, b FROM shop.t ORDER BY a"), "1|0;5|0");
  EXPECT_EQ(Root("SELECT x FROM shop.u ORDER BY x"), "7;8");
  EXPECT_EQ(Root("SELECT COUNT(*) FROM other.o"), "0");
  EXPECT_EQ(Root("SELECT table_name FROM information_schema.tables WHERE table_schema = 'other'"), "o");
  // A source readable by SELECT serves as one.
  ASSERT_EQ(Root("GRANT SELECT ON shop.u TO box"), "");
  // The very statement refused in the list above, now allowed by the one added grant. It copies 7
  // and 8, hence the count of 2 below.
  EXPECT_EQ(As(box, "INSERT INTO o SELECT x FROM shop.u"), "");
  EXPECT_EQ(Root("SELECT COUNT(*) FROM other.o"), "2");
}

// A list of tables is checked table by table, and a view goes where its
// name says.
TEST_F(AccountStatements, SchemaRightsHoldForEveryNamedObject) {
  for (const char* statement : {"CREATE TABLE other.o2 (y INT)", "CREATE USER dba IDENTIFIED BY 'd1'",
                                "GRANT CREATE, DROP, CREATE VIEW, SELECT ON other.* TO dba"}) {
    ASSERT_EQ(Root(statement), "") << statement;
  }
  MYSQL* dba = Login("dba", "d1", "other");
  ASSERT_NE(dba, nullptr);
  // dba may drop o2 but not shop.t. The whole statement has to be refused before anything is
  // dropped, which the last query checks by still listing o2.
  EXPECT_EQ(As(dba, "DROP TABLE o2, shop.t"), Error(kTableAccessDenied));
  EXPECT_EQ(As(dba, "DROP TABLE IF EXISTS other.gone, shop.t"), Error(kTableAccessDenied));
  // dba holds CREATE VIEW on other, which is also the session's database, but the view is named
  // into shop, and that name decides. The unqualified w in the next line goes to other and is
  // allowed.
  EXPECT_EQ(As(dba, "CREATE VIEW shop.w AS SELECT 1 AS one"), Error(kDbAccessDenied));
  EXPECT_EQ(As(dba, "CREATE VIEW w AS SELECT 1 AS one"), "");
  EXPECT_EQ(Root("SELECT a, b FROM shop.t"), "1|2");
  EXPECT_EQ(Root("SELECT table_name FROM information_schema.tables WHERE table_schema = 'shop'"), "t");
  EXPECT_EQ(Root("SELECT table_name FROM information_schema.tables WHERE table_schema = 'other' ORDER BY 1"),
            "o;o2;w");
}

// ALTER, INDEX and DROP granted on one table are what changing that table
// needs, each checked on the table the statement names (not the session's
// database); a table an ALTER makes anew keeps its grants, but for those
// of a column it dropped; and a session of another account is not
// another's to kill.
TEST_F(AccountStatements, TableRightsChangeTheTableAndItsGrantsOutliveAnAlter) {
  for (const char* statement :
       {"CREATE TABLE shop.u (a INT, b INT, c INT)", "INSERT INTO shop.u VALUES (1, 2, 3)",
        "CREATE USER ddl IDENTIFIED BY 'd2'", "GRANT SELECT, ALTER, INDEX, DROP ON shop.u TO ddl",
        "GRANT INDEX ON other.* TO ddl", "CREATE USER col IDENTIFIED BY 'c3'",
        "GRANT SELECT (a, c) ON shop.u TO col"}) {
    ASSERT_EQ(Root(statement), "") << statement;
  }
  MYSQL* ddl = Login("ddl", "d2", "other");
  ASSERT_NE(ddl, nullptr);
  // The order matters: ib is made before it is dropped, and column c goes before col's grants are
  // read below. The last statement makes io on other.o, which the refusals then try to drop
  // through shop.t.
  for (const char* allowed :
       {"ALTER TABLE shop.u ADD COLUMN d INT", "CREATE INDEX ib ON shop.u (b)", "DROP INDEX ib ON shop.u",
        "ALTER TABLE shop.u MODIFY b BIGINT", "ALTER TABLE shop.u DROP COLUMN c", "CREATE INDEX io ON o (x)"}) {
    EXPECT_EQ(As(ddl, allowed), "") << allowed;
  }
  // Each of these has a near miss that would be allowed: io does exist, but on other.o; ddl may
  // alter and drop shop.u but holds nothing on the new name u2; and on other.o it has INDEX but
  // not ALTER.
  for (const char* refused :
       {"ALTER TABLE shop.t ADD COLUMN z INT", "CREATE INDEX it ON shop.t (a)", "DROP INDEX io ON shop.t",
        "DROP TABLE shop.t", "TRUNCATE TABLE shop.t", "RENAME TABLE shop.u TO shop.u2", "ALTER TABLE o ADD y INT"}) {
    EXPECT_EQ(As(ddl, refused), Error(kTableAccessDenied)) << refused;
  }
  EXPECT_EQ(Refusal(Run(ddl, "DROP TABLE shop.t")),
            "1142 Access denied: DROP command denied to user 'ddl'@'%' for table 't'");
  EXPECT_EQ(Root("SHOW GRANTS FOR ddl"),
            "GRANT USAGE ON *.* TO 'ddl'@'%';GRANT SELECT, DROP, INDEX, ALTER ON `shop`.`u` TO 'ddl'@'%';"
            "GRANT INDEX ON `other`.* TO 'ddl'@'%'");
  // The grant was SELECT (a, c). Dropping column c took it out of the list, while a outlived all
  // the ALTERs before and after, and so did col's access to it.
  EXPECT_EQ(Root("SHOW GRANTS FOR col"), "GRANT USAGE ON *.* TO 'col'@'%';GRANT SELECT (a) ON `shop`.`u` TO 'col'@'%'");
  MYSQL* col = Login("col", "c3", "shop");
  ASSERT_NE(col, nullptr);
  EXPECT_EQ(As(col, "SELECT a FROM u"), "1");
  EXPECT_EQ(As(col, "SELECT b FROM u"), Error(kColumnAccessDenied));

  const std::string root_id = Root("SELECT CONNECTION_ID()");
  const ClientReply kill = Run(ddl, "KILL " + root_id);
  EXPECT_EQ(Refusal(kill), "1095 You are not owner of thread " + root_id);
  // Root's connection still answers, so the refused KILL did not end it.
  EXPECT_EQ(Root("SELECT 1"), "1");
  EXPECT_EQ(As(ddl, "DROP TABLE shop.u"), "");
  EXPECT_EQ(Root("SELECT table_name FROM information_schema.tables WHERE table_schema = 'shop'"), "t");
}

// SHOW DATABASES lists databases, not what is in them; a view's text needs
// SHOW VIEW in information_schema as in SHOW CREATE VIEW.
TEST_F(AccountStatements, ListingRightsShowNamesOnly) {
  for (const char* statement :
       {"CREATE VIEW shop.vw AS SELECT a FROM t", "CREATE USER lister IDENTIFIED BY 'l1'",
        "GRANT SHOW DATABASES ON *.* TO lister", "CREATE USER reader IDENTIFIED BY 'r1'",
        "GRANT SELECT ON shop.* TO reader"}) {
    ASSERT_EQ(Root(statement), "") << statement;
  }
  MYSQL* lister = Login("lister", "l1");
  MYSQL* reader = Login("reader", "r1", "shop");
  ASSERT_TRUE(lister != nullptr && reader != nullptr);
  // With ";" added at both ends the name is matched as a whole entry wherever it stands in the
  // list, so a longer name that only contains "other" would not count.
  EXPECT_NE((";" + As(lister, "SHOW DATABASES") + ";").find(";other;"), std::string::npos);
  EXPECT_EQ(As(lister, "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema IN ('shop', 'other')"), "0");
  EXPECT_EQ(As(lister, "SELECT COUNT(*) FROM information_schema.columns WHERE table_schema IN ('shop', 'other')"), "0");
  EXPECT_EQ(As(lister, "SHOW TABLES FROM shop"), "");
  EXPECT_EQ(As(lister, "SELECT a FROM shop.t"), Error(kTableAccessDenied));

  const std::string views = "SELECT table_name, view_definition FROM information_schema.views WHERE table_schema = 'shop'";
  EXPECT_EQ(Root(views), "vw|SELECT a FROM t");
  // The view is listed for reader but its text is empty; SHOW VIEW, granted below, fills it in for
  // the same open session.
  EXPECT_EQ(As(reader, views), "vw|");
  EXPECT_EQ(As(reader, "SHOW CREATE VIEW vw"), Error(kTableAccessDenied));
  ASSERT_EQ(Root("GRANT SHOW VIEW ON shop.* TO reader"), "");
  EXPECT_EQ(As(reader, views), "vw|SELECT a FROM t");
}

// GRANT OPTION passes on what its holder has, never more, and never makes
// or takes over an account.
TEST_F(AccountStatements, GrantOptionGivesOnlyWhatItsHolderHas) {
  for (const char* statement :
       {"CREATE TABLE shop.u (x INT)", "CREATE USER giver IDENTIFIED BY 'g1'",
        "GRANT SELECT ON shop.t TO giver WITH GRANT OPTION", "GRANT INSERT ON shop.u TO giver",
        "CREATE USER taker IDENTIFIED BY 't1'"}) {
    ASSERT_EQ(Root(statement), "") << statement;
  }
  MYSQL* giver = Login("giver", "g1", "shop");
  ASSERT_NE(giver, nullptr);
  const struct {
    const char* statement;
    std::string answer;
  } cases[] = {
      {"GRANT SELECT ON shop.t TO taker", ""},
      {"GRANT SELECT (a) ON shop.t TO taker", ""},
      {"GRANT INSERT ON shop.t TO taker", Error(kTableAccessDenied)},
      {"GRANT SELECT, INSERT ON shop.t TO taker", Error(kTableAccessDenied)},
      {"GRANT ALL ON shop.t TO taker", Error(kTableAccessDenied)},
      {"GRANT INSERT ON shop.u TO taker", Error(kTableAccessDenied)},  // held, but without GRANT OPTION
      {"GRANT SELECT ON shop.* TO taker", Error(kDbAccessDenied)},
      {"GRANT SELECT ON *.* TO taker", Error(kSpecificAccess)},
      {"GRANT SELECT ON shop.t TO newcomer IDENTIFIED BY 'n1'", Error(kSpecificAccess)},
      {"GRANT SELECT ON shop.t TO taker IDENTIFIED BY 'stolen'", Error(kSpecificAccess)},
      {"REVOKE INSERT ON shop.u FROM giver", Error(kTableAccessDenied)},
      {"CREATE USER other IDENTIFIED BY 'o1'", Error(kSpecificAccess)},
      {"DROP USER taker", Error(kSpecificAccess)},
  };
  // Only the first two succeed. A list such as SELECT, INSERT is refused whole when one of its
  // rights is not giver's to pass on, so the grants read afterwards must hold nothing but those
  // two lines.
  for (const auto& c : cases) EXPECT_EQ(As(giver, c.statement), c.answer) << c.statement;
  EXPECT_EQ(Root("SHOW GRANTS FOR taker"),
            "GRANT USAGE ON *.* TO 'taker'@'%';GRANT SELECT ON `shop`.`t` TO 'taker'@'%';"
            "GRANT SELECT (a) ON `shop`.`t` TO 'taker'@'%'");
  EXPECT_EQ(LoginError("newcomer", "n1"), kAccessDeniedLogin);
  // The GRANT with a password was refused as a whole, so it did not replace taker's password, and
  // t1 still works.
  EXPECT_EQ(LoginError("taker", "stolen"), kAccessDeniedLogin);
  EXPECT_EQ(LoginError("taker", "t1"), 0u);
  EXPECT_EQ(Root("SHOW GRANTS FOR giver"),
            "GRANT USAGE ON *.* TO 'giver'@'%';GRANT INSERT ON `shop`.`u` TO 'giver'@'%';"
            "GRANT SELECT ON `shop`.`t` TO 'giver'@'%' WITH GRANT OPTION");
}

// A refused login answers 1045 with MySQL's text, for a wrong password and
// an unknown user alike; a prepared statement is checked again at each
// execution; an open session of a dropped account can do nothing more.
TEST_F(AccountStatements, RefusedLoginsPreparedStatementsAndDroppedAccounts) {
  ASSERT_EQ(Root("CREATE USER pam IDENTIFIED BY 'p1'"), "");
  ASSERT_EQ(Root("GRANT SELECT ON shop.t TO pam"), "");
  const struct {
    const char* user;
    const char* password;
    const char* text;
  } logins[] = {
      {"pam", "wrong", "Access denied for user 'pam'@'127.0.0.1' (using password: YES)"},
      {"nobody", "p1", "Access denied for user 'nobody'@'127.0.0.1' (using password: YES)"},
      {"pam", "", "Access denied for user 'pam'@'127.0.0.1' (using password: NO)"},
  };
  // The connections are made by hand because the text is needed as well as the number, and Login
  // keeps only the number.
  for (const auto& login : logins) {
    MYSQL* refused = mysql_init(nullptr);
    EXPECT_EQ(mysql_real_connect(refused, "127.0.0.1", login.user, login.password, nullptr, port_, nullptr, 0),
              nullptr);
    EXPECT_EQ(mysql_errno(refused), kAccessDeniedLogin) << login.user;
    const std::string_view message = mysql_error(refused);
    // The server puts its own prefix before MySQL's text, so only the end of the message is
    // compared. The size is checked first because the subtraction would wrap around for a shorter
    // message and substr would throw.
    EXPECT_TRUE(message.size() >= std::strlen(login.text) &&
                message.substr(message.size() - std::strlen(login.text)) == login.text)
        << message;
    // The reply must not repeat the password. For the login without one, a search for an empty
    // string would hit at position 0 of any message, so a byte that does not occur in these texts
    // is looked for instead.
    EXPECT_EQ(message.find(login.password[0] != '\0' ? login.password : "\x01"), std::string_view::npos);
    mysql_close(refused);
  }

  MYSQL* pam = Login("pam", "p1", "shop");
  ASSERT_NE(pam, nullptr);
  MYSQL_STMT* select = mysql_stmt_init(pam);
  const std::string text = "SELECT a FROM t";
  ASSERT_EQ(mysql_stmt_prepare(select, text.c_str(), text.size()), 0) << mysql_stmt_error(select);
  ASSERT_EQ(mysql_stmt_execute(select), 0) << mysql_stmt_error(select);
  // The result is fetched whole, since the row count is known only then and the connection can
  // take no other command while rows are pending. It is freed before the statement is executed
  // again.
  ASSERT_EQ(mysql_stmt_store_result(select), 0);
  EXPECT_EQ(mysql_stmt_num_rows(select), 1u);
  mysql_stmt_free_result(select);
  ASSERT_EQ(Root("REVOKE SELECT ON shop.t FROM pam"), "");
  // The statement is not prepared again, so a check made only at prepare time would let this
  // through.
  EXPECT_NE(mysql_stmt_execute(select), 0);
  EXPECT_EQ(mysql_stmt_errno(select), kTableAccessDenied) << mysql_stmt_error(select);
  mysql_stmt_close(select);

  // Gives the right back, so that the failure after the DROP USER below comes from the lost
  // account and not from the REVOKE above.
  ASSERT_EQ(Root("GRANT SELECT ON shop.t TO pam"), "");
  EXPECT_EQ(As(pam, "SELECT a FROM t"), "1");
  ASSERT_EQ(Root("DROP USER pam"), "");
  EXPECT_NE(As(pam, "SELECT a FROM t"), "1");
  EXPECT_NE(As(pam, "CREATE USER back IDENTIFIED BY 'b'"), "");
  EXPECT_EQ(LoginError("pam", "p1"), kAccessDeniedLogin);
  EXPECT_EQ(LoginError("back", "b"), kAccessDeniedLogin);
}

// A table named with 64 characters is granted, shown, used and revoked by
// that name; its grant outlives a restart; a name of 65 answers 1059.
TEST_F(AccountStatements, GrantsOnATableOfSixtyFourCharacters) {
  // 63 letters and a closing digit make 64 characters, so a name cut short anywhere would lose the
  // digit and no longer match.
  const std::string t64 = std::string(63, 'g') + "1";
  const std::string on = "`shop`.`" + t64 + "`";
  for (const std::string& statement :
       {"CREATE TABLE shop." + t64 + " (a INT)", "INSERT INTO shop." + t64 + " VALUES (5)",
        std::string("CREATE USER longt IDENTIFIED BY 'l1'"), "GRANT SELECT, INSERT ON shop." + t64 + " TO longt",
        "GRANT UPDATE ON `shop`.`" + t64 + "` TO longt"}) {
    ASSERT_EQ(Root(statement), "") << statement;
  }
  // The two GRANTs, one with the name bare and one in backticks, must meet in one entry, so their
  // three rights show on a single line.
  const std::string granted = "GRANT USAGE ON *.* TO 'longt'@'%';GRANT SELECT, INSERT, UPDATE ON " + on + " TO 'longt'@'%'";
  EXPECT_EQ(Root("SHOW GRANTS FOR longt"), granted);
  MYSQL* user = Login("longt", "l1", "shop");
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(As(user, "INSERT INTO " + t64 + " VALUES (6)"), "");
  EXPECT_EQ(As(user, "SELECT GROUP_CONCAT(a ORDER BY a) FROM shop." + t64), "5,6");
  EXPECT_EQ(As(user, "DELETE FROM " + t64), Error(kTableAccessDenied));
  EXPECT_EQ(As(user, "SELECT a FROM t"), Error(kTableAccessDenied));

  const std::string n65 = std::string(64, 'n') + "5";
  const std::string too_long = "1059 Identifier name '" + n65 + "' is too long";
  EXPECT_EQ(Refusal(Run("GRANT SELECT ON shop." + n65 + " TO longt")), too_long);
  EXPECT_EQ(Refusal(Run("REVOKE SELECT ON `" + n65 + "` FROM longt")), too_long);
  // A long database name is read whole: one that names no database is
  // refused as a short one is, never read as another database.
  EXPECT_EQ(Run("GRANT SELECT ON " + std::string(40, 'd') + ".* TO longt").error, 1049u);
  EXPECT_EQ(Root("SHOW GRANTS FOR longt"), granted);

  ASSERT_EQ(Root("REVOKE INSERT, UPDATE ON shop." + t64 + " FROM longt"), "");
  EXPECT_EQ(Root("SHOW GRANTS FOR longt"), "GRANT USAGE ON *.* TO 'longt'@'%';GRANT SELECT ON " + on + " TO 'longt'@'%'");
  EXPECT_EQ(As(user, "INSERT INTO " + t64 + " VALUES (7)"), Error(kTableAccessDenied));
  // These connections end with the restart, so they are closed and forgotten first; user must not
  // be used after this, and the test logs in again.
  for (MYSQL* session : sessions_) mysql_close(session);
  sessions_.clear();
  Restart();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Root("SHOW GRANTS FOR longt"), "GRANT USAGE ON *.* TO 'longt'@'%';GRANT SELECT ON " + on + " TO 'longt'@'%'");
  MYSQL* again = Login("longt", "l1", "shop");
  ASSERT_NE(again, nullptr);
  // The rows 5 and 6; the refused INSERT of 7 added none.
  EXPECT_EQ(As(again, "SELECT COUNT(*) FROM " + t64), "2");
  ASSERT_EQ(Root("REVOKE SELECT ON `shop`.`" + t64 + "` FROM longt"), "");
  EXPECT_EQ(Root("SHOW GRANTS FOR longt"), "GRANT USAGE ON *.* TO 'longt'@'%'");
}

// Databases named with 32 to 64 characters are granted whole, on the
// database and on its tables, shown by SHOW GRANTS, used, revoked, and
// outlive a restart; a name of 65 answers 1059 and changes nothing.
TEST_F(AccountStatements, GrantsOnDatabasesOfUpToSixtyFourCharacters) {
  const std::string d32 = std::string(31, 'k') + "2";
  const std::string d64 = std::string(63, 'm') + "4";
  const std::string t64 = std::string(63, 'r') + "6";
  for (const std::string& statement :
       {"CREATE DATABASE " + d32, "CREATE DATABASE `" + d64 + "`", "CREATE TABLE " + d32 + ".a (x INT)",
        "CREATE TABLE " + d64 + "." + t64 + " (x INT)", "INSERT INTO " + d32 + ".a VALUES (1)",
        "INSERT INTO " + d64 + "." + t64 + " VALUES (2)", std::string("CREATE USER longd IDENTIFIED BY 'd1'"),
        "GRANT SELECT, INSERT ON " + d32 + ".* TO longd", "GRANT SELECT ON `" + d64 + "`.* TO longd",
        "GRANT UPDATE ON " + d64 + "." + t64 + " TO longd"}) {
    ASSERT_EQ(Root(statement), "") << statement;
  }
  const std::string usage = "GRANT USAGE ON *.* TO 'longd'@'%'";
  const std::string on_d32 = "GRANT SELECT, INSERT ON `" + d32 + "`.* TO 'longd'@'%'";
  const std::string on_d64 = "GRANT SELECT ON `" + d64 + "`.* TO 'longd'@'%'";
  const std::string on_t64 = "GRANT UPDATE ON `" + d64 + "`.`" + t64 + "` TO 'longd'@'%'";
  // The order of the lines is the server's; the set is what counts.
  auto lines = [](std::vector<std::string> each) {
    // Sorts a copy and joins it, so both sides of a comparison get the same form whatever order
    // they came in. A missing, extra or doubled line still makes the strings differ.
    std::sort(each.begin(), each.end());
    std::string joined;
    for (const std::string& line : each) joined += line + "|";
    return joined;
  };
  auto granted = [&] {
    const std::string shown = Root("SHOW GRANTS FOR longd");
    std::vector<std::string> each;
    // Cuts the answer at each ";". For "A;B", of size 3, the first piece ends at 1 and the next
    // starts at 2; there find returns npos, min turns that into 3, and at becomes 4, which ends
    // the loop. This works because no name in these grants contains a ";".
    for (size_t at = 0; at <= shown.size();) {
      const size_t end = std::min(shown.find(';', at), shown.size());
      each.push_back(shown.substr(at, end - at));
      at = end + 1;
    }
    return lines(each);
  };
  EXPECT_EQ(granted(), lines({usage, on_d32, on_d64, on_t64}));
  MYSQL* user = Login("longd", "d1", d32.c_str());
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(As(user, "INSERT INTO " + d32 + ".a VALUES (3)"), "");
  EXPECT_EQ(As(user, "SELECT GROUP_CONCAT(x ORDER BY x) FROM " + d32 + ".a"), "1,3");
  EXPECT_EQ(As(user, "UPDATE " + d64 + "." + t64 + " SET x = 5"), "");
  EXPECT_EQ(As(user, "SELECT x FROM `" + d64 + "`." + t64), "5");
  EXPECT_EQ(As(user, "INSERT INTO " + d64 + "." + t64 + " VALUES (6)"), Error(kTableAccessDenied));

  const std::string n65 = std::string(64, 'n') + "5";
  const std::string too_long = "1059 Identifier name '" + n65 + "' is too long";
  EXPECT_EQ(Refusal(Run("GRANT SELECT ON " + n65 + ".* TO longd")), too_long);
  EXPECT_EQ(Refusal(Run("GRANT SELECT ON `" + n65 + "`.a TO longd")), too_long);
  EXPECT_EQ(Refusal(Run("REVOKE SELECT ON " + n65 + ".* FROM longd")), too_long);
  // The three refused statements named 65 characters; none of them may have added, taken or
  // shortened an entry.
  EXPECT_EQ(granted(), lines({usage, on_d32, on_d64, on_t64}));

  ASSERT_EQ(Root("REVOKE INSERT ON `" + d32 + "`.* FROM longd"), "");
  ASSERT_EQ(Root("REVOKE SELECT ON " + d64 + ".* FROM longd"), "");
  const std::string select_d32 = "GRANT SELECT ON `" + d32 + "`.* TO 'longd'@'%'";
  // The first REVOKE narrows the line of d32 to SELECT. The second removes the database line of
  // d64 but must leave the UPDATE on its table, which is a grant of its own.
  EXPECT_EQ(granted(), lines({usage, select_d32, on_t64}));
  EXPECT_EQ(As(user, "INSERT INTO " + d32 + ".a VALUES (4)"), Error(kTableAccessDenied));
  for (MYSQL* session : sessions_) mysql_close(session);
  sessions_.clear();
  Restart();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(granted(), lines({usage, select_d32, on_t64}));
  MYSQL* again = Login("longd", "d1", d32.c_str());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(As(again, "SELECT COUNT(*) FROM " + d32 + ".a"), "2");
  ASSERT_EQ(Root("REVOKE UPDATE ON `" + d64 + "`.`" + t64 + "` FROM longd"), "");
  ASSERT_EQ(Root("REVOKE SELECT ON " + d32 + ".* FROM longd"), "");
  // With the last table and database grants gone only the USAGE line is left, so no long name
  // keeps an entry behind.
  EXPECT_EQ(granted(), lines({usage}));
}

}  // namespace
}  // namespace trelun::e2e
