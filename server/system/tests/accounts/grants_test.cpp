// GRANT, REVOKE and the privilege checks of the user table: the stored
// grant records byte for byte, roles to any depth and in cycles, and
// statements that fail at any step leaving the file and the table as they
// were.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "server/system/accounts/privilege_bits.h"
#include "server/system/tests/support/user_table_fixture.h"

namespace trelun::testing {
namespace {

constexpr uint8_t kDb = 7;
constexpr uint32_t kTable = 0x301;
constexpr uint32_t kSelect = 0x80;
constexpr uint32_t kInsert = 0x100;
constexpr uint32_t kUpdate = 0x200;

// The 20 bytes of a grant record, in hexadecimal.
std::string Text(const StoredGrantRecord& record) {
  std::string out;
  for (size_t i = 0; i < sizeof record; ++i) {
    char byte[3];
    std::snprintf(byte, sizeof byte, "%02x", reinterpret_cast<const uint8_t*>(&record)[i]);
    out += byte;
  }
  return out;
}

StoredGrantRecord Record(uint32_t number, uint32_t account, uint32_t bits, uint8_t database, uint8_t column,
                         uint32_t object, uint8_t role = 0) {
  return StoredGrantRecord{number, account, bits, database, column, 0, role, static_cast<int32_t>(object)};
}

class Grants : public UserTableFixture {
 protected:
  void SetUp() override {
    UserTableFixture::SetUp();
    ASSERT_EQ(CreateUser("ann"), kOk);
    ann_ = IdOf("ann");
  }
  // A column list of one privilege: (bit, column) entries on kDb.kTable.
  uint32_t Columns(std::vector<std::pair<uint32_t, uint8_t>> entries) {
    uint32_t chain = 0;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      ColumnGrantSpec column{chain, it->first, kTable, it->second, kDb, {}};
      chain = arena_.Add(column);
    }
    return arena_.Add(ColumnListEntry{0, chain});
  }
  GrantSpec ColumnGrant(std::vector<std::pair<uint32_t, uint8_t>> entries) {
    GrantSpec spec = Privileges(GrantObjectKind::kColumns, 0);
    spec.objects = Columns(std::move(entries));
    return spec;
  }
  uint32_t ann_ = 0;
};

TEST_F(Grants, DatabaseGrantsJoinIntoOneRecord) {
  ASSERT_EQ(Grant("ann", Privileges(GrantObjectKind::kDatabase, kSelect | kInsert, kDb)), kOk);
  ASSERT_EQ(Grant("ann", Privileges(GrantObjectKind::kDatabase, kUpdate, kDb)), kOk);
  const auto grants = GrantRecords();
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_EQ(Text(grants[0]), Text(Record(0, ann_, 0x380, kDb, 0, 0)));
  // Granting what is there writes nothing.
  const int64_t stamp = KindStamp(system_kind::kGrants);
  ASSERT_EQ(Grant("ann", Privileges(GrantObjectKind::kDatabase, kSelect, kDb)), kOk);
  EXPECT_EQ(KindStamp(system_kind::kGrants), stamp);
}

TEST_F(Grants, GlobalGrantWithGrantOption) {
  GrantSpec global = Privileges(GrantObjectKind::kGlobal, kSelect);
  global.grant_option = 1;
  ASSERT_EQ(Grant("ann", global), kOk);
  EXPECT_EQ(UserRecord("ann").global_privileges, kSelect | kPrivilegeGrantOption);
  EXPECT_TRUE(GrantRecords().empty());
  ASSERT_EQ(Revoke("ann", Privileges(GrantObjectKind::kGlobal, kSelect)), kOk);
  EXPECT_EQ(UserRecord("ann").global_privileges, kPrivilegeGrantOption);
}

TEST_F(Grants, RevokeOnATableLeavesTheDatabaseGrant) {
  ASSERT_EQ(Grant("ann", Privileges(GrantObjectKind::kDatabase, kSelect, kDb)), kOk);
  ASSERT_EQ(Revoke("ann", Privileges(GrantObjectKind::kTable, kSelect, kDb, kTable)), kOk);
  ASSERT_EQ(GrantRecords().size(), 1u);
  EXPECT_EQ(Text(GrantRecords()[0]), Text(Record(0, ann_, kSelect, kDb, 0, 0)));
}

TEST_F(Grants, RevokeOnTheDatabaseReachesTablesAndColumns) {
  ASSERT_EQ(Grant("ann", Privileges(GrantObjectKind::kTable, kSelect | kInsert, kDb, kTable)), kOk);
  ASSERT_EQ(Grant("ann", ColumnGrant({{kSelect, 3}, {kSelect, 4}})), kOk);
  ASSERT_EQ(Grant("ann", ColumnGrant({{kInsert, 3}})), kOk);
  ASSERT_EQ(GrantRecords().size(), 3u);
  EXPECT_EQ(Text(GrantRecords()[1]), Text(Record(1, ann_, kSelect | kInsert, kDb, 3, kTable)));
  EXPECT_EQ(Text(GrantRecords()[2]), Text(Record(2, ann_, kSelect, kDb, 4, kTable)));
  ASSERT_EQ(Revoke("ann", Privileges(GrantObjectKind::kDatabase, kSelect, kDb)), kOk);
  // Column 4 held only Select: its record is gone (marked, then compacted).
  const auto grants = GrantRecords();
  ASSERT_EQ(grants.size(), 2u);
  EXPECT_EQ(Text(grants[0]), Text(Record(0, ann_, kInsert, kDb, 0, kTable)));
  EXPECT_EQ(Text(grants[1]), Text(Record(1, ann_, kInsert, kDb, 3, kTable)));
  int32_t column = -1;
  EXPECT_FALSE(table_.CheckTablePrivilege(ann_, kDb, kTable, kSelect, &column));
  EXPECT_TRUE(table_.CheckTablePrivilege(ann_, kDb, kTable, kInsert, &column));
  EXPECT_EQ(column, 0);
}

TEST_F(Grants, RolesAreGrantedOnce) {
  ASSERT_EQ(CreateRole("r"), kOk);
  ASSERT_EQ(GrantRole("ann", "r", true), kOk);
  ASSERT_EQ(GrantRecords().size(), 1u);
  EXPECT_EQ(Text(GrantRecords()[0]), Text(Record(0, ann_, IdOf("r"), 1, 0, 0, 1)));
  const int64_t stamp = KindStamp(system_kind::kGrants);
  ASSERT_EQ(GrantRole("ann", "r", true), kOk);
  EXPECT_EQ(KindStamp(system_kind::kGrants), stamp);
  ASSERT_EQ(GrantRole("ann", "r", false), kOk);
  EXPECT_EQ(GrantRecords()[0].database_or_admin, 0);
  AccountStatement st = Statement();
  EXPECT_EQ(table_.AlterUserAddAuthority(st, Grantee("ann"), nullptr, 0x7FFFFF, false), kDropUserFailed);
  EXPECT_EQ(table_.AlterUserAddAuthority(st, Grantee("nobody"), nullptr, IdOf("r"), false), kDropUserFailed);
  ASSERT_EQ(RevokeRole("ann", "r"), kOk);
  EXPECT_TRUE(GrantRecords().empty());
}

TEST_F(Grants, PrivilegeWords) {
  const SystemPrivilegeRecord* record = nullptr;
  ASSERT_EQ(table_.GetAuthority("USAGE", &record), kOk);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->number, 0);
  ASSERT_EQ(table_.GetAuthority("select", &record), kOk);
  EXPECT_EQ(record->number, 8);
  for (const char* dynamic :
       {"APPLICATION_PASSWORD_ADMIN", "AUDIT_ADMIN", "BACKUP_ADMIN", "BINLOG_ADMIN", "BINLOG_ENCRYPTION_ADMIN",
        "CLONE_ADMIN", "CONNECTION_ADMIN", "ENCRYPTION_KEY_ADMIN", "GROUP_REPLICATION_ADMIN",
        "INNODB_REDO_LOG_ARCHIVE", "PERSIST_RO_VARIABLES_ADMIN", "REPLICATION_APPLIER", "REPLICATION_SLAVE_ADMIN",
        "RESOURCE_GROUP_ADMIN", "RESOURCE_GROUP_USER", "role_admin", "SERVICE_CONNECTION_ADMIN",
        "SESSION_VARIABLES_ADMIN", "SET_USER_ID", "SYSTEM_USER", "SYSTEM_VARIABLES_ADMIN", "TABLE_ENCRYPTION_ADMIN",
        "XA_RECOVER_ADMIN"}) {
    EXPECT_EQ(table_.GetAuthority(dynamic, &record), kOk) << dynamic;
    EXPECT_EQ(record, nullptr) << dynamic;
  }
  EXPECT_EQ(table_.GetAuthority("SUPERPOWER", &record), kUserInfoNotFound);
}

