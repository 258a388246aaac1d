// The rights a statement needs before it binds: a table of cases over
// users whose grants sit at every level, with the refusal's MySQL-facing
// code and the per-table privileges the statement check leaves.
#include <gtest/gtest.h>

#include <string>

#include "core/common/result_codes.h"
#include "server/sql/binder/privilege_names.h"
#include "server/sql/records/ddl_statement_records.h"
#include "server/sql/tests/binder/binder_fixture.h"
#include "server/system/accounts/privilege_bits.h"

namespace trelun::testing {
namespace {

constexpr uint32_t kAllTableRights = 0x3FFFFFFF & ~kGlobalOnlyPrivileges;

class Rights : public BinderFixture {
 protected:
  void SetUp() override {
    BinderFixture::SetUp();
    // ann: SELECT on shop.t only.
    Make("ann", Privileges(GrantObjectKind::kTable, kPrivilegeSelect, kShop, kTableT));
    // bob: SELECT on the whole server.
    Make("bob", Privileges(GrantObjectKind::kGlobal, kPrivilegeSelect));
    // carl: INSERT on shop.t by grant, DELETE on the whole server.
    Make("carl", Privileges(GrantObjectKind::kTable, kPrivilegeInsert, kShop, kTableT));
    ASSERT_EQ(Grant("carl", Privileges(GrantObjectKind::kGlobal, kPrivilegeDelete)), kOk);
    // dave: every right a table grant can hold, on shop.t, with GRANT OPTION.
    Make("dave", Privileges(GrantObjectKind::kTable, kAllTableRights, kShop, kTableT));
    // erin: ALTER on the database shop.
    Make("erin", Privileges(GrantObjectKind::kDatabase, kPrivilegeAlter | kPrivilegeSelect, kShop));
    // fay: SELECT through a role.
    ASSERT_EQ(CreateUser("fay"), kOk);
    ASSERT_EQ(CreateRole("reader"), kOk);
    ASSERT_EQ(Grant("reader", Privileges(GrantObjectKind::kTable, kPrivilegeSelect, kShop, kTableU)), kOk);
    ASSERT_EQ(GrantRole("fay", "reader"), kOk);
  }

  void Make(const char* name, const GrantSpec& grant) {
    ASSERT_EQ(CreateUser(name), kOk);
    ASSERT_EQ(Grant(name, grant), kOk);
  }

  BinderSession As(const char* name) {
    BinderSession session = Session(std::string_view(name) == "root" ? root_ : IdOf(name));
    session.user_name = name;
    return session;
  }

