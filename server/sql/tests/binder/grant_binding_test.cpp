// GRANT and REVOKE once bound: the object's database and id, the mask of
// the privileges named (ALL: the mask of the grant's level), the column
// numbers of a column grant and the ids of granted roles; privileges a
// level does not hold are refused. The records are built as the GRANT
// clause leaves them, under an ALTER head of a parsed statement.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/ddl_records.h"
#include "core/session/grant_records.h"
#include "server/catalog/dictionary/routine_record.h"
#include "server/sql/tests/binder/binder_fixture.h"
#include "server/system/accounts/account_specs.h"

namespace trelun::testing {
namespace {

constexpr int32_t kProcedureId = 300;

struct GrantCase {
  GrantObjectKind kind;
  const char* first;
  const char* second;
  std::vector<std::string> privileges;       // empty with ALL
  std::vector<std::string> columns = {};     // of the first privilege
};

class GrantBinding : public BinderFixture {
 protected:
  void SetUp() override {
    BinderFixture::SetUp();
    procedure_.m_nRoutineID = kProcedureId;
    std::snprintf(procedure_.m_sRoutineName, sizeof procedure_.m_sRoutineName, "%s", "p");
    procedure_.m_nDatabaseNo = kShop;
    procedure_.m_nRoutineKind = 1;
    ASSERT_EQ(catalogue_.dictionary.RegisterRoutine(&procedure_), kOk);
  }
  void TearDown() override {
    (void)catalogue_.dictionary.UnregisterRoutine(&procedure_);
    BinderFixture::TearDown();
  }

  uint32_t Append(uint32_t size) {
    uint32_t handle = 0;
    EXPECT_EQ(DocumentView(&document_).Append(size, true, handle), kOk);
    return handle;
  }
  uint32_t AppendText(const std::string& text) {
    uint32_t handle = 0;
    EXPECT_EQ(DocumentView(&document_).AppendText(text.c_str(), static_cast<uint32_t>(text.size() + 1), handle), kOk);
    return handle;
  }

  // Binds GRANT (or REVOKE) of `c` as a system session; the result code.
  int32_t BindGrant(const GrantCase& c, bool revoke = false, bool grant_option = false) {
    EXPECT_EQ(Parse("ALTER SYSTEM SET x = 1"), 0);
    record_ = Append(sizeof(GrantRecord));
    GrantRecord grant{};
    grant.object_kind = static_cast<uint8_t>(c.kind);
    grant.all = c.privileges.empty() ? 1 : 0;
    grant.grant_option = grant_option ? 1 : 0;
    EXPECT_TRUE(SetGrantFirstName(grant, c.first));
    std::snprintf(grant.second_name, sizeof grant.second_name, "%s", c.second);
    uint32_t previous = 0;
    for (size_t k = 0; k < c.privileges.size(); ++k) {
      const uint32_t at = Append(sizeof(PrivilegeEntry));
      PrivilegeEntry entry{};
      entry.name = AppendText(c.privileges[k]);
      if (k == 0) entry.columns = Columns(c.columns);
      Write(at, entry);
      if (previous == 0) {
        grant.first_privilege = at;
      } else {
        PrivilegeEntry before = Read<PrivilegeEntry>(previous);
        before.next = at;
        Write(previous, before);
      }
      previous = at;
    }
    Write(record_, grant);
    ObjectNameRecord head = Read<ObjectNameRecord>(Head().first_record);
    head.alter_kind = 3;
    head.alter_sub_kind = revoke ? kUserActionRevoke : kUserActionGrant;
    head.detail = record_;
    Write(Head().first_record, head);
    CExecutePlanManager manager;
    Attach(manager, Session(0, true));
    return manager.BuildExecutePlan();
  }
  uint32_t Columns(const std::vector<std::string>& names) {
    uint32_t first = 0;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
      const uint32_t at = Append(sizeof(PrivilegeColumnEntry));
      PrivilegeColumnEntry column{};
      std::memcpy(column.name, it->data(), std::min(it->size(), sizeof column.name));
      column.next = first;
      Write(at, column);
      first = at;
    }
    return first;
  }
  GrantRecord Grant() { return Read<GrantRecord>(record_); }