TEST_F(Grants, ServerWideRightsComeOnlyFromGlobalMasks) {
  // A table grant carrying Super: never a server-wide right.
  ASSERT_EQ(Grant("ann", Privileges(GrantObjectKind::kTable, kPrivilegeSuper | kSelect, kDb, kTable)), kOk);
  int32_t out = -1;
  EXPECT_FALSE(table_.CheckUserPrivilege(ann_, kPrivilegeSuper, &out));
  EXPECT_TRUE(table_.CheckUserPrivilege(ann_, kSelect, &out));
  EXPECT_EQ(out, 1);
  EXPECT_EQ(table_.PrivilegesOf(ann_), 0u);
  // Through the global mask of a granted role.
  ASSERT_EQ(CreateRole("admin"), kOk);
  ASSERT_EQ(Grant("admin", Privileges(GrantObjectKind::kGlobal, kPrivilegeSuper)), kOk);
  ASSERT_EQ(GrantRole("ann", "admin"), kOk);
  EXPECT_TRUE(table_.CheckUserPrivilege(ann_, kPrivilegeSuper, &out));
  EXPECT_EQ(out, 0);
  EXPECT_EQ(table_.PrivilegesOf(ann_), kPrivilegeSuper);
}

TEST_F(Grants, TableAndDatabaseChecks) {
  ASSERT_EQ(Grant("ann", ColumnGrant({{kSelect, 5}})), kOk);
  int32_t column = -1;
  EXPECT_TRUE(table_.CheckTablePrivilege(ann_, kDb, kTable, kSelect, &column));
  EXPECT_EQ(column, 5);
  EXPECT_FALSE(table_.CheckTablePrivilege(ann_, kDb, kTable, kInsert, &column));
  EXPECT_FALSE(table_.CheckTablePrivilege(ann_, kDb, kTable + 1, kSelect, &column));
  ASSERT_EQ(Grant("ann", Privileges(GrantObjectKind::kTable, kSelect, kDb, kTable)), kOk);
  EXPECT_TRUE(table_.CheckTablePrivilege(ann_, kDb, kTable, kSelect, &column));
  EXPECT_EQ(column, 0);
  // Anything visible of the object.
  EXPECT_TRUE(table_.CheckTablePrivilege(ann_, kDb, kTable, 0, &column));
  EXPECT_FALSE(table_.CheckTablePrivilege(ann_, kDb + 1, kTable, 0, &column));
  // A grant on one table shows its database.
  EXPECT_TRUE(table_.CheckDatabasePrivilege(ann_, kDb, kPrivilegeShowDatabases));
  EXPECT_FALSE(table_.CheckDatabasePrivilege(ann_, kDb + 1, kPrivilegeShowDatabases));
  EXPECT_TRUE(table_.CheckDatabasePrivilege(ann_, kDb, kSelect));
  EXPECT_FALSE(table_.CheckDatabasePrivilege(ann_, kDb, kInsert));
  EXPECT_TRUE(table_.CheckDatabasePrivilege(root_, kDb + 1, kInsert));
}