  // Parses `sql` and runs the statement-level check only.
  int32_t StatementCheck(const std::string& sql, const char* user, uint32_t* per_table = nullptr) {
    EXPECT_EQ(Parse(sql), 0) << sql;
    CExecutePlanManager manager;
    Attach(manager, As(user));
    const int32_t rc = manager.CheckStatementRights();
    if (per_table != nullptr) *per_table = manager.per_table_privileges();
    return rc;
  }
};

TEST_F(Rights, QueriesAndTheirTables) {
  struct Case {
    const char* user;
    const char* sql;
    int32_t result;
  } const cases[] = {
      {"ann", "SELECT a FROM t", kOk},
      {"ann", "SELECT x FROM u", kTableAccessDenied},
      {"ann", "SELECT a, x FROM t, u", kTableAccessDenied},
      {"ann", "SELECT 1", kOk},  // no table: nothing to refuse
      {"bob", "SELECT x FROM u", kOk},
      {"bob", "SELECT p FROM other.w", kOk},
      {"carl", "SELECT a FROM t", kTableAccessDenied},
      {"erin", "SELECT x FROM u", kOk},         // SELECT on the database
      {"erin", "SELECT p FROM other.w", kTableAccessDenied},
      {"fay", "SELECT x FROM u", kOk},          // through the role
      {"fay", "SELECT a FROM t", kTableAccessDenied},
      {"ann", "SELECT * FROM (SELECT x FROM u) d", kTableAccessDenied},  // inside a derived table
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bind(c.sql, As(c.user)), c.result) << c.user << ": " << c.sql;
  }
  EXPECT_EQ(Bind("SELECT x FROM u", As("ann")), kTableAccessDenied);
  EXPECT_STREQ(message_, "SELECT command denied to user 'ann'@'%' for table 'u'");
}

TEST_F(Rights, AStarShowsOnlyColumnsGranted) {
  ASSERT_EQ(CreateUser("gina"), kOk);
  GrantSpec columns = Privileges(GrantObjectKind::kColumns, 0);
  const uint32_t first_column = arena_.Add(ColumnGrantSpec{0, kPrivilegeSelect, kTableT, 1, kShop, {}});
  columns.objects = arena_.Add(ColumnListEntry{0, first_column});
  ASSERT_EQ(Grant("gina", columns), kOk);
  // The table is visible through its column grant; its star is not.
  EXPECT_EQ(Bind("SELECT * FROM t", As("gina")), kColumnAccessDenied);
  EXPECT_STREQ(message_, "SELECT command denied to user 'gina'@'%' for column 'b' in table 't'");
  EXPECT_EQ(Slots()[0].reserved7, 1) << "the slot keeps the column of the grant";
  ASSERT_EQ(Grant("gina", Privileges(GrantObjectKind::kTable, kPrivilegeSelect, kShop, kTableT)), kOk);
  EXPECT_EQ(Bind("SELECT * FROM t", As("gina")), kOk);
}

TEST_F(Rights, GlobalRightsNeedNoCheckPerTable) {
  uint32_t per_table = 0;
  EXPECT_EQ(StatementCheck("SELECT x FROM u", "bob", &per_table), kOk);
  EXPECT_EQ(per_table, 0u);
  {
    ASSERT_EQ(Parse("SELECT x FROM u"), 0);
    CExecutePlanManager manager;
    Attach(manager, As("bob"));
    ASSERT_EQ(manager.CheckStatementRights(), kOk);
    EXPECT_FALSE(manager.per_table_check()) << "no check per table at all";
  }
  EXPECT_EQ(StatementCheck("SELECT a FROM t", "ann", &per_table), kOk);
  EXPECT_EQ(per_table, kPrivilegeSelect);
  // REPLACE: INSERT held by grant only is checked per table, DELETE held
  // globally is not.
  EXPECT_EQ(StatementCheck("REPLACE INTO t VALUES (1, 2, 3)", "carl", &per_table), kOk);
  EXPECT_EQ(per_table, kPrivilegeInsert);
}

// A table a statement only reads needs SELECT, whatever the statement
// writes; a column it writes needs the statement's right on that column
// when the table's right is held on some columns only; the columns UPDATE
// and DELETE read on their own target need SELECT too.
TEST_F(Rights, ReadTablesNeedSelectAndWrittenColumnsTheirOwnRight) {
  // hal: INSERT only on u (a drop box), SELECT and INSERT on t.
  Make("hal", Privileges(GrantObjectKind::kTable, kPrivilegeInsert, kShop, kTableU));
  ASSERT_EQ(Grant("hal", Privileges(GrantObjectKind::kTable, kPrivilegeSelect | kPrivilegeInsert, kShop, kTableT)),
            kOk);
  // ivy: SELECT (a), INSERT (a), UPDATE (b) on t.
  ASSERT_EQ(CreateUser("ivy"), kOk);
  GrantSpec columns = Privileges(GrantObjectKind::kColumns, 0);
  const uint32_t update_b = arena_.Add(ColumnGrantSpec{0, kPrivilegeUpdate, kTableT, 2, kShop, {}});
  const uint32_t insert_a = arena_.Add(ColumnGrantSpec{update_b, kPrivilegeInsert, kTableT, 1, kShop, {}});
  const uint32_t select_a = arena_.Add(ColumnGrantSpec{insert_a, kPrivilegeSelect, kTableT, 1, kShop, {}});
  columns.objects = arena_.Add(ColumnListEntry{0, select_a});
  ASSERT_EQ(Grant("ivy", columns), kOk);
  // jon: UPDATE and DELETE on t without SELECT; SELECT on u.
  Make("jon", Privileges(GrantObjectKind::kTable, kPrivilegeUpdate | kPrivilegeDelete, kShop, kTableT));
  ASSERT_EQ(Grant("jon", Privileges(GrantObjectKind::kTable, kPrivilegeSelect, kShop, kTableU)), kOk);
  // kim: SELECT, UPDATE, DELETE on t; SELECT on u.
  Make("kim", Privileges(GrantObjectKind::kTable, kPrivilegeSelect | kPrivilegeUpdate | kPrivilegeDelete, kShop,
                         kTableT));
  ASSERT_EQ(Grant("kim", Privileges(GrantObjectKind::kTable, kPrivilegeSelect, kShop, kTableU)), kOk);
  // lea: INSERT on the whole server, nothing else.
  Make("lea", Privileges(GrantObjectKind::kGlobal, kPrivilegeInsert));
  struct Case {
    const char* user;
    const char* sql;
    int32_t result;
  } const cases[] = {
      {"hal", "INSERT INTO u VALUES (1, 2)", kOk},
      {"hal", "INSERT INTO t (a) SELECT x FROM u", kTableAccessDenied},
      {"hal", "INSERT INTO u SELECT x, y FROM u", kTableAccessDenied},
      {"hal", "INSERT INTO u SELECT a, b FROM t", kOk},
      {"hal", "INSERT INTO t (a) VALUES ((SELECT MAX(x) FROM u))", kTableAccessDenied},
      {"lea", "INSERT INTO t (a) SELECT x FROM u", kTableAccessDenied},  // INSERT held everywhere, SELECT nowhere
      {"lea", "INSERT INTO t VALUES (1, 2, 3)", kOk},
      {"ivy", "INSERT INTO t (a) VALUES (1)", kOk},
      {"ivy", "INSERT INTO t (a, b) VALUES (1, 2)", kColumnAccessDenied},
      {"ivy", "INSERT INTO t VALUES (1, 2, 3)", kColumnAccessDenied},
      {"ivy", "INSERT INTO t (a) VALUES (1) ON DUPLICATE KEY UPDATE b = 2", kOk},
      {"ivy", "INSERT INTO t (a) VALUES (1) ON DUPLICATE KEY UPDATE a = 2", kColumnAccessDenied},
      {"ivy", "UPDATE t SET b = 1 WHERE a = 2", kOk},
      {"ivy", "UPDATE t SET a = 1", kColumnAccessDenied},
      {"ivy", "UPDATE t SET b = c", kColumnAccessDenied},
      {"ivy", "UPDATE t SET b = 1 WHERE c = 2", kColumnAccessDenied},
      {"ivy", "DELETE FROM t WHERE a = 1", kTableAccessDenied},
      {"jon", "UPDATE t SET b = 1", kOk},
      {"jon", "DELETE FROM t", kOk},
      {"jon", "UPDATE t SET b = 1 WHERE a = 2", kColumnAccessDenied},
      {"jon", "UPDATE t SET b = a + 1", kColumnAccessDenied},
      {"jon", "DELETE FROM t WHERE a = 2", kColumnAccessDenied},
      {"jon", "DELETE FROM t WHERE 1 IN (SELECT x FROM u)", kOk},
      {"kim", "UPDATE t JOIN u ON t.a = u.x SET t.b = u.y", kOk},
      {"kim", "UPDATE t JOIN u ON t.a = u.x SET u.y = t.b", kTableAccessDenied},
      {"kim", "UPDATE t SET b = (SELECT MAX(x) FROM u)", kOk},
      {"kim", "DELETE t FROM t JOIN u ON t.a = u.x", kOk},
      {"kim", "UPDATE t JOIN other.w ON t.a = w.p SET t.b = 1", kTableAccessDenied},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bind(c.sql, As(c.user)), c.result) << c.user << ": " << c.sql;
  }
  EXPECT_EQ(Bind("INSERT INTO t (a, b) VALUES (1, 2)", As("ivy")), kColumnAccessDenied);
  EXPECT_STREQ(message_, "INSERT command denied to user 'ivy'@'%' for column 'b' in table 't'");
  EXPECT_EQ(Bind("INSERT INTO t (a) SELECT x FROM u", As("hal")), kTableAccessDenied);
  EXPECT_STREQ(message_, "SELECT command denied to user 'hal'@'%' for table 'u'");
}

