// ALTER SYSTEM binding: a data file named by DROP or MODIFY is found
// among the instance's files and the statement takes its number and kind
// (ADD gets its number when the file is registered); SET names each
// parameter by its number, and a value left to the executor is bound.
// GRANT and REVOKE bind in grant_binding.cpp; the other statements of the
// class keep their binders to come.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/common/diagnostics_area.h"
#include "core/common/result_codes.h"
#include "core/session/admin_statement_records.h"
#include "core/session/ddl_records.h"
#include "core/session/grant_records.h"
#include "core/text/text_field.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/records/ddl_statement_records.h"
#include "server/system/system_parameters.h"

namespace trelun {
namespace {

constexpr uint8_t kAdminGroupObject = 1;
constexpr uint8_t kAdminGroupTable = 4;
constexpr uint8_t kAdminGroupDatabase = 33;
constexpr uint8_t kUserActionNeedsNoBinding = 13;

// Writes `text` into a zeroed field of `room` bytes, with its NUL.
template <size_t N>
void SetField(char (&field)[N], std::string_view text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

}  // namespace

int32_t CExecutePlanManager::BindAdministration() {
  StatementHeadRecord head{};
  ObjectNameRecord record{};
  if (!LoadHead(head) || !view_.Load(head.first_record, record)) return kBadArgument;
  switch (record.alter_kind) {
    case kAdminGroupSystem:
      return BindAlterSystem(head.first_record);
    case kAdminGroupUser:
      return BindAccountStatement(record);
    case kAdminGroupDatabase:
      return kOk;
    case kAdminGroupTable:
      // RENAME TABLE names its tables by name: they are found when it runs.
      if (record.alter_sub_kind == kAlterRenameTable) return kOk;
      if (record.alter_sub_kind == kDdlActionAddIndex) return BindKeyClauses(head.first_record, record);
      return BindColumnClauses(record.detail, record.alter_sub_kind == kDdlActionAlterColumns);
    case kAdminGroupObject:
      if (record.alter_sub_kind == kDdlActionDropIndex) return BindDropIndex(record.detail);
      if (record.alter_sub_kind == kDdlActionRebuildIndex || record.alter_sub_kind == kDdlActionRenameIndex) {
        return BindNamedIndex(record.detail, kRenameIndexNotFound);
      }
      return kUnderDevelopment;
    default:
      return kUnderDevelopment;
  }
}

// Key clauses run in place, unless one adds a primary key over a column
// that takes NULL: then the table is made anew, so that column becomes
// NOT NULL with it.
int32_t CExecutePlanManager::BindKeyClauses(uint32_t at, ObjectNameRecord& record) {
  if (int32_t rc = BindAddIndexes(record.detail); rc != kOk) return rc;
  if (!AddsPrimaryKeyOverNullColumns(record.detail)) return kOk;
  record.alter_sub_kind = kDdlActionAlterColumns;
  (void)view_.Store(at, record);  // loaded by the caller
  // The clauses are checked a second time: the conditions the first pass
  // raised (a key kept by IF NOT EXISTS) are not raised twice.
  DiagnosticsArea* area = CurrentDiagnostics();
  if (area == nullptr) return BindColumnClauses(record.detail, true);
  const DiagnosticsArea first = *area;
  const int32_t rc = BindColumnClauses(record.detail, true);
  if (rc == kOk) *area = first;
  return rc;
}

int32_t CExecutePlanManager::BindAccountStatement(const ObjectNameRecord& record) {
  switch (record.alter_sub_kind) {
    case kUserActionGrant:
    case kUserActionRevoke:
      return BindGrant(record.detail, record.alter_sub_kind == kUserActionRevoke);
    case kUserActionSetPassword:
      return BindOwnPassword(record.detail);
    case kDdlActionAlterUser:
      return BindOwnAccounts(record.detail);
    case kUserActionNeedsNoBinding:
      return kOk;
    default:
      return kUnderDevelopment;
  }
}

// SET PASSWORD without FOR names the session's own account.
int32_t CExecutePlanManager::BindOwnPassword(uint32_t detail) {
  SetPasswordRecord password{};
  if (!view_.Load(detail, password)) return kBadArgument;
  if (password.user[0] != '\0') return kOk;
  if (session_.user_name.empty() || session_.user_name.size() >= sizeof password.user ||
      session_.user_host.size() >= sizeof password.host) {
    return kNoMatchingUserRow;
  }
  SetField(password.user, session_.user_name);
  SetField(password.host, session_.user_host);
  (void)view_.Store(detail, password);  // loaded above
  return kOk;
}

// ALTER USER USER() names the session's own account.
int32_t CExecutePlanManager::BindOwnAccounts(uint32_t first) {
  for (uint32_t at = first, n = 0; at != 0; ++n) {
    AccountSpec spec{};
    if (n >= kMaxChainLength || !view_.Load(at, spec)) return kBadArgument;
    if (spec.name[0] == '\0') {
      if (session_.user_name.empty() || session_.user_name.size() >= sizeof spec.name ||
          session_.user_host.size() >= sizeof spec.host) {
        return kNoMatchingUserRow;
      }
      SetField(spec.name, session_.user_name);
      SetField(spec.host, session_.user_host);
      (void)view_.Store(at, spec);  // loaded above
    }
    at = spec.next;
  }
  return kOk;
}

int32_t CExecutePlanManager::BindAlterSystem(uint32_t record) {
  ObjectNameRecord head{};
  if (!view_.Load(record, head)) return kBadArgument;
  switch (head.alter_sub_kind) {
    case kSystemActionDropFile:
    case kSystemActionModifyFile:
    case kSystemActionRenameTablespace:
      return BindSystemFile(record, head.alter_sub_kind);
    case kSystemActionSetParameter:
      return BindSystemParameters(head.detail);
    default:
      // ADD gets its number from the registry; the others name nothing.
      return kOk;
  }
}

int32_t CExecutePlanManager::BindSystemFile(uint32_t record, uint8_t action) {
  ObjectNameRecord head{};
  AlterSystemFile file{};
  if (!view_.Load(record, head) || !view_.Load(head.detail, file)) return kBadArgument;
  if (services_.data_files == nullptr) return kNullArgument;
  const std::string_view path = ReadTextField(file.path);
  const std::string_view tablespace = ReadTextField(file.tablespace_name);
  const bool by_tablespace = file.state == kAlterSystemFileState;
  DataFileFacts facts;
  int32_t rc = kDataFileDoesNotExist;
  if (by_tablespace) {
    rc = services_.data_files->FindByName(tablespace, &facts);
  } else {
    rc = services_.data_files->FindByPath(path, &facts);
    if (rc != kOk && action == kSystemActionDropFile) rc = services_.data_files->FindByName(path, &facts);
  }
  const std::string_view named = by_tablespace ? tablespace : path;
  if (rc != kOk) return Refuse(rc, "%.*s", static_cast<int>(named.size()), named.data());
  if (action == kSystemActionDropFile) {
    // A file of another kind than the statement names is not dropped.
    if (file.file_type != 0 && file.file_type != facts.kind) return kDataFileDoesNotExist;
    SetField(file.path, facts.path);
    SetField(head.text, facts.path);
  } else {
    if (!by_tablespace && file.file_type != facts.kind) return kIndexDataFileTypeIncorrect;
    if (tablespace.empty()) SetField(file.tablespace_name, facts.name);
    if (file.new_path[0] == '\0') {
      SetField(file.new_path, facts.path);
    } else {
      file.size = facts.size;
    }
  }
  file.file_number = facts.number;
  file.file_type = facts.kind;
  (void)view_.Store(head.detail, file);  // loaded above
  (void)view_.Store(record, head);
  return kOk;
}

int32_t CExecutePlanManager::BindSystemParameters(uint32_t first) {
  for (uint32_t at = first, n = 0; at != 0; ++n) {
    AlterSystemValue value{};
    if (n >= kMaxChainLength || !view_.Load(at, value)) return kBadArgument;
    const std::string_view name = ReadTextField(value.name);
    value.parameter = GetParameterNumber(name);
    if (value.parameter == 0) {
      return Refuse(kInvalidSystemParameterName, "%.*s", static_cast<int>(name.size()), name.data());
    }
    (void)view_.Store(at, value);  // loaded above
    // A value the parser could not compute is computed by the executor
    // from a bound tree.
    if (value.expression != 0) {
      if (int32_t rc = BindExpression(value.expression); rc != kOk) return rc;
    }
    at = value.next;
  }
  return kOk;
}

}  // namespace trelun