// SHOW DATABASES over the server names databases; it shows no object in
// them. Any object right over the server shows every object.
TEST_F(Grants, ShowDatabasesShowsNoObject) {
  ASSERT_EQ(Grant("ann", Privileges(GrantObjectKind::kGlobal, kPrivilegeShowDatabases)), kOk);
  int32_t column = -1;
  EXPECT_FALSE(table_.CheckTablePrivilege(ann_, kDb, kTable, 0, &column));
  EXPECT_TRUE(table_.CheckDatabasePrivilege(ann_, kDb, kPrivilegeShowDatabases));
  ASSERT_EQ(Grant("ann", Privileges(GrantObjectKind::kGlobal, kInsert)), kOk);
  EXPECT_TRUE(table_.CheckTablePrivilege(ann_, kDb, kTable, 0, &column));
  EXPECT_EQ(column, 0);
}

TEST_F(Grants, ColumnChecks) {
  ASSERT_EQ(Grant("ann", ColumnGrant({{kSelect, 3}})), kOk);
  struct Case {
    uint8_t database;
    uint32_t table;
    uint32_t bits;
    uint8_t column;
    bool held;
  } const cases[] = {
      {kDb, kTable, kSelect, 3, true},       // the column granted
      {kDb, kTable, kSelect, 4, false},      // another column of the table
      {kDb, kTable, kInsert, 3, false},      // another right on the column
      {kDb, kTable + 1, kSelect, 3, false},  // the same column number of another table
      {kDb + 1, kTable, kSelect, 3, false},  // another database
  };
  for (const Case& c : cases) {
    EXPECT_EQ(table_.CheckColumnPrivilege(ann_, c.database, c.table, c.bits, c.column), c.held)
        << int{c.column} << " " << c.bits;
  }
  // A grant on the whole table holds for every column; one on the database
  // for every table.
  ASSERT_EQ(Grant("ann", Privileges(GrantObjectKind::kTable, kInsert, kDb, kTable)), kOk);
  EXPECT_TRUE(table_.CheckColumnPrivilege(ann_, kDb, kTable, kInsert, 9));
  EXPECT_FALSE(table_.CheckColumnPrivilege(ann_, kDb, kTable + 1, kInsert, 9));
  ASSERT_EQ(Grant("ann", Privileges(GrantObjectKind::kDatabase, kUpdate, kDb)), kOk);
  EXPECT_TRUE(table_.CheckColumnPrivilege(ann_, kDb, kTable + 1, kUpdate, 1));
  EXPECT_FALSE(table_.CheckColumnPrivilege(ann_, kDb + 1, kTable, kUpdate, 1));
  // A server-wide right never comes from a grant below the server, and no
  // right is asked for with no bits.
  EXPECT_FALSE(table_.CheckColumnPrivilege(ann_, kDb, kTable, kPrivilegeSuper, 3));
  EXPECT_FALSE(table_.CheckColumnPrivilege(ann_, kDb, kTable, 0, 3));
}