// DROP checks every table of its list, by its own name or database, CREATE VIEW the
// database the view's name gives.
TEST_F(Rights, DropListsAndQualifiedViews) {
  Make("mo", Privileges(GrantObjectKind::kDatabase, kPrivilegeDrop | kPrivilegeCreateView, kShop));
  Make("ned", Privileges(GrantObjectKind::kDatabase, kPrivilegeCreateView, kShop));
  struct Case {
    const char* user;
    const char* sql;
    int32_t result;
  } const cases[] = {
      {"mo", "DROP TABLE t, u", kOk},
      {"mo", "DROP TABLE t, other.w", kTableAccessDenied},
      {"mo", "DROP TABLE IF EXISTS other.w, t", kTableAccessDenied},
      {"mo", "CREATE VIEW x AS SELECT 1", kOk},
      {"mo", "CREATE VIEW shop.x AS SELECT 1", kOk},
      {"mo", "CREATE VIEW other.x AS SELECT 1", kDatabaseRightRefused},
      {"mo", "CREATE OR REPLACE VIEW x AS SELECT 1", kOk},
      {"ned", "CREATE OR REPLACE VIEW x AS SELECT 1", kDatabaseRightRefused},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StatementCheck(c.sql, c.user), c.result) << c.user << ": " << c.sql;
  }
  EXPECT_EQ(StatementCheck("DROP TABLE t, other.w", "mo"), kTableAccessDenied);
  EXPECT_STREQ(message_, "DROP command denied to user 'mo'@'%' for table 'w'");
}

