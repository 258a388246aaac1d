// The rights a statement needs before it runs. Server-wide rights come
// only from global masks (the account's or a granted role's); a right held
// on a database, a table or a column never stands for another level.
// Refusals carry MySQL's numbers: global 1227 (kPrivilegeNeeded, naming the
// privilege), database 1044 (kDatabaseRightRefused, naming the account and
// the database), table 1142, column 1143.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/session/admin_statement_records.h"
#include "core/session/insert_records.h"
#include "core/text/text_compare.h"
#include "core/text/text_field.h"
#include "server/catalog/dictionary/catalog_lookups.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/binder/insert_row_records.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/binder/privilege_names.h"
#include "server/sql/records/ddl_statement_records.h"
#include "server/system/database_refusal.h"

namespace trelun {
namespace {

// Variables whose value acts on the whole server: setting them is a
// server-wide change whatever scope the statement names.
constexpr const char* kServerWideVariables[] = {
    "EVENT_SCHEDULER", "TRELUN_SQLTRACE", "TRELUN_DEVELOP_MODE", "TRELUN_SLAVE", "MAX_ALLOWED_PACKET",
    "SUPER_READ_ONLY",
};

bool IsServerWide(const char* name, size_t length) {
  for (const char* wide : kServerWideVariables) {
    if (EqualsNoCase(wide, std::string_view(name, length))) return true;
  }
  return false;
}

// The right is held at the server level (not through a narrower grant).
bool HoldsGlobally(const UserTable* accounts, uint32_t account_id, uint32_t bits) {
  int32_t through = 1;
  return accounts != nullptr && accounts->CheckUserPrivilege(account_id, bits, &through) && through == 0;
}

constexpr uint32_t kTablePrivileges = kPrivilegeSelect | kPrivilegeInsert | kPrivilegeUpdate | kPrivilegeDelete;

}  // namespace

int32_t CExecutePlanManager::Refuse(int32_t code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(message_.data(), message_.size(), format, args);
  va_end(args);
  if (context_ != nullptr && context_->message_text != nullptr && context_->message_size > 0) {
    std::snprintf(context_->message_text, context_->message_size, "%s", message_.data());
  }
  return code;
}

uint8_t CExecutePlanManager::DatabaseNamed(const char* name) const {
  if (name == nullptr || name[0] == '\0' || services_.dictionary == nullptr) return statement_database_;
  return GetDatabaseNo(*services_.dictionary, name);
}

int32_t CExecutePlanManager::RequireGlobal(uint32_t bits) {
  if (RightsOff()) return kOk;
  if (HoldsGlobally(services_.accounts, session_.account_id, bits)) return kOk;
  return Refuse(kPrivilegeNeeded, "%s", PrivilegeWord(bits));
}

// A table right held globally needs no check per table; any other is
// checked on every table the statement names, and refused there (1142)
// with the table's name.
int32_t CExecutePlanManager::RequireRight(uint32_t bits) {
  if (RightsOff()) return kOk;
  if ((bits & ~kTablePrivileges) != 0) return RequireGlobal(bits);
  if (!HoldsGlobally(services_.accounts, session_.account_id, bits)) per_table_bits_ |= bits;
  return kOk;
}

int32_t CExecutePlanManager::CheckDatabaseRight(uint8_t database, uint32_t bits) {
  if (RightsOff()) return kOk;
  // A database that does not exist is the statement's to refuse (DROP
  // DATABASE of an unknown name) for an account that holds the right on
  // every database.
  if (database == kNoDatabase && HoldsGlobally(services_.accounts, session_.account_id, bits)) return kOk;
  int32_t column = 0;
  // Object 0 asks for the whole database: a grant on one of its tables
  // does not give a right over the database.
  if (database != kNoDatabase && services_.accounts != nullptr &&
      services_.accounts->CheckTablePrivilege(session_.account_id, database, 0, bits, &column)) {
    return kOk;
  }
  const bool known = services_.dictionary != nullptr && database != kNoDatabase;
  const DatabaseInfo* info = known ? services_.dictionary->GetDatabase(database) : nullptr;
  const char* name = info != nullptr ? info->m_sDatabaseName : "";
  return Refuse(
      kDatabaseRightRefused, "%s",
      DatabaseRefusalText(session_.user_name, session_.user_host, ReadTextField(name, kDatabaseNameSize)).c_str());
}

int32_t CExecutePlanManager::CheckTableRight(const ObjectInfo& table, uint32_t bits, uint8_t* column) {
  if (column != nullptr) *column = 0;
  if (RightsOff() || table.m_nObjectID < kFirstUserObjectId) return kOk;
  const UserTable* accounts = services_.accounts;
  uint32_t refused = 0;
  if (bits == 0) {
    int32_t granted = 0;
    if (accounts == nullptr ||
        !accounts->CheckTablePrivilege(session_.account_id, table.m_nDatabaseNo, table.m_nObjectID, 0, &granted)) {
      refused = kPrivilegeSelect;
    }
  }
  for (uint32_t rest = bits; rest != 0 && refused == 0; rest &= rest - 1) {
    const uint32_t bit = rest & (~rest + 1);
    int32_t granted = 0;
    if (accounts == nullptr ||
        !accounts->CheckTablePrivilege(session_.account_id, table.m_nDatabaseNo, table.m_nObjectID, bit, &granted)) {
      refused = bit;
    } else if (column != nullptr && *column == 0) {
      *column = static_cast<uint8_t>(granted);
    }
  }
  return refused == 0 ? kOk : RefuseTableRight(refused, table);
}

int32_t CExecutePlanManager::RefuseTableRight(uint32_t bit, const ObjectInfo& table) {
  return RefuseTableRight(bit, ReadTextField(table.m_sObjectName, kObjectNameSize));
}

int32_t CExecutePlanManager::RefuseTableRight(uint32_t bit, std::string_view table_name) {
  return Refuse(kTableAccessDenied, "%s command denied to user '%.*s'@'%.*s' for table '%.*s'", PrivilegeWord(bit),
                static_cast<int>(session_.user_name.size()), session_.user_name.data(),
                static_cast<int>(session_.user_host.size()), session_.user_host.data(),
                static_cast<int>(table_name.size()), table_name.data());
}

// DROP, ALTER, INDEX, and the rights RENAME asks on both names, are held on
// the server, on the table's database or on the table itself (a grant on a
// table that does not exist yet counts at its database only, as nothing
// can name it). A refusal names the right and the table, as MySQL's does.
int32_t CExecutePlanManager::CheckNamedTableRight(const char* schema, const char* name, uint32_t bits) {
  if (RightsOff()) return kOk;
  const uint8_t database = schema != nullptr && schema[0] != '\0' ? DatabaseNamed(schema) : statement_database_;
  if (database == kNoDatabase || name == nullptr) return CheckDatabaseRight(database, bits);
  const ObjectInfo* table = services_.dictionary != nullptr ? services_.dictionary->FindObject(name, database) : nullptr;
  const uint32_t object_id = table != nullptr ? static_cast<uint32_t>(table->m_nObjectID) : 0;
  for (uint32_t rest = bits; rest != 0; rest &= rest - 1) {
    const uint32_t bit = rest & (~rest + 1);
    int32_t column = 0;
    const bool held = services_.accounts != nullptr &&
                      services_.accounts->CheckTablePrivilege(session_.account_id, database, object_id, bit, &column);
    if (!held || column != 0) return RefuseTableRight(bit, ReadTextField(name, kObjectNameSize));
  }
  return kOk;
}

int32_t CExecutePlanManager::CheckColumnRight(const ObjectInfo& table, uint32_t bits, uint8_t column) {
  if (RightsOff() || table.m_nObjectID < kFirstUserObjectId || bits == 0) return kOk;
  if (services_.accounts != nullptr &&
      services_.accounts->CheckColumnPrivilege(session_.account_id, table.m_nDatabaseNo, table.m_nObjectID, bits,
                                               column)) {
    return kOk;
  }
  const FieldInfo* field = ObjectField(table, column);
  return Refuse(kColumnAccessDenied, "%s command denied to user '%.*s'@'%.*s' for column '%.*s' in table '%.*s'",
                PrivilegeWord(bits), static_cast<int>(session_.user_name.size()), session_.user_name.data(),
                static_cast<int>(session_.user_host.size()), session_.user_host.data(),
                field != nullptr ? static_cast<int>(strnlen(field->m_sFieldName, kFieldNameSize)) : 0,
                field != nullptr ? field->m_sFieldName : "",
                static_cast<int>(strnlen(table.m_sObjectName, kObjectNameSize)), table.m_sObjectName);
}

bool CExecutePlanManager::ReadsWholeTable(const ObjectInfo& table) const {
  int32_t column = 0;
  return services_.accounts != nullptr &&
         services_.accounts->CheckTablePrivilege(session_.account_id, table.m_nDatabaseNo, table.m_nObjectID,
                                                 kPrivilegeSelect, &column) &&
         column == 0;
}

int32_t CExecutePlanManager::CheckSlotRights(const ObjectInfo& table, uint8_t table_number, uint8_t& column) {
  column = 0;
  if (table_number < read_by_column_.size()) read_by_column_[table_number] = false;
  if (RightsOff() || table.m_nObjectID < kFirstUserObjectId) return kOk;
  int32_t rc = kOk;
  switch (slot_use_) {
    case SlotUse::kRead:
      if (read_bits_ != 0) {
        rc = CheckTableRight(table, read_bits_, &column);
        if (rc == kOk && column != 0 && table_number < read_by_column_.size()) read_by_column_[table_number] = true;
        return rc;
      }
      return table_rights_ ? kOk : CheckTableRight(table, 0, &column);
    case SlotUse::kWritten:
      if (per_table_bits_ != 0 || !table_rights_) rc = CheckTableRight(table, per_table_bits_, &column);
      break;
    case SlotUse::kUpdated: {
      // Taking part needs UPDATE (on some column at least) or SELECT; which
      // of the two is settled once the SET list says what is assigned.
      const auto holds = [&](uint32_t bit) {
        int32_t granted = 0;
        return services_.accounts != nullptr &&
               services_.accounts->CheckTablePrivilege(session_.account_id, table.m_nDatabaseNo, table.m_nObjectID,
                                                       bit, &granted);
      };
      const bool updates = (per_table_bits_ & kPrivilegeUpdate) == 0 || holds(kPrivilegeUpdate);
      const bool reads = read_bits_ == 0 || holds(kPrivilegeSelect);
      if (!updates && !reads) rc = RefuseTableRight(kPrivilegeUpdate, table);
      break;
    }
  }
  if (rc != kOk) return rc;
  // The target's own columns that the statement reads (WHERE, SET values,
  // ORDER BY) need SELECT on them.
  if (read_bits_ != 0 && table_number < read_by_column_.size() && !ReadsWholeTable(table)) {
    read_by_column_[table_number] = true;
  }
  return kOk;
}

int32_t CExecutePlanManager::CheckColumnWrite(const ObjectInfo& table, uint32_t bit, uint8_t column) {
  if (RightsOff() || !per_table_check_ || (per_table_bits_ & bit) == 0) return kOk;
  if (table.m_nObjectID < kFirstUserObjectId) return kOk;
  if (write_checked_table_ != &table || write_checked_bit_ != bit) {
    uint8_t granted = 0;
    if (int32_t rc = CheckTableRight(table, bit, &granted); rc != kOk) return rc;
    write_checked_table_ = &table;
    write_checked_bit_ = bit;
    write_checked_by_column_ = granted != 0;
  }
  return write_checked_by_column_ ? CheckColumnRight(table, bit, column) : kOk;
}

int32_t CExecutePlanManager::CheckTablesOnlyRead(const ObjectInfo* const* targets, uint32_t count,
                                                 uint32_t assignments) {
  if (RightsOff() || !per_table_check_ || read_bits_ == 0) return kOk;
  for (uint32_t t = 0; t < count; ++t) {
    bool assigned = false;
    for (uint32_t item = assignments, n = 0; item != 0 && n < kMaxChainLength && !assigned; ++n) {
      BoundAssignment b{};
      if (!view_.Load(item, b)) return kBadArgument;
      assigned = b.object_id == targets[t]->m_nObjectID;
      item = b.next;
    }
    if (!assigned) {
      if (int32_t rc = CheckTableRight(*targets[t], kPrivilegeSelect, nullptr); rc != kOk) return rc;
    }
  }
  return kOk;
}

int32_t CExecutePlanManager::CheckDefinitionRead(const ObjectInfo& source) {
  if (RightsOff() || read_bits_ == 0 || source.m_nObjectID < kFirstUserObjectId) return kOk;
  uint8_t column = 0;
  if (int32_t rc = CheckTableRight(source, kPrivilegeSelect, &column); rc != kOk) return rc;
  // A grant on some columns does not show the others' definitions.
  return column == 0 ? kOk : RefuseTableRight(kPrivilegeSelect, source);
}

int32_t CExecutePlanManager::CheckExecuteAuthority(uint8_t database, int32_t routine_id) {
  if (RightsOff()) return kOk;
  int32_t column = 0;
  if (services_.accounts != nullptr &&
      services_.accounts->CheckTablePrivilege(session_.account_id, database, static_cast<uint32_t>(routine_id),
                                              kPrivilegeExecute, &column) &&
      column == 0) {
    return kOk;
  }
  return Refuse(kTableAccessDenied, "EXECUTE command denied to user '%.*s'@'%.*s' for routine %d",
                static_cast<int>(session_.user_name.size()), session_.user_name.data(),
                static_cast<int>(session_.user_host.size()), session_.user_host.data(), routine_id);
}

int32_t CExecutePlanManager::CheckGrantRights(const GrantSpec& grant) {
  if (RightsOff()) return kOk;
  // A level's ALL mask holds bits no privilege has: nobody holds those.
  uint32_t known = 0;
  for (uint8_t number = 1; services_.accounts != nullptr && number <= 32; ++number) {
    if (services_.accounts->PrivilegeByNumber(number) != nullptr) known |= uint32_t{1} << (number - 1);
  }
  const uint32_t wanted = (grant.bits & known) | kPrivilegeGrantOption;
  switch (static_cast<GrantObjectKind>(grant.object_kind)) {
    case GrantObjectKind::kGlobal:
      for (uint32_t rest = wanted; rest != 0; rest &= rest - 1) {
        if (int32_t rc = RequireGlobal(rest & (~rest + 1)); rc != kOk) return rc;
      }
      return kOk;
    case GrantObjectKind::kDatabase:
    case GrantObjectKind::kProcedure:
    case GrantObjectKind::kFunction:
      for (uint32_t rest = wanted; rest != 0; rest &= rest - 1) {
        if (int32_t rc = CheckDatabaseRight(grant.database, rest & (~rest + 1)); rc != kOk) return rc;
      }
      return kOk;
    case GrantObjectKind::kTable:
    case GrantObjectKind::kColumns: {
      const ObjectInfo* table = services_.dictionary != nullptr
                                    ? services_.dictionary->FindObjectByID(static_cast<int32_t>(grant.object_id))
                                    : nullptr;
      if (table == nullptr || table->m_nDatabaseNo != grant.database) return kTableNotFound;
      for (uint32_t rest = wanted; rest != 0; rest &= rest - 1) {
        uint8_t column = 0;
        const uint32_t bit = rest & (~rest + 1);
        if (int32_t rc = CheckTableRight(*table, bit, &column); rc != kOk) return rc;
        // A right on one column does not let its holder grant it on the table.
        if (column != 0) return RefuseTableRight(bit, *table);
      }
      return kOk;
    }
    case GrantObjectKind::kRoles:
    default:
      return RequireGlobal(kPrivilegeCreateUser);
  }
}

// INTO OUTFILE names its file on the last block of a chain.
int32_t CExecutePlanManager::CheckQueryFileRights() {
  constexpr uint32_t kMostBlocks = 4096;
  StatementHeadRecord head{};
  QueryBlock block{};
  if (!LoadHead(head) || !view_.Load(head.first_record, block)) return kOk;
  SetOperationLink link{};
  for (uint32_t blocks = 0; block.outfile_name == 0 && blocks < kMostBlocks; ++blocks) {
    if (block.set_link == 0 || !view_.Load(block.set_link, link) || !view_.Load(link.right, block)) return kOk;
  }
  return block.outfile_name != 0 ? RequireGlobal(kPrivilegeFile) : kOk;
}

namespace {

bool UpdatesDuplicateRows(const DocumentView& view) {
  InsertRowRecords rows;
  InsertRecord first{};
  return FindInsertRowRecords(view, false, rows) && view.Load(rows.first, first) && first.first_duplicate_update != 0;
}

}  // namespace

int32_t CExecutePlanManager::CheckStatementRights() {
  StatementHeadRecord head{};
  if (!LoadHead(head)) return kBadArgument;
  if (RightsOff()) return kOk;
  if (services_.accounts == nullptr || services_.accounts->FindAccount(session_.account_id) == nullptr) {
    return Refuse(kAccessDenied, "Access denied: the session's account does not exist");
  }
  per_table_bits_ = 0;
  read_bits_ = 0;
  write_checked_table_ = nullptr;
  // A database-level check leaves every user table to be checked for
  // visibility; a statement whose rights are table rights checks its
  // tables only for the rights not held on the whole server. A table
  // read (a source of INSERT ... SELECT, CREATE ... AS SELECT or a joined
  // UPDATE, a sub-query's) needs SELECT, whatever the statement writes.
  bool table_rights = true;
  bool reads_tables = true;
  int32_t rc = kOk;
  switch (static_cast<StatementClass>(head.statement_class)) {
    case StatementClass::kSelect:
    case StatementClass::kExplain:
      rc = RequireRight(kPrivilegeSelect);
      if (rc == kOk) rc = CheckQueryFileRights();
      break;
    case StatementClass::kInsert:
      rc = RequireRight(kPrivilegeInsert);
      // ON DUPLICATE KEY UPDATE changes the rows it meets as UPDATE does.
      if (rc == kOk && UpdatesDuplicateRows(view_)) rc = RequireRight(kPrivilegeUpdate);
      break;
    case StatementClass::kUpdate:
      rc = RequireRight(kPrivilegeUpdate);
      break;
    case StatementClass::kDelete:
      rc = RequireRight(kPrivilegeDelete);
      break;
    case StatementClass::kReplace:
      // Each of the two is checked per table unless held globally.
      rc = RequireRight(kPrivilegeInsert);
      if (rc == kOk) rc = RequireRight(kPrivilegeDelete);
      break;
    case StatementClass::kLoadData:
      table_rights = false;
      reads_tables = false;
      rc = RequireGlobal(kPrivilegeFile);
      break;
    case StatementClass::kFlush:
      table_rights = false;
      reads_tables = false;
      rc = RequireGlobal(kPrivilegeReload);
      break;
    case StatementClass::kLockTables:
      table_rights = false;
      reads_tables = false;
      rc = CheckDatabaseRight(statement_database_, kPrivilegeLockTables);
      break;
    case StatementClass::kAdministration:
      table_rights = false;
      reads_tables = false;
      rc = CheckAdministrationRights(head.first_record);
      break;
    case StatementClass::kCreate:
      table_rights = false;
      rc = CheckCreateRights(head.first_record);
      break;
    case StatementClass::kDrop:
      table_rights = false;
      reads_tables = false;
      rc = CheckDropRights(head.first_record);
      break;
    default:
      // Transactions, USE (checked when it runs), CALL (EXECUTE is checked
      // before the routine runs) and the session's own statements.
      table_rights = false;
      break;
  }
  if (reads_tables && !HoldsGlobally(services_.accounts, session_.account_id, kPrivilegeSelect)) {
    read_bits_ = kPrivilegeSelect;
  }
  table_rights_ = table_rights;
  per_table_check_ = !table_rights || per_table_bits_ != 0 || read_bits_ != 0;
  return rc;
}

int32_t CExecutePlanManager::CheckAdministrationRights(uint32_t record) {
  DdlObjectRecord head{};
  if (!view_.Load(record, head)) return Refuse(kAccessDenied, "Access denied: the statement names nothing");
  switch (head.alter_kind) {
    case kAdminGroupSystem:
      if (head.alter_sub_kind == kSystemActionVariables) return CheckSetRights(head.detail);
      // The executor refuses to end another user's session without SUPER.
      if (head.alter_sub_kind == kSystemActionKillSession) return kOk;
      return RequireGlobal(kPrivilegeSuper);
    case kAdminGroupUser:
      if (head.alter_sub_kind == kUserActionSetPassword) return CheckSetPasswordRights(head.detail);
      // GRANT and REVOKE are checked once bound: the rights they need are
      // those they give or take, on the object they name.
      if (head.alter_sub_kind == kUserActionGrant || head.alter_sub_kind == kUserActionRevoke) return kOk;
      if (head.alter_sub_kind == kDdlActionAlterUser) return CheckAlterUserRights(head.detail);
      return RequireGlobal(kPrivilegeCreateUser);
    case kDdlGroupTable:
    case kDdlGroupObject: {
      if (head.alter_kind == kDdlGroupTable && head.alter_sub_kind == kAlterRenameTable) {
        return CheckRenameRights(head.detail);
      }
      // Renaming a key changes the table's definition, as ALTER TABLE …
      // RENAME INDEX does: it needs ALTER; the other index statements INDEX.
      const bool renames_index = head.alter_kind == kDdlGroupObject && head.alter_sub_kind == kDdlActionRenameIndex;
      const bool names_index = head.alter_kind == kDdlGroupObject && (head.alter_sub_kind == kDdlActionDropIndex ||
                                                                      head.alter_sub_kind == kDdlActionRebuildIndex ||
                                                                      renames_index);
      const uint32_t bits = !renames_index && (head.alter_sub_kind == kDdlActionAddIndex ||
                                               head.alter_sub_kind == kDdlActionDropIndex || names_index)
                                ? kPrivilegeIndex
                                : kPrivilegeAlter;
      // DROP INDEX names its table in the index definition; ALTER TABLE
      // and CREATE INDEX in the action. Without either, only a right on
      // the whole database can serve.
      if (head.detail == 0) return CheckDatabaseRight(statement_database_, bits);
      if (names_index) {
        IndexDefinition index{};
        if (!view_.Load(head.detail, index)) return Refuse(kAccessDenied, "Access denied: the statement names nothing");
        return CheckNamedTableRight(TerminatedField(index.database_name).c_str(),
                                    TerminatedField(index.table_name).c_str(), bits);
      }
      AlterAction action{};
      if (!view_.Load(head.detail, action)) return Refuse(kAccessDenied, "Access denied: the statement names nothing");
      return CheckNamedTableRight(TerminatedField(action.schema_name).c_str(),
                                  TerminatedField(action.table_name).c_str(), bits);
    }
    case kDdlGroupDatabase: {
      DatabaseOptions options{};
      const bool named = head.detail != 0 && view_.Load(head.detail, options);
      return CheckDatabaseRight(named ? DatabaseNamed(TerminatedField(options.name).c_str()) : statement_database_,
                                kPrivilegeAlter);
    }
    default:
      // Any other administration acts on the server.
      return RequireGlobal(kPrivilegeSuper);
  }
}

// RENAME TABLE: ALTER and DROP where each table was, CREATE and INSERT
// where it goes, as MySQL asks.
int32_t CExecutePlanManager::CheckRenameRights(uint32_t first_action) {
  uint32_t at = first_action;
  for (uint32_t n = 0; at != 0 && n < kMaxChainLength; ++n) {
    AlterAction action{};
    if (!view_.Load(at, action)) return Refuse(kAccessDenied, "Access denied: the statement names nothing");
    if (int32_t rc = CheckNamedTableRight(TerminatedField(action.schema_name).c_str(),
                                          TerminatedField(action.table_name).c_str(), kPrivilegeAlter | kPrivilegeDrop);
        rc != kOk) {
      return rc;
    }
    if (int32_t rc =
            CheckNamedTableRight(TerminatedField(action.new_schema_name).c_str(),
                                 TerminatedField(action.new_table_name).c_str(), kPrivilegeCreate | kPrivilegeInsert);
        rc != kOk) {
      return rc;
    }
    at = action.next;
  }
  return kOk;
}

int32_t CExecutePlanManager::CheckSetRights(uint32_t first_value) {
  uint32_t at = first_value;
  for (uint32_t n = 0; at != 0 && n < kMaxChainLength; ++n) {
    AlterSystemValue value{};
    if (!view_.Load(at, value)) break;
    const size_t length = strnlen(value.name, sizeof value.name);
    if (value.scope == static_cast<uint8_t>(AssignmentScope::kGlobal) || IsServerWide(value.name, length)) {
      return RequireGlobal(kPrivilegeSuper);
    }
    at = value.next;
  }
  return kOk;
}

int32_t CExecutePlanManager::CheckAlterUserRights(uint32_t first) {
  if (first == 0) return RequireGlobal(kPrivilegeCreateUser);
  for (uint32_t at = first, n = 0; at != 0; ++n) {
    AccountSpec spec{};
    if (n >= kMaxChainLength || !view_.Load(at, spec)) return RequireGlobal(kPrivilegeCreateUser);
    const bool own_password_only = spec.name[0] == '\0' && spec.account_option == 0 &&
                                   spec.require_ssl == kRequireUnchanged && spec.max_user_connections == kLimitUnchanged &&
                                   spec.max_connections_per_hour == kLimitUnchanged;
    if (!own_password_only) return RequireGlobal(kPrivilegeCreateUser);
    at = spec.next;
  }
  return kOk;
}

int32_t CExecutePlanManager::CheckSetPasswordRights(uint32_t detail) {
  SetPasswordRecord record{};
  if (!view_.Load(detail, record)) return RequireGlobal(kPrivilegeCreateUser);
  const size_t user_length = strnlen(record.user, sizeof record.user);
  if (user_length == 0) return kOk;  // one's own password
  const size_t host_length = strnlen(record.host, sizeof record.host);
  const std::string_view user(record.user, user_length);
  const std::string_view host(record.host, host_length);
  // FOR names an account by user and host; no host means '%'.
  const std::string_view named_host = host.empty() ? std::string_view("%") : host;
  const bool own = user == session_.user_name && named_host == session_.user_host;
  return own ? kOk : RequireGlobal(kPrivilegeCreateUser);
}

int32_t CExecutePlanManager::CheckCreateRights(uint32_t record) {
  CreateRecord create{};
  if (!view_.Load(record, create)) return Refuse(kAccessDenied, "Access denied: the statement names nothing");
  switch (create.kind) {
    case kCreateKindAccount:
      return RequireGlobal(kPrivilegeCreateUser);
    case kCreateKindDatabase:
      return RequireGlobal(kPrivilegeCreate);
    case kCreateKindView:
      return CheckCreateViewRights(create.definition);
    case kCreateRoutine:
      return CheckDatabaseRight(statement_database_, kPrivilegeCreateRoutine);
    case kCreateKindTable: {
      TableDefinition table{};
      const bool named = view_.Load(create.definition, table);
      return CheckDatabaseRight(
          named ? DatabaseNamed(TerminatedField(table.database_name).c_str()) : statement_database_, kPrivilegeCreate);
    }
    default:
      return CheckDatabaseRight(statement_database_, kPrivilegeCreate);
  }
}

// The view goes where its name says, not into the current database; OR
// REPLACE may drop the view it meets.
int32_t CExecutePlanManager::CheckCreateViewRights(uint32_t definition) {
  CreateViewRecord view{};
  if (!view_.Load(definition, view)) return Refuse(kAccessDenied, "Access denied: the statement names nothing");
  const char* schema = view.schema != 0 ? view_.Text(view.schema, kDatabaseNameSize) : nullptr;
  if (view.schema != 0 && schema == nullptr) return Refuse(kAccessDenied, "Access denied: the statement names nothing");
  const uint8_t database = schema != nullptr ? DatabaseNamed(schema) : statement_database_;
  if (int32_t rc = CheckDatabaseRight(database, kPrivilegeCreateView); rc != kOk) return rc;
  return view.or_replace != 0 ? CheckDatabaseRight(database, kPrivilegeDrop) : kOk;
}

// Every object of the list, each in the database its name gives.
int32_t CExecutePlanManager::CheckDropRights(uint32_t record) {
  DropRecord drop{};
  if (!view_.Load(record, drop)) return Refuse(kAccessDenied, "Access denied: the statement names nothing");
  if (drop.kind == kDropUser) return RequireGlobal(kPrivilegeCreateUser);
  if (drop.kind == kDropDatabase) {
    const TerminatedField name(drop.name);
    return CheckDatabaseRight(name.c_str()[0] != '\0' ? DatabaseNamed(name.c_str()) : kNoDatabase, kPrivilegeDrop);
  }
  uint32_t bits = kPrivilegeDrop;
  if (drop.kind == kDropProcedure || drop.kind == kDropFunction) bits = kPrivilegeAlterRoutine;
  if (drop.kind == kDropEvent) bits = kPrivilegeEvent;
  for (uint32_t at = record, n = 0; at != 0; ++n) {
    if (n >= kMaxChainLength || !view_.Load(at, drop)) {
      return Refuse(kAccessDenied, "Access denied: the statement names nothing");
    }
    const TerminatedField qualifier(drop.qualifier);
    const bool table = drop.kind == kDropTable || drop.kind == kDropTemporaryTable || drop.kind == kDropView ||
                       drop.kind == kDropTruncateTable || drop.kind == kDropObject;
    if (table) {
      if (int32_t rc = CheckNamedTableRight(qualifier.c_str(), TerminatedField(drop.name).c_str(), bits); rc != kOk) {
        return rc;
      }
    } else {
      const uint8_t database = DatabaseNamed(qualifier.c_str());
      if (int32_t rc = CheckDatabaseRight(database, bits); rc != kOk) return rc;
    }
    at = drop.next;
  }
  return kOk;
}

}  // namespace trelun