TEST_F(Grants, ColumnChecksFollowRolesAndEndInCycles) {
  ASSERT_EQ(CreateRole("a"), kOk);
  ASSERT_EQ(CreateRole("b"), kOk);
  ASSERT_EQ(GrantRole("a", "b"), kOk);
  ASSERT_EQ(GrantRole("b", "a"), kOk);
  ASSERT_EQ(GrantRole("ann", "a"), kOk);
  GrantSpec column = ColumnGrant({{kSelect, 2}});
  ASSERT_EQ(Grant("b", column), kOk);
  EXPECT_TRUE(table_.CheckColumnPrivilege(ann_, kDb, kTable, kSelect, 2));
  EXPECT_FALSE(table_.CheckColumnPrivilege(ann_, kDb, kTable, kSelect, 1));
  ASSERT_EQ(Grant("b", Privileges(GrantObjectKind::kGlobal, kUpdate)), kOk);
  EXPECT_TRUE(table_.CheckColumnPrivilege(ann_, kDb + 1, kTable + 5, kUpdate, 1));
}

TEST_F(Grants, RoleCyclesEndWithTheRightAnswers) {
  ASSERT_EQ(CreateRole("a"), kOk);
  ASSERT_EQ(CreateRole("b"), kOk);
  ASSERT_EQ(GrantRole("a", "b"), kOk);
  ASSERT_EQ(GrantRole("b", "a"), kOk);
  ASSERT_EQ(GrantRole("ann", "a"), kOk);
  ASSERT_EQ(Grant("b", Privileges(GrantObjectKind::kTable, kInsert, kDb, kTable)), kOk);
  int32_t out = -1;
  EXPECT_TRUE(table_.CheckTablePrivilege(ann_, kDb, kTable, kInsert, &out));
  EXPECT_FALSE(table_.CheckTablePrivilege(ann_, kDb, kTable, kSelect, &out));
  EXPECT_FALSE(table_.CheckUserPrivilege(ann_, kPrivilegeSuper, &out));
  EXPECT_TRUE(table_.CheckDatabasePrivilege(IdOf("a"), kDb, kInsert));
  EXPECT_FALSE(table_.CheckDatabasePrivilege(ann_, kDb, kSelect));
  // After DROP ROLE no check reaches it, and no grant names it.
  ASSERT_EQ(Drop("b", kAccountKindRole), kOk);
  EXPECT_FALSE(table_.CheckTablePrivilege(ann_, kDb, kTable, kInsert, &out));
  for (const StoredGrantRecord& g : GrantRecords()) {
    EXPECT_NE(g.account_id, IdOf("b"));
    EXPECT_FALSE(g.role != 0 && g.bits_or_role == 0) << "dangling";
  }
  EXPECT_EQ(GrantRecords().size(), 1u);  // ann -> a stays
}

// What a statement may change: the records and change stamps of accounts
// and grants, and what the table shows.
struct State {
  std::vector<std::vector<uint8_t>> users;
  std::vector<std::vector<uint8_t>> grants;
  int64_t user_stamp;
  int64_t grant_stamp;
  uint32_t ann_select_column;
  bool ann_insert;
  bool ann_super;
  bool operator==(const State&) const = default;
};