// ON DUPLICATE KEY UPDATE changes the rows it meets as UPDATE does: it
// needs the UPDATE right besides INSERT.
TEST_F(Rights, DuplicateKeyUpdateNeedsTheUpdateRight) {
  EXPECT_EQ(Bind("INSERT INTO t VALUES (1, 2, 3)", As("carl")), kOk);
  EXPECT_EQ(Bind("INSERT INTO t VALUES (1, 2, 3) ON DUPLICATE KEY UPDATE b = VALUES(b)", As("carl")),
            kTableAccessDenied);
  EXPECT_STREQ(message_, "UPDATE command denied to user 'carl'@'%' for table 't'");
  EXPECT_EQ(Bind("INSERT INTO t VALUES (1, 2, 3) ON DUPLICATE KEY UPDATE b = VALUES(b)", As("dave")), kOk);
}

TEST_F(Rights, WhoAsks) {
  // No user at all: refused before anything else.
  EXPECT_EQ(Bind("SELECT a FROM t", Session(0)), kSqlUserError);
  // A user the table does not know.
  EXPECT_EQ(Bind("SELECT a FROM t", Session(0x7777)), kAccessDenied);
  // A system session is never refused, even without a user.
  for (const char* sql : {"SELECT x FROM u", "SELECT p FROM other.w", "ALTER SYSTEM SET TRELUN_SQLTRACE = 1",
                          "SET GLOBAL autocommit = 1"}) {
    const int32_t rc = Bind(sql, Session(0, true));
    EXPECT_NE(rc, kSqlUserError) << sql;
    EXPECT_NE(rc, kAccessDenied) << sql;
    EXPECT_NE(rc, kTableAccessDenied) << sql;
  }
}

