// The privilege views' producers: a walk over the user table's accounts
// and their grants inside an EpochGuard (readers of the table take no
// lock), one row per account or grant, names from the catalogue.
#include "server/catalog/views/privilege_views.h"

#include <algorithm>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/result_codes.h"
#include "core/dates/day_number.h"
#include "core/sync/epoch_reclaimer.h"
#include "core/text/text_field.h"
#include "core/values/cell/fresh_cells.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/system/accounts/loaded_account_store.h"
#include "server/system/accounts/privilege_bits.h"
#include "server/system/database_refusal.h"
#include "server/system/sessions/session_info.h"

namespace trelun {
namespace {

// The privilege columns of V$USER (from column 3) and of V$DBPRIV (from
// column 4), by bit.
constexpr uint32_t kUserColumnBits[] = {
    0x80,    0x100,  0x200,   0x400,    0x4,     0x10,     0x4000000, 0x80000, 0x4000, 0x1000000,
    0x20000000, 0x40000, 0x800, 0x8,    0x10000, 0x1,      0x100000,  0x8000,  0x800000, 0x10000000,
    0x8000000, 0x2000, 0x20000, 0x400000, 0x200000, 0x1000, 0x20,     0x40,    0x2,
};
constexpr uint32_t kDatabaseColumnBits[] = {
    0x80, 0x100, 0x200, 0x400, 0x4, 0x10, 0x20000000, 0x40000, 0x800, 0x8,
    0x100000, 0x8000, 0x2000, 0x20000, 0x400000, 0x200000, 0x800000, 0x20, 0x40,
};
constexpr uint32_t kCreateRoleBit = 0x40000000;
constexpr uint32_t kDropRoleBit = 0x80000000;

struct PrivilegeWord {
  const char* word;
  uint32_t bit;
};
constexpr PrivilegeWord kTablePrivilegeWords[] = {
    {"Select", 0x80},  {"Insert", 0x100},      {"Update", 0x200},      {"References", 0x40000}, {"Index", 0x800},
    {"Alter", 0x8},    {"Createview", 0x2000}, {"Showview", 0x20000},  {"Trigger", 0x40},       {"Create", 0x4},
    {"Drop", 0x10},    {"Grant", 0x20000000},  {"Delete", 0x400},
};
constexpr PrivilegeWord kRoutinePrivilegeWords[] = {
    {"Alter Routine", 0x200000}, {"Create Routine", 0x400000}, {"Execute Routine", 0x800000},
    {"GRANT Option", 0x20000000}};
constexpr PrivilegeWord kColumnPrivilegeWords[] = {
    {"Select", 0x80}, {"Insert", 0x100}, {"Update", 0x200}, {"References", 0x40000}};

// 2017-03-20 00:00:00 UTC, where stored password times count from.
constexpr int64_t kPasswordEpoch = 1489968000;

// The rights V$USER and another account's SHOW CREATE USER need.
constexpr uint32_t kSeesPasswordHashes = kPrivilegeSuper | kPrivilegeCreateUser;

std::string PrivilegeList(uint32_t bits, const PrivilegeWord* words, size_t count) {
  std::string list;
  for (size_t i = 0; i < count; ++i) {
    if ((bits & words[i].bit) == 0) continue;
    if (!list.empty()) list += ',';
    list += words[i].word;
  }
  return list;
}

// Who looks: the server's own scans see everything.
struct Viewer {
  uint32_t account = 0;
  bool own_scan = true;
};

Viewer ViewerOf(const SystemViewContext& context) {
  Viewer viewer;
  if (context.session == nullptr) return viewer;
  viewer.account = context.session->login_user_id.load(std::memory_order_acquire);
  viewer.own_scan = viewer.account == 0;
  return viewer;
}

bool HoldsGlobally(const SystemViewContext& context, const Viewer& viewer, uint32_t bits) {
  if (viewer.own_scan) return true;
  int32_t through = 1;
  return context.accounts->CheckUserPrivilege(viewer.account, bits, &through) && through == 0;
}

// Other accounts' grants are rows of the mysql database: SELECT on it (on
// the whole server or on mysql) shows them, as MySQL has it; PROCESS, which
// shows what sessions run, does not.
bool SeesOtherAccounts(const SystemViewContext& context, const Viewer& viewer) {
  if (viewer.own_scan) return true;
  if (HoldsGlobally(context, viewer, kPrivilegeSelect)) return true;
  const DatabaseInfo* mysql = context.dictionary != nullptr ? context.dictionary->FindDatabase("mysql") : nullptr;
  return mysql != nullptr && context.accounts->CheckDatabasePrivilege(viewer.account, mysql->m_nDatabaseNo,
                                                                      kPrivilegeSelect);
}

bool SeesPasswordHashes(const SystemViewContext& context, const Viewer& viewer) {
  return HoldsGlobally(context, viewer, kSeesPasswordHashes);
}

void SetYesNo(ValueCell& cell, bool yes) { SetViewText(cell, yes ? "Y" : "N"); }

void SetDatabase(const SystemViewContext& context, ValueCell& cell, uint8_t database) {
  const DatabaseInfo* info = context.dictionary != nullptr ? context.dictionary->GetDatabase(database) : nullptr;
  if (info == nullptr) {
    ReplaceValue(cell, NullCell());
    return;
  }
  SetViewText(cell, ReadTextField(info->m_sDatabaseName, kDatabaseNameSize));
}

std::string_view ObjectName(const ObjectInfo& object) { return ReadTextField(object.m_sObjectName, kObjectNameSize); }

// The table a grant names, when the catalogue still holds it in the
// grant's database.
const ObjectInfo* GrantTable(const SystemViewContext& context, const GrantNode& grant) {
  if (context.dictionary == nullptr || grant.object_id == 0) return nullptr;
  const ObjectInfo* table = context.dictionary->FindObjectByID(static_cast<int32_t>(grant.object_id));
  return table != nullptr && table->m_nDatabaseNo == grant.database ? table : nullptr;
}

// Calls fill(account, grant, texts) for each privilege grant of each
// account the viewer may see, offering the row it fills (fill false: no
// row); `texts` keep the row's built texts until the row is offered.
template <typename Fill>
int32_t EachGrant(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan, Fill&& fill) {
  if (context.accounts == nullptr) return kOk;
  const Viewer viewer = ViewerOf(context);
  const bool everyone = SeesOtherAccounts(context, viewer);
  EpochGuard guard;
  for (const LoadedAccount* account = context.accounts->first_account(); account != nullptr;
       account = account->next.load(std::memory_order_acquire)) {
    if (!everyone && account->account_id != viewer.account) continue;
    for (const GrantNode* grant = account->first_grant(); grant != nullptr;
         grant = grant->next.load(std::memory_order_acquire)) {
      if (grant->role) continue;
      std::string texts[4];
      if (!fill(account->current(), *grant, texts)) continue;
      if (int32_t rc = OfferViewRow(scan, row); rc != kOk) return rc;
    }
  }
  return kOk;
}

void SetAccount(ValueCell& host, ValueCell& user, const AccountProfile& profile) {
  SetViewText(host, profile.host);
  SetViewText(user, profile.name);
}

void SetPasswordChanged(ValueCell& cell, uint32_t stored_seconds) {
  const time_t at = static_cast<time_t>(kPasswordEpoch + stored_seconds);
  struct tm local {};
  DateTimeValue value = 0;
  if (localtime_r(&at, &local) == nullptr ||
      EncodeDateTime(&value, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                     local.tm_sec, 0) != kOk) {
    ReplaceValue(cell, NullCell());
    return;
  }
  ReplaceValue(cell, DoubleCell(value, ValueType::DateTime));
}

// "*" and the 40 upper-case digits of the double SHA-1 hash; one blank
// without a password.
std::string AuthenticationString(const StoredUserRecord& record) {
  if (record.hash_length != sizeof record.native_hash) return " ";
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "*";
  for (uint8_t byte : record.native_hash) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// GRANT statements as MySQL writes them, in its order of privileges; ALL
// PRIVILEGES when a mask holds every one its level can carry.
constexpr PrivilegeWord kGrantWords[] = {
    {"SELECT", 0x80},          {"INSERT", 0x100},         {"UPDATE", 0x200},          {"DELETE", 0x400},
    {"CREATE", 0x4},           {"DROP", 0x10},            {"RELOAD", 0x4000000},      {"SHUTDOWN", 0x80000},
    {"PROCESS", 0x4000},       {"FILE", 0x1000000},       {"REFERENCES", 0x40000},    {"INDEX", 0x800},
    {"ALTER", 0x8},            {"SHOW DATABASES", 0x10000}, {"SUPER", 0x1},            {"CREATE TEMPORARY TABLES", 0x100000},
    {"LOCK TABLES", 0x8000},   {"EXECUTE", 0x800000},     {"REPLICATION SLAVE", 0x10000000},
    {"REPLICATION CLIENT", 0x8000000}, {"CREATE VIEW", 0x2000}, {"SHOW VIEW", 0x20000},
    {"CREATE ROUTINE", 0x400000}, {"ALTER ROUTINE", 0x200000}, {"CREATE USER", 0x1000}, {"EVENT", 0x20},
    {"TRIGGER", 0x40},         {"CREATE TABLESPACE", 0x2},
};

std::string GrantPrivileges(uint32_t bits, bool global) {
  uint32_t all = 0;
  for (const PrivilegeWord& word : kGrantWords) {
    if (global || (word.bit & kGlobalOnlyPrivileges) == 0) all |= word.bit;
  }
  if ((bits & all) == all) return "ALL PRIVILEGES";
  std::string list;
  for (const PrivilegeWord& word : kGrantWords) {
    if ((bits & all & word.bit) == 0) continue;
    if (!list.empty()) list += ", ";
    list += word.word;
  }
  return list.empty() ? "USAGE" : list;
}

std::string_view UserPart(const AccountProfile& profile) { return AccountUserName(profile); }

// A name as a quoted SQL string: quotes and backslashes escaped.
std::string QuotedText(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}


std::string GrantLineOf(const AccountProfile& profile, const std::string& privileges, const std::string& on,
                        bool grant_option) {
  std::string line = "GRANT " + privileges + " ON " + on + " TO " + QuotedText(UserPart(profile)) + "@" +
                     QuotedText(profile.host);
  if (grant_option) line += " WITH GRANT OPTION";
  return line;
}

std::string GrantLine(const AccountProfile& profile, uint32_t bits, bool global, const std::string& on) {
  return GrantLineOf(profile, GrantPrivileges(bits, global), on, (bits & kPrivilegeGrantOption) != 0);
}

// `db`.`table` of a grant on an object; empty when either is gone.
std::string GrantObject(const SystemViewContext& context, const GrantNode& grant) {
  const DatabaseInfo* database = context.dictionary != nullptr ? context.dictionary->GetDatabase(grant.database) : nullptr;
  const ObjectInfo* table = database != nullptr ? GrantTable(context, grant) : nullptr;
  if (table == nullptr) return {};
  return "`" + std::string(ReadTextField(database->m_sDatabaseName, kDatabaseNameSize)) + "`.`" +
         std::string(ObjectName(*table)) + "`";
}

// The column grants of one table as MySQL writes them: each privilege
// with the columns it is granted on, "SELECT (a, b), INSERT (a)".
std::string ColumnPrivileges(const SystemViewContext& context, const LoadedAccount& account, const GrantNode& first) {
  std::string text;
  for (const PrivilegeWord& word : kGrantWords) {
    std::vector<std::pair<uint8_t, std::string_view>> named;  // in the table's column order
    for (const GrantNode* grant = account.first_grant(); grant != nullptr;
         grant = grant->next.load(std::memory_order_acquire)) {
      if (grant->role || grant->column == 0 || grant->database != first.database ||
          grant->object_id != first.object_id || (grant->bits.load(std::memory_order_acquire) & word.bit) == 0) {
        continue;
      }
      const ObjectInfo* table = GrantTable(context, *grant);
      const FieldInfo* field = table != nullptr ? ObjectField(*table, grant->column) : nullptr;
      if (field == nullptr) continue;
      named.emplace_back(grant->column, ReadTextField(field->m_sFieldName, kFieldNameSize));
    }
    std::sort(named.begin(), named.end());
    std::string columns;
    for (const auto& [number, name] : named) columns += (columns.empty() ? "" : ", ") + std::string(name);
    if (!columns.empty()) text += (text.empty() ? "" : ", ") + std::string(word.word) + " (" + columns + ")";
  }
  return text;
}

// Whether `grant` is the first column grant of its table on the list.
bool FirstColumnGrantOfTable(const LoadedAccount& account, const GrantNode& grant) {
  for (const GrantNode* other = account.first_grant(); other != &grant && other != nullptr;
       other = other->next.load(std::memory_order_acquire)) {
    if (!other->role && other->column != 0 && other->database == grant.database &&
        other->object_id == grant.object_id) {
      return false;
    }
  }
  return true;
}

std::string Quoted(std::string_view name) { return "`" + std::string(name) + "`"; }

// The user and host SHOW GRANTS and SHOW CREATE USER name, as their
// refusals write them: no user for the session's own, '%' for no host.
const char* ShownUser(const SystemViewContext& context) {
  return context.show_object != nullptr ? context.show_object : "";
}
const char* ShownHost(const SystemViewContext& context) {
  return context.show_database != nullptr && context.show_database[0] != '\0' ? context.show_database : "%";
}

// The account SHOW GRANTS is about: the one it names (user, and host or
// '%'), else the session's own.
const LoadedAccount* GrantsAccount(const SystemViewContext& context, const Viewer& viewer) {
  const bool named = context.show_argument && context.show_object != nullptr && context.show_object[0] != '\0';
  const std::string_view host = named && context.show_database != nullptr && context.show_database[0] != '\0'
                                    ? std::string_view(context.show_database)
                                    : std::string_view("%");
  for (const LoadedAccount* account = context.accounts->first_account(); account != nullptr;
       account = account->next.load(std::memory_order_acquire)) {
    const AccountProfile& profile = account->current();
    if (named ? UserPart(profile) == context.show_object && profile.host == host
              : account->account_id == viewer.account) {
      return account;
    }
  }
  return nullptr;
}

// The viewer as MySQL's refusals name an account: its user and host.
std::pair<std::string, std::string> ViewerAccount(const SystemViewContext& context, const Viewer& viewer) {
  EpochGuard guard;
  const LoadedAccount* account = context.accounts->FindAccount(viewer.account);
  if (account == nullptr) return {};
  const AccountProfile& profile = account->current();
  return {std::string(UserPart(profile)), profile.host};
}

// What an account may not read of the others' is refused as MySQL refuses
// the mysql database: SHOW GRANTS with 1044, a table of it with 1142.
int32_t RefuseAccountsDatabase(const SystemViewContext& context, const Viewer& viewer) {
  const auto [user, host] = ViewerAccount(context, viewer);
  return RefuseView(context, kDatabaseRightRefused, "%s", DatabaseRefusalText(user, host, "mysql").c_str());
}

int32_t RefuseAccountsTable(const SystemViewContext& context, const Viewer& viewer, const char* table) {
  const auto [user, host] = ViewerAccount(context, viewer);
  return RefuseView(context, kTableAccessDenied, "SELECT command denied to user '%s'@'%s' for table '%s'", user.c_str(),
                    host.c_str(), table);
}

// SHOW GRANTS and SHOW CREATE USER name one account, the viewer's own
// unless the statement names another. An account that does not exist is
// refused with `missing_code`; another's account needs what `sees_others`
// asks.
struct NamedAccountRule {
  int32_t missing_code;
  const std::string& missing_text;
  bool (*sees_others)(const SystemViewContext&, const Viewer&);
};

int32_t FindNamedAccount(const SystemViewContext& context, const NamedAccountRule& rule,
                         const LoadedAccount*& account) {
  const Viewer viewer = ViewerOf(context);
  account = GrantsAccount(context, viewer);
  if (account == nullptr) return RefuseView(context, rule.missing_code, "%s", rule.missing_text.c_str());
  if (account->account_id != viewer.account && !rule.sees_others(context, viewer)) {
    return RefuseAccountsDatabase(context, viewer);
  }
  return kOk;
}

std::string AccountName(const AccountProfile& profile) { return std::string(UserPart(profile)) + "@" + profile.host; }

// What CREATE USER needs to make the account again, in MySQL's order of
// clauses. A password shows only as the stored mysql_native_password hash;
// an account whose password is kept in no form that can be shown (the
// caching_sha2_password accounts) is shown locked, so that a statement
// replayed from a dump never opens it without a password.
std::string CreateUserText(const AccountProfile& profile) {
  const StoredUserRecord& record = profile.record;
  std::string text = "CREATE USER " + QuotedText(UserPart(profile)) + "@" + QuotedText(profile.host);
  const bool native = record.plugin != kAuthCachingSha2;
  const bool shown_hash = native && record.hash_length == sizeof record.native_hash;
  const bool hidden_password = !shown_hash && std::any_of(std::begin(record.scrambled), std::end(record.scrambled),
                                                          [](uint8_t byte) { return byte != 0; });
  text += native ? " IDENTIFIED WITH 'mysql_native_password'" : " IDENTIFIED WITH 'caching_sha2_password'";
  if (shown_hash) text += " AS '" + AuthenticationString(record) + "'";
  text += record.require_ssl == 1 ? " REQUIRE SSL" : " REQUIRE NONE";
  if (record.max_connections_per_hour > 0 || record.max_user_connections > 0) {
    text += " WITH";
    if (record.max_connections_per_hour > 0) {
      text += " MAX_CONNECTIONS_PER_HOUR " + std::to_string(record.max_connections_per_hour);
    }
    if (record.max_user_connections > 0) text += " MAX_USER_CONNECTIONS " + std::to_string(record.max_user_connections);
  }
  switch (static_cast<PasswordState>(record.expire_policy)) {
    case PasswordState::kExpired: text += " PASSWORD EXPIRE"; break;
    case PasswordState::kServerLifetime: text += " PASSWORD EXPIRE DEFAULT"; break;
    case PasswordState::kOwnLifetime:
      text += " PASSWORD EXPIRE INTERVAL " + std::to_string(record.lifetime_days) + " DAY";
      break;
    default: text += " PASSWORD EXPIRE NEVER"; break;
  }
  text += record.enabled == 0 || hidden_password ? " ACCOUNT LOCK" : " ACCOUNT UNLOCK";
  return text;
}

}  // namespace


int32_t FillGrantsView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  if (context.accounts == nullptr || row.cell_count < 2) return kOk;
  EpochGuard guard;
  const LoadedAccount* account = nullptr;
  const std::string missing = "user '" + std::string(ShownUser(context)) + "' on host '" + ShownHost(context) + "'";
  if (int32_t rc = FindNamedAccount(context, {kNoSuchGrant, missing, SeesOtherAccounts}, account); rc != kOk) {
    return rc;
  }
  const AccountProfile& profile = account->current();
  const std::string who = AccountName(profile);
  auto offer = [&](const std::string& line) {
    SetViewText(row.cells[0], who);
    SetViewText(row.cells[1], line);
    return OfferViewRow(scan, row);
  };
  if (int32_t rc = offer(GrantLine(profile, profile.record.global_privileges, true, "*.*")); rc != kOk) return rc;
  for (const GrantNode* grant = account->first_grant(); grant != nullptr;
       grant = grant->next.load(std::memory_order_acquire)) {
    if (grant->role || grant->column != 0) continue;
    const DatabaseInfo* database =
        context.dictionary != nullptr ? context.dictionary->GetDatabase(grant->database) : nullptr;
    if (database == nullptr) continue;
    std::string on = Quoted(ReadTextField(database->m_sDatabaseName, kDatabaseNameSize)) + ".";
    if (grant->object_id != 0) {
      const ObjectInfo* table = GrantTable(context, *grant);
      if (table == nullptr) continue;
      on += Quoted(ObjectName(*table));
    } else {
      on += "*";
    }
    if (int32_t rc = offer(GrantLine(profile, grant->bits.load(std::memory_order_acquire), false, on)); rc != kOk) {
      return rc;
    }
  }
  // One line per table for its column grants.
  for (const GrantNode* grant = account->first_grant(); grant != nullptr;
       grant = grant->next.load(std::memory_order_acquire)) {
    if (grant->role || grant->column == 0 || !FirstColumnGrantOfTable(*account, *grant)) continue;
    const std::string on = GrantObject(context, *grant);
    const std::string privileges = on.empty() ? std::string() : ColumnPrivileges(context, *account, *grant);
    if (privileges.empty()) continue;
    if (int32_t rc = offer(GrantLineOf(profile, privileges, on, false)); rc != kOk) return rc;
  }
  return kOk;
}

int32_t FillCreateUserRow(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  if (context.accounts == nullptr || row.cell_count < 2) return kOk;
  EpochGuard guard;
  const LoadedAccount* account = nullptr;
  const std::string missing = "'" + std::string(ShownUser(context)) + "'@'" + ShownHost(context) + "'";
  if (int32_t rc = FindNamedAccount(context, {kShowCreateUserFailed, missing, SeesPasswordHashes}, account);
      rc != kOk) {
    return rc;
  }
  const AccountProfile& profile = account->current();
  // The cells point into these texts until the row is offered.
  const std::string who = AccountName(profile);
  const std::string text = CreateUserText(profile);
  SetViewText(row.cells[0], who);
  SetViewText(row.cells[1], text);
  return OfferViewRow(scan, row);
}

int32_t FillUserView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  if (context.accounts == nullptr || row.cell_count < 43) return kOk;
  const Viewer viewer = ViewerOf(context);
  if (!HoldsGlobally(context, viewer, kSeesPasswordHashes)) return RefuseAccountsTable(context, viewer, "user");
  EpochGuard guard;
  for (const LoadedAccount* account = context.accounts->first_account(); account != nullptr;
       account = account->next.load(std::memory_order_acquire)) {
    const AccountProfile& profile = account->current();
    const StoredUserRecord& record = profile.record;
    ValueCell* cells = row.cells;
    SetAccount(cells[0], cells[1], profile);
    for (size_t i = 0; i < std::size(kUserColumnBits); ++i) {
      SetYesNo(cells[2 + i], (record.global_privileges & kUserColumnBits[i]) != 0);
    }
    if (record.plugin == kAuthNativePassword) {
      SetViewText(cells[31], "mysql_native_password");
    } else if (record.plugin == kAuthCachingSha2) {
      SetViewText(cells[31], "caching_sha2_password");
    } else {
      ReplaceValue(cells[31], NullCell());
    }
    const std::string authentication = AuthenticationString(record);
    SetViewText(cells[32], authentication);
    SetYesNo(cells[33], record.expire_policy == static_cast<uint8_t>(PasswordState::kExpired));
    SetPasswordChanged(cells[34], record.password_changed);
    SetYesNo(cells[35], record.enabled == 0);
    SetYesNo(cells[36], (record.global_privileges & kCreateRoleBit) != 0);
    SetYesNo(cells[37], (record.global_privileges & kDropRoleBit) != 0);
    ReplaceValue(cells[38], IntCell(static_cast<int32_t>(record.user_number)));
    SetViewText(cells[39], record.enabled != 0 ? "Enable" : "Disable");
    ReplaceValue(cells[40], IntCell(record.max_connections_per_hour));
    ReplaceValue(cells[41], IntCell(record.max_user_connections));
    SetViewText(cells[42], record.require_ssl == 1 ? "ANY" : "");
    if (int32_t rc = OfferViewRow(scan, row); rc != kOk) return rc;
  }
  return kOk;
}