class FailedStatements : public Grants {
 protected:
  void SetUp() override {
    Grants::SetUp();
    // Blocks of both kinds exist: taking space changes no chain.
    ASSERT_EQ(CreateRole("r"), kOk);
    ASSERT_EQ(Grant("ann", Privileges(GrantObjectKind::kTable, kSelect | kInsert, kDb, kTable)), kOk);
    ASSERT_EQ(Grant("r", Privileges(GrantObjectKind::kGlobal, kPrivilegeSuper)), kOk);
    ASSERT_EQ(Grant("ann", ColumnGrant({{kSelect, 2}})), kOk);
  }
  State Now() {
    State s{Records(system_kind::kUsers), Records(system_kind::kGrants), KindStamp(system_kind::kUsers),
            KindStamp(system_kind::kGrants), 0, false, false};
    int32_t out = 0;
    table_.CheckTablePrivilege(ann_, kDb, kTable + 1, kSelect, &out);
    s.ann_select_column = static_cast<uint32_t>(out);
    s.ann_insert = table_.CheckTablePrivilege(ann_, kDb, kTable, kInsert, &out);
    s.ann_super = table_.CheckUserPrivilege(ann_, kPrivilegeSuper, &out);
    return s;
  }
  // Runs `statement` failing at its n-th step, n = 1, 2, ... until it
  // succeeds; each failure must leave the state as before.
  template <typename Statement>
  void FailEachStep(Statement&& statement) {
    for (int fail_at = 1;; ++fail_at) {
      ASSERT_LT(fail_at, 100);
      const State before = Now();
      int step = 0;
      table_.SetFaultHook([&](AccountStep) { return ++step == fail_at; });
      const int32_t rc = statement();
      table_.SetFaultHook({});
      if (step < fail_at) {
        ASSERT_EQ(rc, kOk) << "step " << fail_at;
        const State after = Now();
        EXPECT_FALSE(after == before) << "the statement changed nothing";
        return;
      }
      EXPECT_NE(rc, kOk) << "step " << fail_at;
      const State after = Now();
      EXPECT_TRUE(after == before) << "failing at step " << fail_at;
      EXPECT_EQ(after.users, before.users);
      EXPECT_EQ(after.grants, before.grants);
      EXPECT_EQ(after.user_stamp, before.user_stamp);
      EXPECT_EQ(after.grant_stamp, before.grant_stamp);
      EXPECT_EQ(after.ann_select_column, before.ann_select_column);
    }
  }
};

TEST_F(FailedStatements, AddUser) {
  FailEachStep([&] { return CreateUser("cid", "pw"); });
  EXPECT_NE(IdOf("cid"), 0u);
}

TEST_F(FailedStatements, GrantOfSeveralColumnsAndARole) {
  FailEachStep([&] { return Grant("ann", ColumnGrant({{kSelect, 3}, {kSelect, 2}, {kUpdate, 4}})); });
  FailEachStep([&] { return GrantRole("ann", "r"); });
  FailEachStep([&] { return Grant("ann", Privileges(GrantObjectKind::kGlobal, kPrivilegeProcess)); });
}

TEST_F(FailedStatements, Revoke) {
  FailEachStep([&] { return Revoke("ann", Privileges(GrantObjectKind::kDatabase, kSelect | kInsert, kDb)); });
}

TEST_F(FailedStatements, DropWithGrants) {
  ASSERT_EQ(GrantRole("ann", "r"), kOk);
  FailEachStep([&] { return Drop("r", kAccountKindRole); });
}

TEST_F(Grants, RetiredMemoryWaitsForTheDelay) {
  ASSERT_EQ(CreateRole("r"), kOk);
  ASSERT_EQ(GrantRole("ann", "r"), kOk);
  ASSERT_EQ(Drop("r", kAccountKindRole), kOk);
  ASSERT_GE(table_.retired_count(), 2u);  // the role and ann's grant of it
  const uint64_t now = platform::MonotonicMs();
  table_.PurgeRetired(now);
  table_.PurgeRetired(0);  // a clock behind the retirement frees nothing either
  EXPECT_GE(table_.retired_count(), 2u);
  table_.PurgeRetired(now + kRetiredAccountDelayMs + 1);
  EXPECT_EQ(table_.retired_count(), 0u);
}

}  // namespace
}  // namespace trelun::testing