  RoutineRecord procedure_{};
  uint32_t record_ = 0;
};

TEST_F(GrantBinding, AllGrantsTheMaskOfItsLevel) {
  const struct {
    GrantCase grant;
    uint32_t mask;
    uint8_t database;
    int32_t object;
  } cases[] = {
      {{GrantObjectKind::kGlobal, "*", "*", {}}, 0xDFFFFFFF, 0, 0},
      {{GrantObjectKind::kDatabase, "shop", "*", {}}, 0xF6AFFC, kShop, 0},
      {{GrantObjectKind::kDatabase, "shop", "t", {}}, 0x62FDC, kShop, kTableT},
      {{GrantObjectKind::kTable, "other", "w", {}}, 0x62FDC, kOther, kTableW},
      {{GrantObjectKind::kProcedure, "shop", "p", {}}, 0x20E00000, kShop, kProcedureId},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(BindGrant(c.grant), kOk) << c.grant.second << " " << message_;
    EXPECT_EQ(+Grant().mask, c.mask) << c.grant.second;
    EXPECT_EQ(Grant().database, c.database) << c.grant.second;
    EXPECT_EQ(+Grant().object_id, c.object) << c.grant.second;
  }
  // REVOKE ALL, GRANT OPTION takes that bit too.
  ASSERT_EQ(BindGrant({GrantObjectKind::kDatabase, "shop", "*", {}}, true, true), kOk);
  EXPECT_EQ(+Grant().mask, 0xF6AFFCu | 0x20000000u);
}

TEST_F(GrantBinding, NamedPrivilegesAndTheirLevels) {
  const struct {
    GrantCase grant;
    int32_t rc;
    uint32_t mask;
  } cases[] = {
      {{GrantObjectKind::kTable, "shop", "t", {"SELECT", "DELETE"}}, kOk, 0x80 | 0x400},
      {{GrantObjectKind::kDatabase, "shop", "*", {"CREATE"}}, kOk, 0x4},
      {{GrantObjectKind::kGlobal, "*", "*", {"SUPER"}}, kOk, 0x1},
      // A privilege over the server is no database's, nor a table's.
      {{GrantObjectKind::kDatabase, "shop", "*", {"SUPER"}}, kGlobalPrivilegeOnDatabase, 0},
      {{GrantObjectKind::kTable, "shop", "t", {"SUPER"}}, kInvalidPermissionName, 0},
      {{GrantObjectKind::kTable, "shop", "t", {"CREATE ROUTINE"}}, kInvalidPermissionName, 0},
      {{GrantObjectKind::kTable, "shop", "t", {"FLY"}}, kInvalidPermissionName, 0},
      {{GrantObjectKind::kDatabase, "nowhere", "*", {"SELECT"}}, kUnknownDatabaseOnShow, 0},
      {{GrantObjectKind::kTable, "shop", "missing", {"SELECT"}}, kTableNotFound, 0},
      {{GrantObjectKind::kProcedure, "shop", "nope", {}}, kTableNotFound, 0},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(BindGrant(c.grant), c.rc) << c.grant.privileges.at(0) << " " << message_;
    if (c.rc == kOk) {
      EXPECT_EQ(+Grant().mask, c.mask) << c.grant.privileges.at(0);
    }
  }
}

TEST_F(GrantBinding, ColumnGrantsNumberTheirColumns) {
  ASSERT_EQ(BindGrant({GrantObjectKind::kTable, "shop", "t", {"SELECT"}, {"a", "c"}}), kOk) << message_;
  EXPECT_EQ(Grant().object_kind, static_cast<uint8_t>(GrantObjectKind::kColumns));
  const PrivilegeEntry entry = Read<PrivilegeEntry>(Grant().first_privilege);
  std::vector<uint8_t> numbers;
  for (uint32_t at = entry.columns; at != 0;) {
    const PrivilegeColumnEntry column = Read<PrivilegeColumnEntry>(at);
    numbers.push_back(column.column);
    EXPECT_EQ(+column.bit, 0x80u);
    EXPECT_EQ(+column.object_id, kTableT);
    EXPECT_EQ(column.database, kShop);
    at = column.next;
  }
  EXPECT_EQ(numbers, (std::vector<uint8_t>{1, 3}));
  EXPECT_EQ(BindGrant({GrantObjectKind::kTable, "shop", "t", {"DELETE"}, {"a"}}), kColumnGrantNotSupported);
  EXPECT_EQ(BindGrant({GrantObjectKind::kTable, "shop", "t", {"SELECT"}, {"zz"}}), kFieldDoesNotExist);
  EXPECT_EQ(BindGrant({GrantObjectKind::kDatabase, "shop", "*", {"SELECT"}, {"a"}}), kNullArgument);
}

TEST_F(GrantBinding, GrantedRolesMustBeRoles) {
  ASSERT_EQ(CreateRole("auditor"), kOk);
  ASSERT_EQ(CreateUser("bob"), kOk);
  ASSERT_EQ(BindGrant({GrantObjectKind::kRoles, "", "", {"AUDITOR"}}), kOk) << message_;
  EXPECT_EQ(+Read<PrivilegeEntry>(Grant().first_privilege).columns, IdOf("auditor"));
  EXPECT_EQ(+Grant().mask, 0u);
  EXPECT_EQ(BindGrant({GrantObjectKind::kRoles, "", "", {"bob"}}), kDropUserFailed);
  EXPECT_EQ(BindGrant({GrantObjectKind::kRoles, "", "", {"auditor"}, {"a"}}), kRoleGrantFormatIncorrect);
}

}  // namespace
}  // namespace trelun::testing