TEST_F(Rights, ServerAndAccountStatements) {
  struct Case {
    const char* user;
    const char* sql;
    int32_t result;
  } const cases[] = {
      // Every table right on one table is no right over the server.
      {"dave", "ALTER SYSTEM SET TRELUN_SQLTRACE = 1", kPrivilegeNeeded},
      {"dave", "ALTER SYSTEM KILL SESSION 5", kOk},  // the executor checks whose session it is
      // ALTER on one's database is no right over accounts or the server.
      {"erin", "SET PASSWORD FOR bob = 'secret'", kPrivilegeNeeded},
      {"erin", "SET PASSWORD FOR erin = 'secret'", kOk},
      {"erin", "SET PASSWORD = 'secret'", kOk},
      {"erin", "ALTER SYSTEM SET TRELUN_SQLTRACE = 1", kPrivilegeNeeded},
      {"erin", "DROP USER bob", kPrivilegeNeeded},
      {"root", "ALTER SYSTEM SET TRELUN_SQLTRACE = 1", kOk},
      // SET: a global value, or a variable acting on the whole server,
      // needs SUPER; the session's own values do not.
      {"ann", "SET GLOBAL autocommit = 1", kPrivilegeNeeded},
      {"ann", "SET @@GLOBAL.autocommit = 1", kPrivilegeNeeded},
      {"ann", "SET SESSION autocommit = 1", kOk},
      {"ann", "SET autocommit = 1, @v = 2", kOk},
      {"ann", "SET max_allowed_packet = 1048576", kPrivilegeNeeded},
      {"ann", "SET autocommit = 1, event_scheduler = 1", kPrivilegeNeeded},
      {"root", "SET GLOBAL autocommit = 1", kOk},
      // Rights on the table named or its database, not on another.
      {"dave", "DROP TABLE t", kOk},
      {"dave", "DROP TABLE u", kTableAccessDenied},
      {"erin", "DROP TABLE other.w", kTableAccessDenied},
      {"root", "DROP TABLE t", kOk},
      {"ann", "CREATE TABLE n (a INT)", kDatabaseRightRefused},
      // A database that does not exist: the statement answers for it to an
      // account with the right everywhere, the binder refuses the others.
      {"root", "DROP DATABASE nosuch", kOk},
      {"root", "TRUNCATE nosuch.t", kOk},
      {"erin", "DROP DATABASE nosuch", kDatabaseRightRefused},
      {"dave", "TRUNCATE nosuch.t", kDatabaseRightRefused},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StatementCheck(c.sql, c.user), c.result) << c.user << ": " << c.sql;
  }
}

// Statements of the administration class by the group and action bytes
// of their first record (the parsed record of SET PASSWORD rewritten, for
// the statements whose parsers are not built).
TEST_F(Rights, AdministrationByGroupAndAction) {
  struct Case {
    uint8_t group;
    uint8_t action;
    const char* user;
    int32_t result;
  } const cases[] = {
      {kAdminGroupUser, kDdlActionAlterUser, "erin", kPrivilegeNeeded},  // ALTER USER
      {kAdminGroupUser, kDdlActionAlterUser, "root", kOk},
      {kAdminGroupSystem, kSystemActionSetParameter, "erin", kPrivilegeNeeded},
      {kAdminGroupSystem, kSystemActionAddFile, "erin", kPrivilegeNeeded},
      {kAdminGroupSystem, kSystemActionStorage, "dave", kPrivilegeNeeded},
      {kAdminGroupSystem, kSystemActionActivateStandby, "root", kOk},
      {kDdlGroupTable, 0, "erin", kOk},  // ALTER TABLE in the current database
      {kDdlGroupTable, 0, "ann", kDatabaseRightRefused},
      {kDdlGroupTable, 0, "dave", kDatabaseRightRefused},  // rights on one table only
      {kDdlGroupTable, kDdlActionAddIndex, "erin", kDatabaseRightRefused},  // INDEX, not ALTER
      {kDdlGroupDatabase, kDdlActionAlterDatabase, "erin", kOk},
      {kDdlGroupDatabase, kDdlActionAlterDatabase, "bob", kDatabaseRightRefused},
      {77, 1, "erin", kPrivilegeNeeded},  // a group nobody knows acts on the server
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Parse("SET PASSWORD FOR bob = 'x'"), 0);
    DdlObjectRecord record = Read<DdlObjectRecord>(Head().first_record);
    record.alter_kind = c.group;
    record.alter_sub_kind = c.action;
    record.detail = 0;
    Write(Head().first_record, record);
    CExecutePlanManager manager;
    Attach(manager, As(c.user));
    EXPECT_EQ(manager.CheckStatementRights(), c.result) << int{c.group} << "/" << int{c.action} << " " << c.user;
  }
  // CREATE USER: the CREATE record's kind.
  for (const char* user : {"erin", "root"}) {
    ASSERT_EQ(Parse("CREATE TABLE n (a INT)"), 0);
    CreateRecord create = Read<CreateRecord>(Head().first_record);
    create.kind = kCreateKindAccount;
    Write(Head().first_record, create);
    CExecutePlanManager manager;
    Attach(manager, As(user));
    EXPECT_EQ(manager.CheckStatementRights(), std::string_view(user) == "root" ? kOk : kPrivilegeNeeded) << user;
  }
}

