// Index statements' binding. ALTER TABLE ADD INDEX and CREATE INDEX: each
// add-index action names its table by id, its key columns by number, and
// gets the key type the same columns get in CREATE TABLE. DROP INDEX: the
// index by id, found on its table or, without one, among the tables of the
// statement's database. Every refusal comes before the executor writes
// anything.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>
#include <strings.h>

#include "core/common/result_codes.h"
#include "core/encoding/index_key_type.h"
#include "core/encoding/key_length_limit.h"
#include "core/session/ddl_records.h"
#include "core/sync/epoch_reclaimer.h"
#include "core/text/text_field.h"
#include "formats/memory_file_image.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/table_schema.h"
#include "server/catalog/schema/rename_index.h"
#include "server/sql/binder/chain_key_names.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/front/index_name_word.h"
#include "server/sql/records/ddl_statement_records.h"
#include "server/storage/memfile/virtual_memory_file.h"

namespace trelun {
namespace {

// Only a memory table keeps hash keys: USING HASH gives a cached table the
// B-tree key of the same columns, as CREATE TABLE does and as MySQL's disk
// tables do.
uint8_t KeyMethodOf(const ObjectInfo& table, uint8_t method) {
  if (method != kIndexMethodHash) return method;
  const auto* file = static_cast<const IVirtualMemoryFile*>(table.m_pDataFile);
  return file != nullptr && file->GetFileType() == kMemoryDataFileType ? method : kIndexMethodNone;
}

constexpr char kPrimaryKeyName[] = "PRIMARY";

// MySQL type codes a text index accepts.
constexpr uint8_t kTypeVarchar = 15;
constexpr uint8_t kTypeTinyBlob = 249;
constexpr uint8_t kTypeString = 254;

bool IsTextMethod(uint8_t method) { return method == kIndexMethodText || method == kIndexMethodText2; }
bool TakesTextIndex(uint8_t type_code) {
  return type_code == kTypeVarchar || (type_code >= kTypeTinyBlob && type_code <= kTypeString);
}

const IndexInfo* IndexOfTable(const ObjectInfo& table, const char* name) {
  for (const IndexInfo* index = table.m_pIndexList; index != nullptr; index = index->m_pNext) {
    if (strncasecmp(index->m_sIndexName, name, sizeof index->m_sIndexName) == 0) return index;
  }
  return nullptr;
}

// The index named so on a table of the database, the first found.
const IndexInfo* IndexOfDatabase(const CDictionaryManage& dictionary, uint8_t database_no, const char* name) {
  const DatabaseInfo* database = dictionary.GetDatabase(database_no);
  if (database == nullptr) return nullptr;
  const IndexInfo* found = nullptr;
  (void)AnyDatabaseObject(*database, [&](const void* value) {
    const auto* table = static_cast<const ObjectInfo*>(value);
    found = table != nullptr ? IndexOfTable(*table, name) : nullptr;
    return found != nullptr;
  });
  return found;
}

}  // namespace

int32_t CExecutePlanManager::BindDropIndex(uint32_t detail) { return BindNamedIndex(detail, kDropIndexNotFound); }

int32_t CExecutePlanManager::BindNamedIndex(uint32_t detail, int32_t not_found) {
  IndexDefinition index{};
  if (!view_.Load(detail, index)) return kBadArgument;
  const std::string name = IndexNameText(index.index_name);
  const TerminatedField database(index.database_name);
  const TerminatedField table_name(index.table_name);
  EpochGuard epoch;
  const IndexInfo* found = nullptr;
  if (table_name.c_str()[0] != '\0') {
    ObjectInfo* table = nullptr;
    if (int32_t rc = FindNamedTable(database.c_str(), table_name.c_str(), &table); rc != kOk) return rc;
    found = IndexOfTable(*table, name.c_str());
  } else if (services_.dictionary != nullptr) {
    found = IndexOfDatabase(*services_.dictionary, statement_database_, name.c_str());
  }
  if (found == nullptr) return Refuse(not_found, "%s", name.c_str());
  index.index_id = found->m_nIndexID;
  index.object_id = found->m_nObjectID;
  (void)view_.Store(detail, index);  // loaded above
  return kOk;
}

int32_t CExecutePlanManager::BindAddIndexes(uint32_t first_action) {
  ChainKeyNames names;
  for (uint32_t at = first_action, n = 0; at != 0; ++n) {
    AlterAction action{};
    if (n >= kMaxChainLength || !view_.Load(at, action)) return kBadArgument;
    if (action.kind == kAlterAddIndex) {
      if (int32_t rc = BindAddIndex(at, names); rc != kOk) return rc;
    } else if (action.kind == kAlterDropPrimaryKey) {
      if (int32_t rc = BindDropPrimaryKey(at, names); rc != kOk) return rc;
    } else if (IsAlterIndexAction(action.kind)) {
      if (int32_t rc = BindNamedIndexAction(at, names); rc != kOk) return rc;
    }
    at = action.next;
  }
  return kOk;
}

// An index action, its IndexDefinition (the index names as stored: 64
// bytes fill their fields without a NUL) and the table it names.
int32_t CExecutePlanManager::LoadIndexAction(uint32_t at, AlterAction& action, IndexDefinition& index,
                                             ObjectInfo** table) {
  if (!view_.Load(at, action) || !view_.Load(action.detail, index)) return kBadArgument;
  return FindNamedTable(TerminatedField(action.schema_name).c_str(), TerminatedField(action.table_name).c_str(), table);
}

// DROP INDEX, RENAME INDEX and ALTER INDEX VISIBLE / INVISIBLE in a chain:
// the key by name on the action's table as the earlier actions leave it.
// The executor finds it by name (the id stays 0), since an earlier action
// may make or rename it.
int32_t CExecutePlanManager::BindNamedIndexAction(uint32_t at, ChainKeyNames& names) {
  AlterAction action{};
  IndexDefinition index{};
  EpochGuard epoch;
  ObjectInfo* table = nullptr;
  if (int32_t rc = LoadIndexAction(at, action, index, &table); rc != kOk) return rc;
  names.Start(*table);
  const std::string name = IndexNameText(index.index_name);
  const std::string new_name = IndexNameText(index.new_name);
  if (!names.Has(name.c_str())) {
    return Refuse(action.kind == kAlterRenameIndex ? kRenameIndexNotFound : kDropIndexNotFound, "%s", name.c_str());
  }
  if (action.kind == kAlterDropIndex) names.Remove(name.c_str());
  if (action.kind == kAlterRenameIndex) {
    if (std::string named; CheckPrimaryKeyRename(name, new_name, &named) != kOk) {
      return Refuse(kWrongIndexName, "%s", named.c_str());
    }
    if (strcasecmp(name.c_str(), new_name.c_str()) != 0 && names.Has(new_name.c_str())) {
      return Refuse(kIndexNameExists, "%s", new_name.c_str());
    }
    names.Rename(name.c_str(), new_name.c_str());
  }
  action.object_id = table->m_nObjectID;
  index.index_id = 0;
  index.object_id = table->m_nObjectID;
  (void)view_.Store(action.detail, index);  // loaded above
  (void)view_.Store(at, action);
  return kOk;
}

// DROP PRIMARY KEY: the table by id; the executor drops its key PRIMARY.
int32_t CExecutePlanManager::BindDropPrimaryKey(uint32_t at, ChainKeyNames& names) {
  AlterAction action{};
  AlterColumnChange change{};
  if (!view_.Load(at, action) || !view_.Load(action.detail, change)) return kBadArgument;
  EpochGuard epoch;
  ObjectInfo* table = nullptr;
  if (int32_t rc = FindNamedTable(TerminatedField(action.schema_name).c_str(),
                                  TerminatedField(action.table_name).c_str(), &table);
      rc != kOk) {
    return rc;
  }
  names.Start(*table);
  if (!names.HasPrimary()) return Refuse(kDropIndexNotFound, "%s", kPrimaryKeyName);
  names.Remove(kPrimaryKeyName);
  action.object_id = table->m_nObjectID;
  change.object_id = table->m_nObjectID;
  (void)view_.Store(action.detail, change);  // loaded above
  (void)view_.Store(at, action);
  return kOk;
}

// A primary key added over a column that takes NULL makes that column NOT
// NULL, as MySQL does: the key clauses alone change no column, so such a
// chain is run as the table made anew.
bool CExecutePlanManager::AddsPrimaryKeyOverNullColumns(uint32_t first_action) {
  for (uint32_t at = first_action, n = 0; at != 0 && n < kMaxChainLength; ++n) {
    AlterAction action{};
    IndexDefinition index{};
    if (!view_.Load(at, action)) return false;
    at = action.next;
    if (action.kind != kAlterAddIndex || !view_.Load(action.detail, index)) continue;
    if (index.uniqueness != kKeyPrimary || index.column_numbers[0] == kJsonPathKeyColumn) continue;
    EpochGuard epoch;
    const ObjectInfo* table = services_.dictionary->FindObjectByID(action.object_id);
    if (table == nullptr || table->m_pTableSchema == nullptr || table->m_pTableSchema->m_pTableFieldInfo == nullptr) {
      return false;
    }
    for (uint32_t k = 0; k < kMaxKeyColumns && index.column_numbers[k] != 0; ++k) {
      const uint8_t number = index.column_numbers[k];
      if (number > table->m_nFieldArraySize) return false;
      if (ColumnFromDefinition(table->m_pTableSchema->m_pTableFieldInfo[number - 1]).nullable != 0) return true;
    }
  }
  return false;
}

int32_t CExecutePlanManager::BindAddIndex(uint32_t at, ChainKeyNames& names) {
  AlterAction action{};
  IndexDefinition index{};
  EpochGuard epoch;
  ObjectInfo* table = nullptr;
  if (int32_t rc = LoadIndexAction(at, action, index, &table); rc != kOk) return rc;
  if (table->m_pTableSchema == nullptr || table->m_pTableSchema->m_pTableFieldInfo == nullptr) return kNullArgument;
  action.object_id = table->m_nObjectID;
  index.object_id = table->m_nObjectID;
  if (index.column_numbers[0] != kJsonPathKeyColumn) {
    uint8_t types[kMaxKeyColumns] = {};
    KeyPartShape parts[kMaxKeyColumns];
    uint8_t file = kIndexFileUndecided;
    uint32_t count = 0;
    for (; count < kMaxKeyColumns && index.key_columns[count][0] != '\0'; ++count) {
      char name[kColumnNameField + 1] = {};
      std::memcpy(name, index.key_columns[count], kColumnNameField);
      const uint8_t number = ColumnNamed(*table, name);
      if (number == 0 || number > table->m_nFieldArraySize) return Refuse(kIndexFieldNotFound, "%s", name);
      const ColumnDefinition column = ColumnFromDefinition(table->m_pTableSchema->m_pTableFieldInfo[number - 1]);
      if (IsTextMethod(index.method) && !TakesTextIndex(column.type_code)) {
        return Refuse(kIndexFieldTypeIncorrect, "%s", name);
      }
      if (KeyNeedsPrefix(column.type_code, index.prefixes[count], index.method)) {
        return Refuse(kInvalidIndex, "%s", name);
      }
      if (int32_t rc = AddKeyColumnType(count, column.type_code, KeyMethodOf(*table, index.method), column.binary != 0,
                                        static_cast<uint32_t>(column.length), &file, &index.key_type);
          rc != kOk) {
        return Refuse(rc, "%s", name);
      }
      index.column_numbers[count] = number;
      types[count] = column.type_code;
      parts[count] = {column.type_code, column.charset, column.binary != 0, column.length, index.prefixes[count]};
    }
    if (count == 0) return kBadArgument;
    if (!IsTextMethod(index.method)) {
      bool cut = false;
      if (FitKeyLength(parts, static_cast<int32_t>(count), index.uniqueness != kKeyPlain, &cut) != kOk) {
        return kKeySizeInvalid;
      }
      for (uint32_t i = 0; cut && i < count; ++i) index.prefixes[i] = static_cast<int16_t>(parts[i].prefix);
      if (cut) WarnKeyCut();
    }
    index.key_type = FinishKeyType(index.key_type, types, count);
    index.file_type = file;
  }
  names.Start(*table);
  // IF NOT EXISTS keeps a key already there (the executor then leaves it).
  if (index.uniqueness == kKeyPrimary) {
    if (!names.HasPrimary()) {
      names.AddPrimary();
    } else if (index.keep_existing != 0) {
      NoteKeptKey(kPrimaryKeyName);
    } else {
      return Refuse(kMultiplePrimaryKeys, "%s", kPrimaryKeyName);
    }
  } else if (const std::string name = IndexNameText(index.index_name); !name.empty()) {
    // An unnamed key's name is chosen when it is made.
    if (!names.Has(name.c_str())) {
      names.Add(name.c_str());
    } else if (index.keep_existing != 0) {
      NoteKeptKey(name.c_str());
    } else {
      return Refuse(kIndexNameExists, "%s", name.c_str());
    }
  }
  (void)view_.Store(action.detail, index);  // loaded above
  (void)view_.Store(at, action);
  return kOk;
}

}  // namespace trelun
