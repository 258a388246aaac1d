/*
 * Carries out CREATE, DROP, ALTER and RENAME USER, SET PASSWORD, GRANT and REVOKE as calls on the
 * LoadedAccountStore. The runners copy the statement's records out of the context's arena, build
 * an AccountStatement with the stamp and arena, and take the accounts one at a time. Store codes
 * for a missing or already present account are mostly turned into the statement's own error, with
 * the account named in the context's message buffer. Nothing here undoes earlier accounts when a
 * later one fails. Loaded accounts are looked at under an EpochGuard, and only plain values leave
 * its scope.
 */
#include "server/sql/tablekinds/account_statement_runs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/admin_statement_records.h"
#include "core/session/grant_records.h"
#include "core/session/service_bson.h"
#include "core/sync/epoch_reclaimer.h"
#include "core/text/text_field.h"
#include "server/system/accounts/account_arena.h"
#include "server/system/accounts/loaded_account_store.h"
#include "server/system/accounts/privilege_bits.h"
#include "server/system/execute_context.h"

namespace trelun {
namespace {

// The ALTER head actions of the user group these statements carry.
constexpr uint8_t kActionAlterUser = 3;
constexpr uint8_t kActionRenameUser = 13;
constexpr uint32_t kEveryPrivilege = 0xFFFFFFFF;

// Takes any record type with name and host text fields. An empty host is written as %, so the name
// bob with no host gives 'bob'@'%'.
template <typename Spec>
std::string AccountText(const Spec& spec) {
  const std::string_view host = ReadTextField(spec.host);
  std::string text = "'";
  text.append(ReadTextField(spec.name)).append("'@'").append(host.empty() ? "%" : host).append("'");
  return text;
}

// Hands back the code it was given, so a caller can return the refusal in one step. The text is
// cut to message_size by snprintf, and a context without a buffer still gets the code.
int32_t Refuse(CExecuteContext& context, int32_t code, const std::string& text) {
  if (context.message_text != nullptr && context.message_size != 0) {
    std::snprintf(context.message_text, context.message_size, "%s", text.c_str());
  }
  return code;
}

AccountStatement StatementOf(const CExecuteContext& context) {
  AccountStatement st;
  st.stamp = context.stamp;
  st.arena = context.arena;
  return st;
}

// The records of a chain linked at offset `next`, bounded.
template <typename Record>
int32_t ReadChain(const CExecuteContext& context, uint32_t first, std::vector<Record>* records) {
  int32_t steps = kMaxChainRecords;
  return ForEachInChain<Record>(context.arena, first, &steps, [&](const Record& record) {
    records->push_back(record);
    return 0;
  });
}

// MySQL's answers for an account that is not there (or is, for CREATE).
int32_t AccountFailure(CExecuteContext& context, int32_t rc, int32_t statement_code, const std::string& account) {
  if (rc == kNoMatchingUserRow || rc == kUserNameExists || rc == kDropUserFailed) {
    return Refuse(context, statement_code, account);
  }
  return rc;
}

// ---- CREATE USER ----

// Adds a refused account to the list the answer names, as MySQL writes it.
void NameRefused(std::string* refused, const std::string& account) {
  if (!refused->empty()) refused->append(",");
  refused->append(account);
}

// Each account that is not there yet is made; the ones that are make the
// statement fail naming them, as MySQL does, without undoing the others.
int32_t CreateAll(CExecuteContext& context, LoadedAccountStore& accounts, std::vector<AccountSpec>& specs) {
  AccountStatement st = StatementOf(context);
  int32_t last_block = 0;
  int32_t count = 0;
  std::vector<bool> there(specs.size(), false);
  std::string refused;
  // Every account is tested before the first AddUser call, so an error from PreAddUser ends the
  // statement before any account is added.
  for (size_t k = 0; k < specs.size(); ++k) {
    // The store reports an existing account through deferred_result while returning kOk. The field
    // is cleared for each account, since a value left from the previous one would mark the next as
    // existing too.
    st.deferred_result = 0;
    if (int32_t rc = accounts.PreAddUser(st, specs[k], &last_block, &count); rc != kOk) return rc;
    there[k] = st.deferred_result != 0;
    if (there[k]) NameRefused(&refused, AccountText(specs[k]));
  }
  for (size_t k = 0; k < specs.size(); ++k) {
    if (there[k]) continue;
    // A failure here ends the statement at once: accounts made earlier in this loop stay, and the
    // answer names only this account, not those gathered in refused.
    if (int32_t rc = accounts.AddUser(st, specs[k]); rc != kOk) {
      return AccountFailure(context, rc, kCreateUserFailed, AccountText(specs[k]));
    }
  }
  return refused.empty() ? kOk : Refuse(context, kCreateUserFailed, refused);
}

// ---- GRANT and REVOKE ----

// The account a grantee names, if it is there: GRANT ... IDENTIFIED BY
// makes a missing one, as MySQL does.
bool AccountExists(const LoadedAccountStore& accounts, const GrantUserSpec& user) {
  // The guard keeps the account found from being reclaimed while it is looked at; only the yes or
  // no leaves the function.
  EpochGuard epoch;
  const std::string_view host = ReadTextField(user.host);
  return accounts.FindAccount(ReadTextField(user.name), host.empty() ? "%" : host) != nullptr;
}

bool GivesPassword(const GrantUserSpec& user) { return user.password_text != 0 || user.hash_length != 0; }

int32_t CreateGrantee(CExecuteContext& context, LoadedAccountStore& accounts, const GrantUserSpec& user) {
  std::vector<AccountSpec> specs(1);
  AccountSpec& spec = specs.front();
  std::memcpy(spec.name, user.name, sizeof spec.name);
  std::memcpy(spec.host, user.host, sizeof spec.host);
  spec.password_text = user.password_text;
  std::memcpy(spec.native_hash, user.native_hash, sizeof spec.native_hash);
  spec.hash_length = user.hash_length;
  spec.password_form = user.password_text != 0 ? kPasswordFormText : kPasswordFormHash;
  spec.plugin = user.plugin;
  return CreateAll(context, accounts, specs);
}

// The bits a column grant gives on the columns it names.
uint32_t ColumnBits(const CExecuteContext& context, const GrantSpec& grant) {
  uint32_t bits = 0;
  // One budget is shared by the outer and inner walks, so the nested lists are bounded together
  // rather than each by itself.
  int32_t steps = kMaxChainRecords;
  (void)ForEachInChain<ColumnListEntry>(context.arena, grant.objects, &steps, [&](const ColumnListEntry& entry) {
    return ForEachInChain<ColumnGrantSpec>(context.arena, entry.columns, &steps, [&](const ColumnGrantSpec& column) {
      bits |= column.bit;
      return 0;
    });
  });
  return bits;
}

// GRANT SELECT (a), INSERT ON t: the privileges named without columns
// are the table's, and so is WITH GRANT OPTION.
GrantSpec TablePart(const CExecuteContext& context, const GrantSpec& grant) {
  // With SELECT (a), INSERT the grant's bits hold both; ColumnBits gives SELECT, and clearing it
  // leaves INSERT for the table. objects goes to 0 because the table grant carries no column list.
  // When every privilege names columns and there is no grant option, bits ends at 0 and the
  // callers skip the store call.
  GrantSpec table = grant;
  table.object_kind = static_cast<uint8_t>(GrantObjectKind::kTable);
  table.objects = 0;
  table.bits = grant.bits & ~ColumnBits(context, grant);
  if (grant.grant_option != 0) table.bits |= kPrivilegeGrantOption;
  return table;
}

// Below the server level the grant option is a bit of the grant itself.
GrantSpec WithGrantOption(const GrantSpec& grant) {
  GrantSpec given = grant;
  const auto kind = static_cast<GrantObjectKind>(grant.object_kind);
  // Three kinds are left out: a global grant keeps grant_option as its own field, roles get it as
  // an argument of the store call, and a column grant has it added to its table part by TablePart.
  if (grant.grant_option != 0 && kind != GrantObjectKind::kGlobal && kind != GrantObjectKind::kRoles &&
      kind != GrantObjectKind::kColumns) {
    given.bits |= kPrivilegeGrantOption;
  }
  return given;
}

int32_t ForEachRole(const CExecuteContext& context, const GrantSpec& grant, auto&& visit) {
  int32_t steps = kMaxChainRecords;
  return ForEachInChain<RoleListEntry>(context.arena, grant.objects, &steps,
                                       [&](const RoleListEntry& entry) { return visit(entry.role_id); });
}

int32_t GrantTo(CExecuteContext& context, LoadedAccountStore& accounts, const GrantSpec& grant,
                const GrantUserSpec& user) {
  AccountStatement st = StatementOf(context);
  // The password step comes first because it may create the account that the grants below are then
  // given to.
  if (GivesPassword(user)) {
    const int32_t rc = AccountExists(accounts, user) ? accounts.GrantUserChangePassword(st, user)
                                                     : CreateGrantee(context, accounts, user);
    if (rc != kOk) return rc;
  }
  // A role grant passes no GrantSpec but a role id, once per role; privilege grants pass the spec
  // with role id 0.
  if (grant.object_kind == static_cast<uint8_t>(GrantObjectKind::kRoles)) {
    return ForEachRole(context, grant, [&](uint32_t role_id) {
      return accounts.AlterUserAddAuthority(st, user, nullptr, role_id, grant.grant_option != 0);
    });
  }
  const GrantSpec given = WithGrantOption(grant);
  int32_t rc = accounts.AlterUserAddAuthority(st, user, &given, 0, false);
  // A column grant can need two store calls: the first gives the column privileges, the second the
  // rest on the table itself. If the second fails, the first is not taken back here.
  if (rc == kOk && grant.object_kind == static_cast<uint8_t>(GrantObjectKind::kColumns)) {
    const GrantSpec table = TablePart(context, grant);
    if (table.bits != 0) rc = accounts.AlterUserAddAuthority(st, user, &table, 0, false);
  }
  // A grant that does not make its account finds none.
  return rc == kDropUserFailed ? kNoMatchingUserRow : rc;
}

// Whether the account holds a grant REVOKE can take: on the database or
// the object named (server-wide rights are always there to take).
bool HoldsGrantOn(const LoadedAccountStore& accounts, const GrantUserSpec& user, const GrantSpec& revoke) {
  const auto kind = static_cast<GrantObjectKind>(revoke.object_kind);
  if (kind == GrantObjectKind::kGlobal || kind == GrantObjectKind::kRoles) return true;
  EpochGuard epoch;
  const std::string_view host = ReadTextField(user.host);
  const LoadedAccount* account = accounts.FindAccount(ReadTextField(user.name), host.empty() ? "%" : host);
  if (account == nullptr) return true;  // the store answers for a missing account
  for (const GrantNode* node = account->first_grant(); node != nullptr;
       node = node->next.load(std::memory_order_acquire)) {
    if (node->role || node->database != revoke.database) continue;
    // A revoke on a whole database needs a database-wide grant, one with object id 0; a grant on a
    // table inside it does not count. The reverse holds too: for table 7 only a node with object
    // id 7 counts, not the database-wide one.
    if (kind == GrantObjectKind::kDatabase && revoke.object_id == 0) {
      if (node->object_id == 0) return true;
      continue;
    }
    if (node->object_id == revoke.object_id) return true;
  }
  return false;
}

// REVOKE ALL PRIVILEGES, GRANT OPTION: the global mask and every grant on
// every database.
int32_t RevokeEverything(CExecuteContext& context, LoadedAccountStore& accounts, const GrantUserSpec& user) {
  AccountStatement st = StatementOf(context);
  GrantSpec global{};
  global.object_kind = static_cast<uint8_t>(GrantObjectKind::kGlobal);
  global.bits = kEveryPrivilege;
  if (int32_t rc = accounts.AlterUserDropAuthority(st, user, &global, 0); rc != kOk) return rc;
  // The databases are gathered first and the grants dropped afterwards, outside the guard, since a
  // drop can change the very list being walked. Copying the ids leaves no pointer into the account
  // once the guard ends.
  std::vector<uint8_t> databases;
  {
    EpochGuard epoch;
    const std::string_view host = ReadTextField(user.host);
    const LoadedAccount* account = accounts.FindAccount(ReadTextField(user.name), host.empty() ? "%" : host);
    for (const GrantNode* node = account != nullptr ? account->first_grant() : nullptr; node != nullptr;
         node = node->next.load(std::memory_order_acquire)) {
      // An account with grants on three tables of one database lists that database once, so it
      // gets a single drop. Role grants are passed over.
      if (!node->role && std::find(databases.begin(), databases.end(), node->database) == databases.end()) {
        databases.push_back(node->database);
      }
    }
  }
  for (const uint8_t database : databases) {
    GrantSpec on_database{};
    on_database.object_kind = static_cast<uint8_t>(GrantObjectKind::kDatabase);
    on_database.database = database;
    on_database.bits = kEveryPrivilege;
    if (int32_t rc = accounts.AlterUserDropAuthority(st, user, &on_database, 0); rc != kOk) return rc;
  }
  return kOk;
}

int32_t RevokeFrom(CExecuteContext& context, LoadedAccountStore& accounts, const GrantRecord& record,
                   const GrantSpec& revoke, const GrantUserSpec& user) {
  // REVOKE ALL PRIVILEGES, GRANT OPTION arrives as a global revoke with both all and grant_option
  // set; with only one of them set the revoke takes the ordinary path below.
  if (record.all != 0 && record.grant_option != 0 &&
      revoke.object_kind == static_cast<uint8_t>(GrantObjectKind::kGlobal)) {
    return RevokeEverything(context, accounts, user);
  }
  if (!HoldsGrantOn(accounts, user, revoke)) {
    // A table (or its columns) is named in the answer; a database is not.
    const auto kind = static_cast<GrantObjectKind>(revoke.object_kind);
    const bool on_table = kind == GrantObjectKind::kTable || kind == GrantObjectKind::kColumns;
    const std::string_view host = ReadTextField(user.host);
    std::string text = "user '";
    text.append(ReadTextField(user.name)).append("' on host '").append(host.empty() ? "%" : host).append("'");
    if (!on_table) return Refuse(context, kNoSuchGrant, text);
    text.append(" on table '").append(ReadTextField(record.second_name)).append("'");
    return Refuse(context, kNoSuchTableGrant, text);
  }
  AccountStatement st = StatementOf(context);
  if (revoke.object_kind == static_cast<uint8_t>(GrantObjectKind::kRoles)) {
    return ForEachRole(context, revoke,
                       [&](uint32_t role_id) { return accounts.AlterUserDropAuthority(st, user, nullptr, role_id); });
  }
  int32_t rc = accounts.AlterUserDropAuthority(st, user, &revoke, 0);
  if (rc == kOk && revoke.object_kind == static_cast<uint8_t>(GrantObjectKind::kColumns)) {
    const GrantSpec table = TablePart(context, revoke);
    if (table.bits != 0) rc = accounts.AlterUserDropAuthority(st, user, &table, 0);
  }
  return rc;
}

int32_t RunGrant(CExecuteContext& context, LoadedAccountStore& accounts, uint32_t detail, bool revoke) {
  GrantRecord record{};
  if (!ReadArenaRecord(context.arena, detail, &record)) return kNullArgument;
  GrantSpec spec{};
  // The copy takes the record's leading bytes as the spec, so GrantRecord must begin with the
  // layout of GrantSpec and the two have to change together.
  std::memcpy(&spec, &record, sizeof spec);
  std::vector<GrantUserSpec> users;
  if (int32_t rc = ReadChain(context, record.grantees, &users); rc != kOk) return rc;
  // The list is newest first: the accounts change in the written order.
  for (auto user = users.rbegin(); user != users.rend(); ++user) {
    const int32_t rc = revoke ? RevokeFrom(context, accounts, record, spec, *user)
                              : GrantTo(context, accounts, spec, *user);
    // Either code says the account is not there. REVOKE answers that as a missing grant naming the
    // user, while GRANT hands the code on. Refusals made in RevokeFrom have their text written
    // already and leave by the plain return below.
    if (rc == kNoMatchingUserRow || rc == kDropUserFailed) {
      return revoke ? Refuse(context, kNoSuchGrant,
                             "user '" + std::string(ReadTextField(user->name)) + "' on host '" +
                                 std::string(ReadTextField(user->host)) + "'")
                    : rc;
    }
    if (rc != kOk) return rc;
  }
  return kOk;
}

// ---- ALTER USER, SET PASSWORD, RENAME USER ----

int32_t RunAlterUsers(CExecuteContext& context, LoadedAccountStore& accounts, uint32_t first) {
  std::vector<AccountSpec> specs;
  if (int32_t rc = ReadChain(context, first, &specs); rc != kOk) return rc;
  AccountStatement st = StatementOf(context);
  for (const AccountSpec& spec : specs) {
    // The first account that fails ends the loop; the ones before it keep their change.
    if (int32_t rc = accounts.AlterUserChangePassword(st, spec); rc != kOk) {
      return AccountFailure(context, rc, kAlterUserFailed, AccountText(spec));
    }
  }
  return kOk;
}

int32_t RunSetPassword(CExecuteContext& context, LoadedAccountStore& accounts, uint32_t detail) {
  SetPasswordRecord record{};
  if (!ReadArenaRecord(context.arena, detail, &record)) return kNullArgument;
  if (record.password == 0) return kBadArgument;
  AccountSpec spec{};
  std::memcpy(spec.name, record.user, sizeof spec.name);
  std::memcpy(spec.host, record.host, sizeof spec.host);
  spec.password_form = kPasswordFormText;
  spec.password_text = record.password;
  // The spec is zeroed apart from the name, host and password fields, so this mark is what tells
  // its zeros from option values to be set.
  MarkOptionsUnchanged(spec);
  AccountStatement st = StatementOf(context);
  return accounts.AlterUserChangePassword(st, spec);
}

int32_t RunRenameUsers(CExecuteContext& context, LoadedAccountStore& accounts, uint32_t first) {
  std::vector<GrantUserSpec> names;
  if (int32_t rc = ReadChain(context, first, &names); rc != kOk) return rc;
  // Names come in pairs, old then new: four records a, b, c, d rename a to b and then c to d. An
  // odd count leaves a name without its partner and is refused before any rename.
  if (names.size() % 2 != 0) return kBadArgument;
  AccountStatement st = StatementOf(context);
  for (size_t k = 0; k < names.size(); k += 2) {
    const GrantUserSpec& from = names[k];
    const GrantUserSpec& to = names[k + 1];
    const int32_t rc = accounts.RenameUser(st, ReadTextField(from.name), ReadTextField(from.host),
                                           ReadTextField(to.name), ReadTextField(to.host));
    if (rc != kOk) return AccountFailure(context, rc, kRenameUserFailed, AccountText(from));
  }
  return kOk;
}

}  // namespace

int32_t RunCreateUsers(CExecuteContext& context, LoadedAccountStore& accounts, uint32_t first) {
  std::vector<AccountSpec> specs;
  if (int32_t rc = ReadChain(context, first, &specs); rc != kOk) return rc;
  if (specs.empty()) return kNullArgument;
  // The kinds are checked before any account is made, so one record of another kind refuses the
  // whole list.
  for (const AccountSpec& spec : specs) {
    if (spec.account_kind != kAccountKindUser) return kInvalidCommandType;
  }
  return CreateAll(context, accounts, specs);
}

int32_t RunDropUsers(CExecuteContext& context, LoadedAccountStore& accounts, const DropRecord* records,
                     size_t count) {
  // The accounts that are there go; the missing ones are named at the end.
  AccountStatement st = StatementOf(context);
  std::string refused;
  for (size_t k = 0; k < count; ++k) {
    const DropRecord& record = records[k];
    const std::string_view host = ReadTextField(record.qualifier);
    const int32_t rc = accounts.DropUser(st, ReadTextField(record.name), host.empty() ? "%" : host,
                                         record.if_exists != 0, kAccountKindUser);
    // The refused account's text is taken from st.message, which has to be read before the next
    // DropUser call uses the same st. Other failures end the loop at once, and the accounts
    // refused so far are then not named.
    if (rc == kDropUserFailed) {
      NameRefused(&refused, st.message);
      continue;
    }
    if (rc != kOk) return rc;
  }
  return refused.empty() ? kOk : Refuse(context, kDropUserFailed, refused);
}

int32_t RunAccountAdministration(CExecuteContext& context, LoadedAccountStore& accounts,
                                 const ObjectNameRecord& head) {
  // The action decides how detail is read: for GRANT, REVOKE and SET PASSWORD it is the handle of
  // one record, for ALTER and RENAME USER the first record of a chain. CREATE and DROP have entry
  // points of their own, and an action not listed answers kUnderDevelopment.
  switch (head.alter_sub_kind) {
    case kUserActionGrant:
    case kUserActionRevoke:
      return RunGrant(context, accounts, head.detail, head.alter_sub_kind == kUserActionRevoke);
    case kUserActionSetPassword:
      return RunSetPassword(context, accounts, head.detail);
    case kActionAlterUser:
      return RunAlterUsers(context, accounts, head.detail);
    case kActionRenameUser:
      return RunRenameUsers(context, accounts, head.detail);
    default:
      return kUnderDevelopment;
  }
}

}  // namespace trelun
