// ALTER TABLE's column clauses once bound. Each clause is checked against
// the table's columns as the earlier clauses leave them, so a statement
// naming a wrong column gets MySQL's answer before anything runs. A chain
// of column clauses alone then runs (the host makes the table anew); one
// that mixes them with key clauses is refused as not built.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/ddl_records.h"
#include "core/sync/epoch_reclaimer.h"
#include "server/catalog/dictionary/index_info.h"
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
class ChainColumns final {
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
  // A column of the table that no earlier clause dropped or renamed.
  bool Has(const std::string& name) const { return Holds(kept_, name); }
  // kOk or kCreateDuplicateColumnName.
  int32_t Add(const std::string& name) {
    if (Holds(kept_, name) || Holds(renamed_, name)) return kCreateDuplicateColumnName;
    renamed_.push_back(name);
    return kOk;
  }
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

// ADD, MODIFY, CHANGE or ALTER COLUMN against the columns the earlier
// clauses leave: kOk, or the refusal with the name it quotes in `named`.
int32_t CheckColumnChange(uint8_t kind, const AlterColumnChange& change, ChainColumns& columns, std::string* named) {
  const std::string name = FieldText(change.column_name, kColumnNameField);
  const std::string new_name = FieldText(change.column_name + kAlterNewColumnName, kColumnNameField);
  const std::string upper = UpperName(name.c_str(), name.size());
  const std::string new_upper = UpperName(new_name.c_str(), new_name.size());
  *named = new_name;
  if (kind == kAlterAddColumn) return columns.Add(new_upper);
  *named = name;
  if (!columns.Has(upper)) return kUnknownColumn;
  if (kind != kAlterChangeColumn) return kOk;
  *named = new_name;
  return columns.Rename(upper, new_upper);
}

// The name of a key that uses `column`, empty when none does: such a
// column is not dropped, or the key would be left over a column the rows
// no longer hold.
std::string KeyUsing(const ObjectInfo& table, const char* column) {
  const std::string name = UpperName(column, kColumnNameField);
  for (const IndexInfo* index = table.m_pIndexList; index != nullptr; index = index->m_pNext) {
    for (int k = 0; k < KeyColumnCount(*index); ++k) {
      const FieldInfo* field = ObjectField(table, index->m_nKeyFields[k]);
      if (field != nullptr && UpperName(field->m_sFieldName, sizeof field->m_sFieldName) == name) {
        return FieldText(index->m_sIndexName, sizeof index->m_sIndexName);
      }
    }
  }
  return {};
}

}  // namespace

int32_t CExecutePlanManager::BindColumnClauses(uint32_t first_action, bool runnable) {
  EpochGuard epoch;
  ObjectInfo* table = nullptr;
  std::optional<ChainColumns> columns;
  std::string indexed_drop;  // the key of the first dropped column one uses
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
      if (indexed_drop.empty()) indexed_drop = KeyUsing(*table, change.column_name);
    }
    if (action.kind == kAlterAddColumn || action.kind == kAlterModifyColumn || action.kind == kAlterChangeColumn ||
        action.kind == kAlterColumnDefault) {
      AlterColumnChange change{};
      if (!view_.Load(action.detail, change)) return kBadArgument;
      std::string named;
      if (int32_t rc = CheckColumnChange(action.kind, change, *columns, &named); rc != kOk) {
        return Refuse(rc, "%s", named.c_str());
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
  // Beside key clauses (not carried out yet) a key may go with its column.
  if (!runnable) return kUnderDevelopment;
  if (!indexed_drop.empty()) return Refuse(kDropIndexedColumn, "%s", indexed_drop.c_str());
  return kOk;
}

}  // namespace trelun