int32_t FillDatabasePrivilegeView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  if (row.cell_count < 3 + std::size(kDatabaseColumnBits)) return kOk;
  return EachGrant(context, row, scan, [&](const AccountProfile& profile, const GrantNode& grant, std::string*) {
    if (grant.object_id != 0) return false;
    SetAccount(row.cells[0], row.cells[2], profile);
    SetDatabase(context, row.cells[1], grant.database);
    const uint32_t bits = grant.bits.load(std::memory_order_acquire);
    for (size_t i = 0; i < std::size(kDatabaseColumnBits); ++i) {
      SetYesNo(row.cells[3 + i], (bits & kDatabaseColumnBits[i]) != 0);
    }
    return true;
  });
}

int32_t FillTablePrivilegeView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  if (row.cell_count < 8) return kOk;
  return EachGrant(context, row, scan, [&](const AccountProfile& profile, const GrantNode& grant, std::string* texts) {
    const ObjectInfo* table = grant.column == 0 ? GrantTable(context, grant) : nullptr;
    if (table == nullptr) return false;
    const uint32_t bits = grant.bits.load(std::memory_order_acquire);
    texts[0] = PrivilegeList(bits, kTablePrivilegeWords, std::size(kTablePrivilegeWords));
    texts[1] = PrivilegeList(bits, kColumnPrivilegeWords, std::size(kColumnPrivilegeWords));
    SetAccount(row.cells[0], row.cells[2], profile);
    SetDatabase(context, row.cells[1], grant.database);
    texts[2] = ObjectName(*table);
    SetViewText(row.cells[3], texts[2]);
    SetViewText(row.cells[4], "NULL");
    SetViewText(row.cells[5], "0000-00-00 00:00:00");
    SetViewText(row.cells[6], texts[0]);
    SetViewText(row.cells[7], texts[1]);
    return true;
  });
}