TEST_F(Rights, ExecuteOnRoutines) {
  constexpr int32_t kRoutine = 0x501;
  ASSERT_EQ(Grant("ann", Privileges(GrantObjectKind::kProcedure, kPrivilegeExecute, kShop, kRoutine)), kOk);
  ASSERT_EQ(Parse("SELECT 1"), 0);
  struct Case {
    const char* user;
    uint8_t database;
    int32_t routine;
    int32_t result;
  } const cases[] = {
      {"ann", kShop, kRoutine, kOk},
      {"ann", kShop, kRoutine + 1, kTableAccessDenied},
      {"ann", kOther, kRoutine, kTableAccessDenied},
      {"erin", kShop, kRoutine, kTableAccessDenied},  // ALTER and SELECT on the database only
      {"root", kOther, kRoutine + 7, kOk},
  };
  for (const Case& c : cases) {
    CExecutePlanManager manager;
    Attach(manager, As(c.user));
    EXPECT_EQ(manager.CheckExecuteAuthority(c.database, c.routine), c.result) << c.user << " " << c.routine;
  }
  CExecutePlanManager system;
  Attach(system, Session(0, true));
  EXPECT_EQ(system.CheckExecuteAuthority(kShop, kRoutine + 1), kOk);
}

TEST_F(Rights, GrantNeedsGrantOptionAndEveryRightOnTheObject) {
  ASSERT_EQ(Parse("SELECT 1"), 0);
  CExecutePlanManager manager;
  Attach(manager, As("dave"));
  // GRANT OPTION and every right on shop.t: may pass them on there...
  EXPECT_EQ(manager.CheckGrantRights(Privileges(GrantObjectKind::kTable, kPrivilegeSelect, kShop, kTableT)), kOk);
  // ...but not on another table, the database or the server.
  EXPECT_EQ(manager.CheckGrantRights(Privileges(GrantObjectKind::kTable, kPrivilegeSelect, kShop, kTableU)),
            kTableAccessDenied);
  EXPECT_EQ(manager.CheckGrantRights(Privileges(GrantObjectKind::kDatabase, kPrivilegeSelect, kShop)),
            kDatabaseRightRefused);
  EXPECT_EQ(manager.CheckGrantRights(Privileges(GrantObjectKind::kGlobal, kAllTableRights)), kPrivilegeNeeded);
  EXPECT_EQ(manager.CheckGrantRights(Privileges(GrantObjectKind::kRoles, 0)), kPrivilegeNeeded);
  // Without GRANT OPTION no grant passes.
  CExecutePlanManager for_ann;
  Attach(for_ann, As("ann"));
  EXPECT_EQ(for_ann.CheckGrantRights(Privileges(GrantObjectKind::kTable, kPrivilegeSelect, kShop, kTableT)),
            kTableAccessDenied);
  CExecutePlanManager for_root;
  Attach(for_root, As("root"));
  EXPECT_EQ(for_root.CheckGrantRights(Privileges(GrantObjectKind::kGlobal, kAllTableRights)), kOk);
}

}  // namespace
}  // namespace trelun::testing

