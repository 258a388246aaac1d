// ALTER TABLE's column clauses, with the key clauses and table options
// beside them, once bound. Each clause is checked against the table's
// columns and keys as the earlier clauses leave them, so a statement
// naming a wrong column or key gets MySQL's answer before anything runs;
// the host then makes the table anew with every change at once. As in
// MySQL, a key's columns are those of the table the statement leaves (a
// key may name a column the statement adds), and a column a kept key uses
// is not dropped (unless the statement drops that key too).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <strings.h>

#include "core/common/result_codes.h"
#include "core/session/ddl_records.h"
#include "core/sync/epoch_reclaimer.h"
#include "core/text/text_field.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/schema/rename_index.h"
#include "server/sql/binder/chain_key_names.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/front/index_name_word.h"
#include "server/sql/records/ddl_statement_records.h"

namespace trelun {
namespace {

std::string UpperName(const char* name, size_t size) {
  std::string upper(ReadTextField(name, size));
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
  // A column of the table the statement leaves.
  bool HasAtEnd(const std::string& name) const { return Holds(kept_, name) || Holds(renamed_, name); }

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
  const std::string name(ReadTextField(change.column_name, kColumnNameField));
  const std::string new_name(ReadTextField(change.column_name + kAlterNewColumnName, kColumnNameField));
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

// A refusal with the name its message quotes.
using Refusal = std::function<int32_t(int32_t code, const std::string& named)>;

// The checks of one ALTER TABLE's chain, clause by clause, and those left
// for its end.
class ChainChecks {
 public:
  ChainChecks(const ObjectInfo& table, Refusal refuse)
      : columns_(table), refuse_(std::move(refuse)) {
    keys_.Start(table);
  }

  int32_t Column(const AlterAction& action, const DocumentView& view) {
    if (action.kind == kAlterDropColumn) {
      AlterColumnChange change{};
      if (!view.Load(action.detail, change)) return kBadArgument;
      const std::string upper = UpperName(change.column_name, kColumnNameField);
      if (!columns_.Drop(upper)) {
        return refuse_(kDropColumnNotFound, std::string(ReadTextField(change.column_name, kColumnNameField)));
      }
      return kOk;
    }
    if (action.kind == kAlterRenameColumn) {
      RenameColumnRecord rename{};
      if (!view.Load(action.detail, rename)) return kBadArgument;
      const int32_t rc = columns_.Rename(UpperName(rename.column_name, sizeof rename.column_name),
                                         UpperName(rename.new_name, sizeof rename.new_name));
      if (rc == kUnknownColumn) return refuse_(rc, std::string(ReadTextField(rename.column_name)));
      if (rc != kOk) return refuse_(rc, std::string(ReadTextField(rename.new_name)));
      return kOk;
    }
    AlterColumnChange change{};
    if (!view.Load(action.detail, change)) return kBadArgument;
    std::string named;
    if (int32_t rc = CheckColumnChange(action.kind, change, columns_, &named); rc != kOk) return refuse_(rc, named);
    return kOk;
  }

  // A key clause against the keys the earlier clauses leave; the columns
  // of an added key are checked at the end.
  int32_t Key(const AlterAction& action, const DocumentView& view) {
    // A key that is not there: MySQL's answers, 1091 naming it for a drop,
    // 1176 for a rename or a visibility.
    if (action.kind == kAlterDropPrimaryKey) {
      if (!keys_.HasPrimary()) return refuse_(kDropColumnNotFound, "PRIMARY");
      keys_.Remove("PRIMARY");
      return kOk;
    }
    IndexDefinition index{};
    if (!view.Load(action.detail, index)) return kBadArgument;
    if (action.kind == kAlterAddIndex) return AddedKey(index);
    const std::string name = IndexNameText(index.index_name);
    const std::string new_name = IndexNameText(index.new_name);
    if (!keys_.Has(name.c_str())) {
      return refuse_(action.kind == kAlterDropIndex ? kDropColumnNotFound : kRenameIndexNotFound, name);
    }
    if (action.kind == kAlterDropIndex) keys_.Remove(name.c_str());
    if (action.kind == kAlterRenameIndex) {
      if (std::string named; CheckPrimaryKeyRename(name, new_name, &named) != kOk) return refuse_(kWrongIndexName, named);
      if (strcasecmp(name.c_str(), new_name.c_str()) != 0 && keys_.Has(new_name.c_str())) {
        return refuse_(kIndexNameExists, new_name);
      }
      keys_.Rename(name.c_str(), new_name.c_str());
    }
    return kOk;
  }

  int32_t End() {
    if (const std::string clash = columns_.Clash(); !clash.empty()) return refuse_(kCreateDuplicateColumnName, clash);
    if (columns_.empty()) return refuse_(kDropLastColumn, "");
    for (const std::string& column : key_columns_) {
      if (!columns_.HasAtEnd(UpperName(column.c_str(), column.size()))) return refuse_(kIndexFieldNotFound, column);
    }
    return kOk;
  }

 private:
  int32_t AddedKey(const IndexDefinition& index) {
    // A key placed in files of its own is built only by the key clauses
    // on their own.
    if (index.file_name[0] != '\0' || index.block_size != 0 || index.separators != 0) return kUnderDevelopment;
    for (uint32_t k = 0; k < kMaxKeyColumns && index.key_columns[k][0] != '\0'; ++k) {
      key_columns_.push_back(std::string(ReadTextField(index.key_columns[k], kColumnNameField)));
    }
    // IF NOT EXISTS keeps a key already there (the copy then leaves it).
    if (index.uniqueness == kKeyPrimary) {
      if (!keys_.HasPrimary()) {
        keys_.AddPrimary();
      } else if (index.keep_existing != 0) {
        NoteKeptKey("PRIMARY");
      } else {
        return refuse_(kMultiplePrimaryKeys, "PRIMARY");
      }
    } else if (const std::string name = IndexNameText(index.index_name); !name.empty()) {
      // An unnamed key's name is chosen when the table is made.
      if (!keys_.Has(name.c_str())) {
        keys_.Add(name.c_str());
      } else if (index.keep_existing != 0) {
        NoteKeptKey(name.c_str());
      } else {
        return refuse_(kIndexNameExists, name);
      }
    }
    return kOk;
  }

  ChainColumns columns_;
  ChainKeyNames keys_;
  Refusal refuse_;
  std::vector<std::string> key_columns_;  // of the added keys, as written
};

}  // namespace

int32_t CExecutePlanManager::BindColumnClauses(uint32_t first_action, bool runnable) {
  EpochGuard epoch;
  ObjectInfo* table = nullptr;
  std::optional<ChainChecks> checks;
  for (uint32_t at = first_action, n = 0; at != 0; ++n) {
    AlterAction action{};
    if (n >= kMaxChainLength || !view_.Load(at, action)) return kBadArgument;
    if (!checks.has_value()) {
      if (int32_t rc = FindNamedTable(TerminatedField(action.schema_name).c_str(),
                                      TerminatedField(action.table_name).c_str(), &table);
          rc != kOk) {
        return rc;
      }
      checks.emplace(*table, [this](int32_t code, const std::string& named) {
        return Refuse(code, "%s", named.c_str());
      });
    }
    int32_t rc = kOk;
    if (IsAlterColumnAction(action.kind)) rc = checks->Column(action, view_);
    if (IsAlterIndexAction(action.kind)) rc = checks->Key(action, view_);
    if (rc != kOk) return rc;
    at = action.next;
  }
  if (!checks.has_value()) return kBadArgument;
  if (int32_t rc = checks->End(); rc != kOk) return rc;
  return runnable ? kOk : kUnderDevelopment;
}

}  // namespace trelun