int32_t FillRoutinePrivilegeView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  if (row.cell_count < 8) return kOk;
  return EachGrant(context, row, scan, [&](const AccountProfile& profile, const GrantNode& grant, std::string* texts) {
    const RoutineRecord* routine =
        context.dictionary != nullptr && grant.object_id != 0 && grant.column == 0
            ? context.dictionary->FindRoutineByID(static_cast<int32_t>(grant.object_id))
            : nullptr;
    if (routine == nullptr || routine->m_nDatabaseNo != grant.database) return false;
    static constexpr const char* kKinds[] = {"unknown", "proc", "function"};
    texts[0] = PrivilegeList(grant.bits.load(std::memory_order_acquire), kRoutinePrivilegeWords,
                             std::size(kRoutinePrivilegeWords));
    texts[2] = ReadTextField(routine->m_sRoutineName);
    SetAccount(row.cells[0], row.cells[2], profile);
    SetDatabase(context, row.cells[1], grant.database);
    SetViewText(row.cells[3], texts[2]);
    SetViewText(row.cells[4],
                routine->m_nRoutineKind < std::size(kKinds) ? kKinds[routine->m_nRoutineKind] : "error type");
    SetViewText(row.cells[5], "NULL");
    SetViewText(row.cells[6], texts[0]);
    SetViewText(row.cells[7], "NULL");
    return true;
  });
}

int32_t FillColumnPrivilegeView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  if (row.cell_count < 7) return kOk;
  return EachGrant(context, row, scan, [&](const AccountProfile& profile, const GrantNode& grant, std::string* texts) {
    const ObjectInfo* table = grant.column != 0 ? GrantTable(context, grant) : nullptr;
    const FieldInfo* field = table != nullptr ? ObjectField(*table, grant.column) : nullptr;
    if (field == nullptr) return false;
    texts[0] = PrivilegeList(grant.bits.load(std::memory_order_acquire), kColumnPrivilegeWords,
                             std::size(kColumnPrivilegeWords));
    SetAccount(row.cells[0], row.cells[2], profile);
    SetDatabase(context, row.cells[1], grant.database);
    texts[2] = ObjectName(*table);
    texts[3] = ReadTextField(field->m_sFieldName, kFieldNameSize);
    SetViewText(row.cells[3], texts[2]);
    SetViewText(row.cells[4], texts[3]);
    SetViewText(row.cells[5], "NULL");
    SetViewText(row.cells[6], texts[0]);
    return true;
  });
}

}  // namespace trelun
