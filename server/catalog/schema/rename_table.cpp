#include "server/catalog/schema/rename_table.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/text/text_field.h"
#include "formats/system_file.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/temporary_tables.h"
#include "server/catalog/load/table_record.h"
#include "server/catalog/schema/dictionary_lock.h"
#include "server/catalog/schema/schema_change.h"
#include "server/system/system_blocks.h"

namespace trelun {
namespace {

// One rename as it will be carried out; the names are NUL-ended, up to
// the 64 bytes a descriptor's name holds.
struct Step {
  ObjectInfo* table = nullptr;
  uint8_t database = 0;
  char name[kObjectNameSize + 1] = {};
  uint8_t old_database = 0;
  char old_name[kObjectNameSize + 1] = {};
  // A session's temporary table keeps its hidden name (a move to another
  // database moves it); the names the session knows it by change instead.
  bool temporary = false;
  const char* session_name = nullptr;
  const char* new_session_name = nullptr;
};

std::string Lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

// The names as the pairs before leave them: what was renamed away is gone,
// what was renamed to is there.
class NameOverlay {
 public:
  explicit NameOverlay(const CDictionaryManage& dictionary) : dictionary_(dictionary) {}

  ObjectInfo* Find(uint8_t database, const char* name) const {
    const std::string key = Key(database, name);
    for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) {
      if (it->key == key) return it->table;
    }
    return dictionary_.FindObject(name, database);
  }
  void Move(ObjectInfo* table, uint8_t from_database, const char* from, uint8_t to_database, const char* to) {
    changes_.push_back({Key(from_database, from), nullptr});
    changes_.push_back({Key(to_database, to), table});
  }

 private:
  struct Change {
    std::string key;
    ObjectInfo* table;
  };
  static std::string Key(uint8_t database, const char* name) {
    return std::to_string(database) + "." + Lowered(name);
  }

  const CDictionaryManage& dictionary_;
  std::vector<Change> changes_;
};

std::string Qualified(const CDictionaryManage& dictionary, uint8_t database, const char* name) {
  const DatabaseInfo* info = dictionary.GetDatabase(database);
  const std::string prefix = info != nullptr ? std::string(ReadTextField(info->m_sDatabaseName)) + "." : std::string();
  return prefix + name;
}

// The database a pair names: kOk, or kUnknownDatabase with its name.
int32_t DatabaseOf(const SchemaServices& services, const SchemaCall& call, const char* name, uint8_t* number) {
  if (name == nullptr || name[0] == '\0') {
    *number = call.current_database;
    return kOk;
  }
  const DatabaseInfo* database = services.dictionary->FindDatabase(name);
  if (database == nullptr) {
    SetErrorArgument(call, name);
    return kUnknownDatabase;
  }
  *number = database->m_nDatabaseNo;
  return kOk;
}

// Every pair checked and planned; nothing written.
int32_t Plan(const SchemaServices& services, const SchemaCall& call, std::span<const RenamePair> pairs,
             std::vector<Step>* steps) {
  NameOverlay names(*services.dictionary);
  for (const RenamePair& pair : pairs) {
    Step step;
    if (int32_t rc = DatabaseOf(services, call, pair.database, &step.old_database); rc != kOk) return rc;
    if (int32_t rc = DatabaseOf(services, call, pair.new_database, &step.database); rc != kOk) return rc;
    if (std::strlen(pair.new_name) > kObjectNameSize || pair.new_name[0] == '\0') return kBadArgument;
    step.table = names.Find(step.old_database, pair.name);
    if (step.table == nullptr || step.table->m_nDataID == 0 || step.table->m_nObjectID < kFirstUserObjectId) {
      SetErrorArgument(call, Qualified(*services.dictionary, step.old_database, pair.name).c_str());
      return kTableNotFound;
    }
    if (names.Find(step.database, pair.new_name) != nullptr) {
      SetErrorArgument(call, pair.new_name);
      return kTableAlreadyExists;
    }
    std::memcpy(step.old_name, step.table->m_sObjectName, sizeof step.table->m_sObjectName);
    step.temporary = IsTemporaryTable(*step.table);
    if (step.temporary) {
      std::memcpy(step.name, step.old_name, sizeof step.name);
      step.session_name = pair.name;
      step.new_session_name = pair.new_name;
    } else {
      std::memcpy(step.name, pair.new_name, std::strlen(pair.new_name));
    }
    names.Move(step.table, step.old_database, pair.name, step.database, pair.new_name);
    steps->push_back(step);
  }
  return kOk;
}

// The name and database fields of the table's record, rewritten.
int32_t RewriteRecord(const SchemaServices& services, SchemaChange& change, const Step& step) {
  int32_t offset = 0;
  uint8_t* block = nullptr;
  if (int32_t rc = services.blocks->ConvertDataID2Offset(step.table->m_nDataID, &offset, &block); rc != kOk) {
    return rc;
  }
  VariableRecordSlot slot{};
  std::memcpy(&slot, block + offset, sizeof slot);
  RecordPieceHead piece{};
  const size_t block_size = static_cast<size_t>(kSystemBlockSize);
  if (slot.first_piece <= 0 || static_cast<size_t>(slot.first_piece) + sizeof piece > block_size) {
    return kBadArgument;
  }
  std::memcpy(&piece, block + slot.first_piece, sizeof piece);
  const size_t body = static_cast<size_t>(slot.first_piece) + sizeof piece;
  if (piece.data_length < static_cast<int32_t>(offsetof(TableRecordHead, name) + kObjectNameSize) ||
      body + offsetof(TableRecordHead, name) + kObjectNameSize > block_size) {
    return kBadArgument;
  }
  char name[kObjectNameSize] = {};
  std::memcpy(name, step.name, sizeof name);
  if (int32_t rc = change.Rewrite(block, block + body + offsetof(TableRecordHead, name), name, sizeof name);
      rc != kOk) {
    return rc;
  }
  return change.Rewrite(block, block + body + offsetof(TableRecordHead, database_no), &step.database,
                        sizeof step.database);
}

// The descriptors renamed in order, or put back in reverse on a failure.
int32_t RenameEntries(CDictionaryManage& dictionary, const std::vector<Step>& steps) {
  for (size_t k = 0; k < steps.size(); ++k) {
    const int32_t rc = dictionary.RenameObjectEntry(steps[k].table, steps[k].name, steps[k].database);
    if (rc == kOk) continue;
    while (k-- > 0) (void)dictionary.RenameObjectEntry(steps[k].table, steps[k].old_name, steps[k].old_database);
    return rc;
  }
  return kOk;
}

void RestoreEntries(CDictionaryManage& dictionary, const std::vector<Step>& steps) {
  for (size_t k = steps.size(); k-- > 0;) {
    (void)dictionary.RenameObjectEntry(steps[k].table, steps[k].old_name, steps[k].old_database);
  }
}

}  // namespace