namespace trelun::testing {
namespace {

// GRANT and REVOKE need GRANT OPTION and the rights they give, on the
// level they name; the other account statements need CREATE USER, but a
// session may set its own password.
TEST_F(Rights, AccountStatementsAsParsed) {
  struct Case {
    const char* user;
    const char* sql;
    int32_t result;
  } const cases[] = {
      {"root", "GRANT SELECT ON shop.* TO ann", kOk},
      // ALL gives what the granter holds of the role rights (root: none).
      {"root", "GRANT ALL ON *.* TO ann WITH GRANT OPTION", kOk},
      {"ann", "GRANT SELECT ON t TO bob", kTableAccessDenied},  // no GRANT OPTION
      {"dave", "GRANT SELECT, INSERT ON t TO ann", kOk},
      {"dave", "GRANT SELECT (a) ON t TO ann", kOk},
      {"dave", "GRANT SELECT ON u TO ann", kTableAccessDenied},
      {"dave", "GRANT SELECT ON shop.* TO ann", kDatabaseRightRefused},
      {"dave", "GRANT SELECT ON *.* TO ann", kPrivilegeNeeded},
      {"dave", "REVOKE SELECT ON t FROM ann", kOk},
      // IDENTIFIED BY makes or changes an account: GRANT OPTION is not enough.
      {"dave", "GRANT SELECT ON t TO newbie IDENTIFIED BY 'x'", kPrivilegeNeeded},
      {"dave", "GRANT SELECT ON t TO ann IDENTIFIED BY 'x'", kPrivilegeNeeded},
      {"dave", "GRANT SELECT ON t TO ann, bob IDENTIFIED BY 'x'", kPrivilegeNeeded},
      {"dave", "GRANT SELECT ON t TO dave IDENTIFIED BY 'x'", kOk},
      {"root", "GRANT SELECT ON t TO ann IDENTIFIED BY 'x'", kOk},
      {"bob", "GRANT SELECT ON *.* TO ann", kPrivilegeNeeded},  // SELECT, but no GRANT OPTION
      {"erin", "GRANT ALTER ON shop.* TO ann", kDatabaseRightRefused},
      {"dave", "REVOKE ALL PRIVILEGES, GRANT OPTION FROM ann", kPrivilegeNeeded},
      {"root", "REVOKE ALL PRIVILEGES, GRANT OPTION FROM ann", kOk},
      {"erin", "CREATE USER zed IDENTIFIED BY 'x'", kPrivilegeNeeded},
      {"erin", "ALTER USER bob IDENTIFIED BY 'x'", kPrivilegeNeeded},
      {"erin", "RENAME USER bob TO rob", kPrivilegeNeeded},
      {"erin", "DROP USER bob", kPrivilegeNeeded},
      {"root", "RENAME USER bob TO rob", kOk},
      {"ann", "SET PASSWORD = 'x'", kOk},
      {"ann", "ALTER USER USER() IDENTIFIED BY 'x'", kOk},
      {"ann", "ALTER USER USER() IDENTIFIED BY 'x' ACCOUNT LOCK", kPrivilegeNeeded},
      {"ann", "ALTER USER ann IDENTIFIED BY 'x'", kPrivilegeNeeded},
      {"ann", "SET PASSWORD FOR bob = 'x'", kPrivilegeNeeded},
      {"root", "SET PASSWORD FOR bob = PASSWORD('x')", kOk},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bind(c.sql, As(c.user)), c.result) << c.user << ": " << c.sql;
  }
  // SET PASSWORD without FOR names the session's own account once bound.
  BinderSession ann = As("ann");
  ann.user_host = "%";
  ASSERT_EQ(Bind("SET PASSWORD = 'x'", ann), kOk);
  const SetPasswordRecord own = Read<SetPasswordRecord>(Read<DdlObjectRecord>(Head().first_record).detail);
  EXPECT_STREQ(own.user, "ann");
  EXPECT_STREQ(own.host, "%");
}

}  // namespace
}  // namespace trelun::testing
