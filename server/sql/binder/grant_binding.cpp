// GRANT and REVOKE binding: the object a grant names is found and its
// database and id written, the privileges named become the mask (ALL the
// mask of the grant's level), a column grant's columns get their numbers
// and a role grant's roles their ids. No mask grants more than its level
// holds: a global privilege is refused on a database, and a privilege of
// a wider level on a table.
#include <strings.h>

#include <cstring>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/session/admin_statement_records.h"
#include "core/session/ddl_records.h"
#include "core/session/grant_records.h"
#include "core/sync/epoch_reclaimer.h"
#include "core/text/text_field.h"
#include "server/catalog/dictionary/catalog_lookups.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/routine_record.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/binder/privilege_names.h"
#include "server/system/accounts/account_specs.h"
#include "server/system/accounts/loaded_account_store.h"

namespace trelun {
namespace {

// What ALL grants at each level: every privilege but GRANT OPTION over
// the server; a database's privileges; a table's; a routine's (GRANT
// OPTION with them).
constexpr uint32_t kAllGlobal = 0xDFFFFFFF;
constexpr uint32_t kAllDatabase = 0xF6AFFC;
constexpr uint32_t kAllTable = 0x62FDC;
constexpr uint32_t kAllRoutine = 0x20E00000;
constexpr uint32_t kPrivilegeReferences = 0x40000;
// CREATE ROLE and DROP ROLE.
constexpr uint32_t kRolePrivileges = 0xC0000000;
// Privileges a column grant takes.
constexpr uint32_t kColumnPrivileges = kPrivilegeSelect | kPrivilegeInsert | kPrivilegeUpdate | kPrivilegeReferences;
constexpr uint32_t kHighestPrivilegeNumber = 32;
// A role's name has at most this many bytes.
constexpr uint32_t kObjectNameBytes = 64;

uint8_t Kind(GrantObjectKind kind) { return static_cast<uint8_t>(kind); }

uint32_t AllOfLevel(uint8_t kind) {
  switch (static_cast<GrantObjectKind>(kind)) {
    case GrantObjectKind::kGlobal:
      return kAllGlobal;
    case GrantObjectKind::kDatabase:
      return kAllDatabase;
    case GrantObjectKind::kProcedure:
    case GrantObjectKind::kFunction:
      return kAllRoutine;
    default:
      return kAllTable;
  }
}

}  // namespace

int32_t CExecutePlanManager::BindGrant(uint32_t record, bool revoke) {
  if (int32_t rc = BindGrantRecord(record, revoke); rc != kOk) return rc;
  GrantRecord grant{};
  if (!view_.Load(record, grant)) return kNullArgument;
  if (!revoke && grant.all != 0 && !RightsOff()) {
    // ALL on the server names the role rights too: the granter gives those
    // it holds, never more.
    for (uint32_t rest = kRolePrivileges & grant.mask; rest != 0; rest &= rest - 1) {
      const uint32_t bit = rest & (~rest + 1);
      int32_t through = 1;
      if (services_.accounts == nullptr || !services_.accounts->CheckUserPrivilege(session_.account_id, bit, &through) ||
          through != 0) {
        grant.mask &= ~bit;
      }
    }
    (void)view_.Store(record, grant);  // loaded above
  }
  // Taking everything from an account, on every level, is an account
  // change: it needs the right to manage accounts.
  if (revoke && grant.all != 0 && grant.grant_option != 0 &&
      grant.object_kind == Kind(GrantObjectKind::kGlobal)) {
    return RequireGlobal(kPrivilegeCreateUser);
  }
  if (!revoke) {
    if (int32_t rc = CheckGranteePasswords(grant.grantees); rc != kOk) return rc;
  }
  GrantSpec spec{};
  static_assert(sizeof spec <= sizeof grant);
  std::memcpy(&spec, &grant, sizeof spec);
  return CheckGrantRights(spec);
}

// GRANT ... IDENTIFIED BY makes a missing account, or sets the password of
// one that exists: an account change, which needs CREATE USER unless the
// account is the session's own. GRANT OPTION alone never makes accounts.
int32_t CExecutePlanManager::CheckGranteePasswords(uint32_t first) {
  if (RightsOff()) return kOk;
  for (uint32_t at = first, n = 0; at != 0; ++n) {
    GrantUserSpec user{};
    if (n >= kMaxChainLength || !view_.Load(at, user)) return kNullArgument;
    if (user.password_text != 0 || user.hash_length != 0) {
      const std::string_view name = ReadTextField(user.name);
      const std::string_view host = ReadTextField(user.host);
      const bool own = name == session_.user_name && (host.empty() ? std::string_view("%") : host) == session_.user_host;
      if (!own) return RequireGlobal(kPrivilegeCreateUser);
    }
    at = user.next;
  }
  return kOk;
}

int32_t CExecutePlanManager::BindGrantRecord(uint32_t record, bool revoke) {
  GrantRecord grant{};
  if (!view_.Load(record, grant)) return kNullArgument;
  if (int32_t rc = BindGrantObject(grant); rc != kOk) return rc;
  if (grant.object_kind == Kind(GrantObjectKind::kRoles)) {
    grant.mask = 0;
    (void)view_.Store(record, grant);  // loaded above
    return BindGrantedRoles(grant.first_privilege);
  }
  if (grant.all != 0) {
    grant.mask = AllOfLevel(grant.object_kind);
    if (revoke && grant.grant_option != 0) grant.mask |= kPrivilegeGrantOption;
    (void)view_.Store(record, grant);
    return kOk;
  }
  grant.mask = 0;
  for (uint32_t at = grant.first_privilege, n = 0; at != 0; ++n) {
    PrivilegeEntry entry{};
    if (n >= kMaxChainLength || !view_.Load(at, entry)) return kNullArgument;
    uint32_t bit = 0;
    if (int32_t rc = PrivilegeBit(entry.name, grant.object_kind, bit); rc != kOk) return rc;
    grant.mask |= bit;
    if (entry.columns != 0) {
      if (grant.object_kind != Kind(GrantObjectKind::kTable) && grant.object_kind != Kind(GrantObjectKind::kColumns)) {
        return kNullArgument;
      }
      if ((bit & kColumnPrivileges) == 0) return kColumnGrantNotSupported;
      grant.object_kind = Kind(GrantObjectKind::kColumns);
      if (int32_t rc = BindGrantColumns(entry.columns, bit, grant); rc != kOk) return rc;
    }
    at = entry.next;
  }
  (void)view_.Store(record, grant);
  return kOk;
}

int32_t CExecutePlanManager::BindGrantObject(GrantRecord& grant) {
  // A name of 64 bytes fills its field without a NUL.
  const std::string first_name(GrantFirstName(grant));
  const TerminatedField second_name(grant.second_name);
  const char* first = first_name.c_str();
  const char* second = second_name.c_str();
  switch (static_cast<GrantObjectKind>(grant.object_kind)) {
    case GrantObjectKind::kGlobal:
    case GrantObjectKind::kRoles:
      grant.database = 0;
      grant.object_id = 0;
      return kOk;
    case GrantObjectKind::kProcedure:
    case GrantObjectKind::kFunction: {
      const bool procedure = grant.object_kind == Kind(GrantObjectKind::kProcedure);
      const RoutineRecord* routine =
          procedure ? services_.dictionary->FindProcedure(statement_database_, second, first)
                    : services_.dictionary->FindFunction(statement_database_, second, first);
      if (routine == nullptr) return Refuse(kTableNotFound, "%s", second);
      grant.database = routine->m_nDatabaseNo;
      grant.object_id = routine->m_nRoutineID;
      return kOk;
    }
    case GrantObjectKind::kDatabase:
      if (second[0] == '\0' || std::strcmp(second, "*") == 0) {
        grant.database = DatabaseNamed(first);
        if (grant.database == kNoDatabase) return Refuse(kUnknownDatabaseOnShow, "%s", first);
        grant.object_id = 0;
        return kOk;
      }
      grant.object_kind = Kind(GrantObjectKind::kTable);
      [[fallthrough]];
    case GrantObjectKind::kTable: {
      ObjectInfo* table = nullptr;
      if (int32_t rc = FindNamedTable(first, second, &table); rc != kOk) return rc;
      grant.database = table->m_nDatabaseNo;
      grant.object_id = table->m_nObjectID;
      // The statement changes accounts: the table does not choose its
      // handler, so main_object stays unset.
      return kOk;
    }
    default:
      return kInvalidCommandType;
  }
}

// The bit of the privilege named at `name`, refused where the grant's
// level does not hold it.
int32_t CExecutePlanManager::PrivilegeBit(uint32_t name, uint8_t kind, uint32_t& bit) {
  const char* word = view_.Text(name, kMaxColumnNameBytes);
  if (word == nullptr || services_.accounts == nullptr) return kNullArgument;
  const SystemPrivilegeRecord* privilege = nullptr;
  if (int32_t rc = services_.accounts->GetAuthority(word, &privilege); rc != kOk) {
    return Refuse(kInvalidPermissionName, "%s", word);
  }
  // USAGE (number 0), the grant SHOW GRANTS writes for an account without
  // privileges, and a dynamic privilege name grant nothing.
  bit = 0;
  if (privilege == nullptr || privilege->number == 0) return kOk;
  if (privilege->number > kHighestPrivilegeNumber) return kBadArgument;
  bit = uint32_t{1} << (privilege->number - 1);
  if (kind == Kind(GrantObjectKind::kDatabase) && (bit & kGlobalOnlyPrivileges) != 0) {
    return Refuse(kGlobalPrivilegeOnDatabase, "%s", word);
  }
  if ((kind == Kind(GrantObjectKind::kTable) || kind == Kind(GrantObjectKind::kColumns)) && (bit & kAllTable) == 0) {
    return Refuse(kInvalidPermissionName, "%s", word);
  }
  return kOk;
}

int32_t CExecutePlanManager::BindGrantColumns(uint32_t first, uint32_t bit, const GrantRecord& grant) {
  const ObjectInfo* table = services_.dictionary->FindObjectByID(grant.object_id);
  if (table == nullptr) return kNullArgument;
  for (uint32_t at = first, n = 0; at != 0; ++n) {
    PrivilegeColumnEntry column{};
    if (n >= kMaxChainLength || !view_.Load(at, column)) return kNullArgument;
    char name[sizeof column.name + 1] = {};
    std::memcpy(name, column.name, sizeof column.name);
    column.column = ColumnNamed(*table, name);
    if (column.column == 0) return Refuse(kFieldDoesNotExist, "%s", name);
    column.bit = bit;
    column.object_id = grant.object_id;
    column.database = grant.database;
    (void)view_.Store(at, column);  // loaded above
    at = column.next;
  }
  return kOk;
}

// Each entry names a role: its id goes where a privilege keeps its columns.
int32_t CExecutePlanManager::BindGrantedRoles(uint32_t first) {
  if (services_.accounts == nullptr) return kNullArgument;
  EpochGuard epoch;
  for (uint32_t at = first, n = 0; at != 0; ++n) {
    PrivilegeEntry entry{};
    if (n >= kMaxChainLength || !view_.Load(at, entry)) return kNullArgument;
    if (entry.columns != 0) return kRoleGrantFormatIncorrect;
    const char* name = view_.Text(entry.name, kObjectNameBytes);
    if (name == nullptr) return kNullArgument;
    const LoadedAccount* role = nullptr;
    for (const LoadedAccount* account = services_.accounts->first_account(); account != nullptr && role == nullptr;
         account = account->next.load(std::memory_order_acquire)) {
      const AccountProfile& profile = account->current();
      if (profile.record.account_kind == kAccountKindRole && strcasecmp(profile.name.c_str(), name) == 0) {
        role = account;
      }
    }
    if (role == nullptr) return Refuse(kDropUserFailed, "%s", name);
    entry.columns = role->account_id;
    (void)view_.Store(at, entry);  // loaded above
    at = entry.next;
  }
  return kOk;
}

}  // namespace trelun