int32_t RenameTables(const SchemaServices& services, const SchemaCall& call, std::span<const RenamePair> pairs) {
  if (pairs.empty()) return kNullArgument;
  // The tables' object locks come before the dictionary lock, as every
  // statement that drops or empties a table takes them; the plan is made
  // again under both and must name the same tables.
  std::vector<Step> first;
  if (int32_t rc = Plan(services, call, pairs, &first); rc != kOk) return rc;
  std::vector<ObjectInfo*> tables;
  std::vector<std::unique_ptr<ObjectLockScope>> held;
  for (const Step& step : first) {
    if (std::find(tables.begin(), tables.end(), step.table) != tables.end()) continue;
    tables.push_back(step.table);
    held.push_back(std::make_unique<ObjectLockScope>(call, *step.table));
    if (held.back()->result() != kOk) return held.back()->result();
  }
  const DictionaryLock lock(services, call.session);
  if (!lock.entered()) return kLockWaitTimeout;
  std::vector<Step> steps;
  if (int32_t rc = Plan(services, call, pairs, &steps); rc != kOk) return rc;
  for (size_t k = 0; k < steps.size(); ++k) {
    if (steps[k].table != first[k].table) return kLockWaitTimeout;  // changed under the wait: try again
  }
  SchemaChange change(services, call.stamp);
  for (const Step& step : steps) {
    if (int32_t rc = RewriteRecord(services, change, step); rc != kOk) return rc;
  }
  if (int32_t rc = RenameEntries(*services.dictionary, steps); rc != kOk) return rc;
  const int32_t rc = change.Save();
  if (rc != kOk) {
    RestoreEntries(*services.dictionary, steps);
    return rc;
  }
  for (const Step& step : steps) {
    if (!step.temporary) continue;
    services.dictionary->temporary_tables().Rename(step.old_database, step.session_name, step.database,
                                                   step.new_session_name);
  }
  return kOk;
}

}  // namespace trelun
