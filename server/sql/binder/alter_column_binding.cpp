// ALTER TABLE's column clauses once bound. Each DROP COLUMN and RENAME
// COLUMN is checked against the table's columns as the earlier clauses
// leave them, so a statement naming a wrong column gets MySQL's answer;
// the rewrite of the table these clauses ask for is not carried out yet,
// so a chain that passes is refused as not built before anything runs.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/ddl_records.h"
#include "core/sync/epoch_reclaimer.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/front/ddl_statement_records.h"

namespace trelun {
namespace {

// A name field as text: up to its NUL or its end.
std::string FieldText(const char* name, size_t size) { return std::string(name, strnlen(name, size)); }

std::string UpperName(const char* name, size_t size) {
  std::string upper = FieldText(name, size);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// The table's columns as the chain's clauses leave them, letter case
// aside. A RENAME COLUMN names a column of the table as it was (so two
// renames may swap names); the new names join the columns only once every
// clause is read, so a new name that a remaining column still has is
// refused then.
class ChainColumns {
 public:
  explicit ChainColumns(const ObjectInfo& table) {
    for (uint32_t c = 1; c <= table.m_nFieldNum; ++c) {
      const FieldInfo* field = ObjectField(table, c);
      if (field != nullptr && field->m_nFieldNo != 0) {
        kept_.push_back(UpperName(field->m_sFieldName, sizeof field->m_sFieldName));
      }
    }
  }
  // False when the table (less the columns dropped or renamed) has no such column.
  bool Drop(const std::string& name) { return Take(kept_, name); }
  // kOk, kUnknownColumn or kCreateDuplicateColumnName.
  int32_t Rename(const std::string& old_name, const std::string& new_name) {
    if (!Take(kept_, old_name)) return kUnknownColumn;
    if (Holds(renamed_, new_name)) return kCreateDuplicateColumnName;
    renamed_.push_back(new_name);
    return kOk;
  }
  // A new name a kept column has; empty when none.
  std::string Clash() const {
    for (const std::string& name : renamed_) {
      if (Holds(kept_, name)) return name;
    }
    return {};
  }
  bool empty() const { return kept_.empty() && renamed_.empty(); }

 private:
  static bool Holds(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  }
  static bool Take(std::vector<std::string>& names, const std::string& name) {
    const auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end()) return false;
    names.erase(found);
    return true;
  }

  std::vector<std::string> kept_;
  std::vector<std::string> renamed_;
};

}  // namespace

int32_t CExecutePlanManager::BindColumnClauses(uint32_t first_action) {
  EpochGuard epoch;
  ObjectInfo* table = nullptr;
  std::optional<ChainColumns> columns;
  for (uint32_t at = first_action, n = 0; at != 0; ++n) {
    AlterAction action{};
    if (n >= kMaxChainLength || !view_.Load(at, action)) return kBadArgument;
    if (!columns.has_value()) {
      action.schema_name[sizeof action.schema_name - 1] = '\0';
      action.table_name[sizeof action.table_name - 1] = '\0';
      if (int32_t rc = FindNamedTable(action.schema_name, action.table_name, &table); rc != kOk) return rc;
      columns.emplace(*table);
    }
    if (action.kind == kAlterDropColumn) {
      AlterColumnChange change{};
      if (!view_.Load(action.detail, change)) return kBadArgument;
      if (!columns->Drop(UpperName(change.column_name, kColumnNameField))) {
        return Refuse(kDropColumnNotFound, "%s", FieldText(change.column_name, kColumnNameField).c_str());
      }
    }
    if (action.kind == kAlterRenameColumn) {
      RenameColumnRecord rename{};
      if (!view_.Load(action.detail, rename)) return kBadArgument;
      const int32_t rc = columns->Rename(UpperName(rename.column_name, sizeof rename.column_name),
                                         UpperName(rename.new_name, sizeof rename.new_name));
      if (rc == kUnknownColumn) {
        return Refuse(rc, "%s", FieldText(rename.column_name, sizeof rename.column_name).c_str());
      }
      if (rc != kOk) return Refuse(rc, "%s", FieldText(rename.new_name, sizeof rename.new_name).c_str());
    }
    at = action.next;
  }
  if (!columns.has_value()) return kBadArgument;
  if (const std::string clash = columns->Clash(); !clash.empty()) {
    return Refuse(kCreateDuplicateColumnName, "%s", clash.c_str());
  }
  if (columns->empty()) return Refuse(kDropLastColumn, "%s", "");
  return kUnderDevelopment;
}

}  // namespace trelun
