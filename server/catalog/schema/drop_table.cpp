// DROP TABLE and TRUNCATE: the locks, the storage, the records, the
// descriptors, in the order that keeps a failed drop's table whole.
#include "server/catalog/schema/drop_table.h"

#include <cstring>
#include <string>

#include "core/common/diagnostics_area.h"
#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "core/text/text_field.h"
#include "formats/layout_field.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_walk.h"
#include "server/catalog/dictionary/auto_increment.h"
#include "server/catalog/dictionary/catalog_file_hooks.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/table_lock_fields.h"
#include "server/catalog/dictionary/temporary_tables.h"
#include "server/catalog/load/check_record.h"
#include "server/catalog/schema/dictionary_lock.h"
#include "server/catalog/schema/schema_change.h"
#include "server/catalog/schema/statistics_records.h"
#include "server/catalog/schema/table_emptied_log.h"
#include "server/system/system_blocks.h"

namespace trelun {
namespace {

// The list of missing names stays below this many bytes.
constexpr size_t kMissingListLimit = 256;
// MySQL's number of the note a table passed over by IF EXISTS raises.
constexpr uint16_t kUnknownTableNumber = 1051;

std::string NameOf(const ObjectInfo& table) { return std::string(ReadTextField(table.m_sObjectName)); }

// What a drop cannot take with it yet: those records' writers are not
// built, so the table is refused whole rather than half dropped.
bool HoldsUnbuiltParts(const ObjectInfo& table) {
  for (const ObjectInfo* part = &table; part != nullptr; part = part->m_pCompanion) {
    if (part->m_pView != nullptr || part->m_pTriggers != nullptr || part->m_pForeignKeys != nullptr ||
        part->m_pReferencedBy != nullptr) {
      return true;
    }
  }
  return false;
}

// Marks the live CHECK records of the table deleted.
int32_t MarkChecks(const SystemFileImage& image, SchemaChange& change, int32_t object_id) {
  return ForEachSystemRecord(image, system_kind::kChecks, [&](const SystemBlockRef& block, int32_t, uint8_t* at) {
    StoredCheckRecord record;
    std::memcpy(&record, at, sizeof record);
    if (record.object_id != object_id || record.piece == 0) return kOk;
    return change.MarkDeleted(block.data, static_cast<int32_t>(at - block.data));
  });
}

// Releases the table's storage once its records are saved as deleted: its
// rows, then its keys. A failure is logged and the drop goes on (the
// table is gone from the system file; the start passes over storage of an
// object it does not hold); the first failure is the answer.
int32_t ReleaseStorage(const SchemaServices& services, const SchemaCall& call, ObjectInfo& table) {
  int32_t first = kOk;
  if (table.m_nFileNo != 0) {
    if (int32_t rc = services.files->DropObject(table.m_nFileNo, table.m_nObjectID, table); rc != kOk) {
      const std::string name = NameOf(table);
      Trace("DropObjectByID", kLogFailedReclaimTableSpaceTableDeleted, rc, name.c_str());
      first = rc;
    }
  }
  for (IndexInfo* index = table.m_pIndexList; index != nullptr; index = index->m_pNext) {
    if (int32_t rc = services.files->DropIndex(index->m_nFileNo, index->m_nIndexID, TransactionOf(call)); rc != kOk) {
      Trace("DropObjectByID", kLogFailedReclaimIndexSpaceIndexDeleted, rc, index->m_sIndexName);
    }
  }
  return first;
}

// The records of the table, its keys, CHECKs and statistics, marked and
// saved. `marked` says whether the marks stay (a failure before the save
// takes them back: nothing changed).
int32_t RemoveRecords(const SchemaServices& services, const SchemaCall& call, ObjectInfo& table, bool* marked) {
  *marked = false;
  const SystemFileImage* image = services.blocks->image();
  if (image == nullptr) return kNullArgument;
  SchemaChange change(services, call.stamp);
  for (IndexInfo* index = table.m_pIndexList; index != nullptr; index = index->m_pNext) {
    if (index->m_nDataID == 0) continue;
    if (int32_t rc = change.MarkDeletedAt(index->m_nDataID); rc != kOk) return rc;
  }
  if (int32_t rc = MarkChecks(*image, change, table.m_nObjectID); rc != kOk) return rc;
  if (int32_t rc = MarkStatisticsDeleted(change, table); rc != kOk) return rc;
  if (int32_t rc = change.MarkDeletedAt(table.m_nDataID); rc != kOk) return rc;
  // A failed save keeps the marks for the next one.
  *marked = true;
  return change.Save(true);
}

// Both locks held. The records are saved before the storage goes: blocks
// a drop gives back are taken at once by other tables, whose committed
// work the log then places in them, so a crash must never find the table
// still on disk holding those blocks.
int32_t DropLocked(const SchemaServices& services, const SchemaCall& call, ObjectInfo& table) {
  if (HoldsUnbuiltParts(table)) return kUnderDevelopment;
  SetDropping(table, true);
  bool marked = false;
  const int32_t rc = RemoveRecords(services, call, table, &marked);
  if (rc != kOk && !marked) {
    SetDropping(table, false);
    return rc;
  }
  if (rc != kOk) {
    // The marks wait for the next save, so the table goes all the same.
    Trace("DropObjectByID", kLogDeletingObjectSavingRecordsFailed, rc, NameOf(table).c_str());
  }
  const int32_t released = ReleaseStorage(services, call, table);
  (void)services.dictionary->DropObject(table.m_nObjectID);
  return rc != kOk ? rc : released;
}

// "db.name" of a name that is no table, appended while the list stays
// short enough.
void NoteMissing(const SchemaServices& services, const SchemaCall& call, const DropTarget& target,
                 std::string* list) {
  std::string database;
  if (target.database != nullptr && target.database[0] != '\0') {
    database = target.database;
  } else if (const DatabaseInfo* current = services.dictionary->GetDatabase(call.current_database)) {
    database.assign(ReadTextField(current->m_sDatabaseName));
  }
  if (list->size() + database.size() + std::strlen(target.name) + 8 >= kMissingListLimit) return;
  if (!list->empty()) list->push_back(',');
  if (!database.empty()) *list += database + ".";
  *list += target.name;
}

ObjectInfo* FindTable(const SchemaServices& services, const SchemaCall& call, const DropTarget& target) {
  ObjectInfo* found = services.dictionary->FindSessionObject(call.current_database, target.name,
                                                             target.database != nullptr ? target.database : "");
  if (found == nullptr || found->m_pView != nullptr) return nullptr;
  if (target.temporary_only && !IsTemporaryTable(*found)) return nullptr;
  return found;
}

}  // namespace

int32_t DropObjectById(const SchemaServices& services, const SchemaCall& call, int32_t object_id) {
  ObjectInfo* table = services.dictionary->FindObjectByID(object_id);
  if (table == nullptr) {
    Trace("DropObjectByID", kLogDeletingObjectFoundDataEmpty, object_id);
    return kNullArgument;
  }
  if (object_id < kFirstUserObjectId) return kOk;
  const ObjectLockScope object_lock(call, *table);
  if (object_lock.result() != kOk) return object_lock.result();
  const DictionaryLock lock(services, call.session);
  if (!lock.entered()) return kLockWaitTimeout;
  // Gone while the locks were awaited: nothing left to drop.
  if (services.dictionary->FindObjectByID(object_id) != table) return kOk;
  return DropLocked(services, call, *table);
}

int32_t DropTables(const SchemaServices& services, const SchemaCall& call, const DropTarget* targets, int32_t count,
                   int32_t* dropped) {
  *dropped = 0;
  std::string missing;
  bool passed_over = false;
  for (int32_t k = 0; k < count; ++k) {
    const DropTarget& target = targets[k];
    ObjectInfo* table = FindTable(services, call, target);
    if (table == nullptr) {
      passed_over = true;
      if (!target.if_exists) {
        NoteMissing(services, call, target, &missing);
      } else {
        // IF EXISTS passes over it with a note, as MySQL does.
        std::string name;
        NoteMissing(services, call, target, &name);
        RaiseCondition(ConditionLevel::kNote, kUnknownTableNumber, "Unknown table '%s'", name.c_str());
      }
      continue;
    }
    if (table->m_nObjectID < kFirstUserObjectId) continue;
    if (int32_t rc = DropObjectById(services, call, table->m_nObjectID); rc != kOk) return rc;
    ++*dropped;
  }
  if (!missing.empty()) {
    SetErrorArgument(call, missing.c_str());
    return kUnknownTable;
  }
  if (passed_over && call.note_code != nullptr) *call.note_code = kUnknownTable;
  return kOk;
}

int32_t EmptyTableStorage(const SchemaServices& services, ObjectInfo& table, SessionTransaction* session) {
  for (IndexInfo* index = table.m_pIndexList; index != nullptr; index = index->m_pNext) {
    if (int32_t rc = services.files->TruncateIndex(index->m_nFileNo, index->m_nIndexID, session); rc != kOk) return rc;
  }
  if (int32_t rc = services.files->TruncateObject(table.m_nFileNo, table.m_nObjectID, table); rc != kOk) return rc;
  const SystemFileImage* image = services.blocks != nullptr ? services.blocks->image() : nullptr;
  if (services.auto_increment != nullptr && table.m_pAutoIncrement != nullptr) {
    const int32_t start = AutoIncrementSettingsOf(image != nullptr ? reinterpret_cast<const SystemFileHeader*>(image->header()) : nullptr).offset;
    RestartAutoIncrement(table, start > 0 ? static_cast<uint64_t>(start) : 1, *services.auto_increment);
  }
  return kOk;
}

int32_t TruncateTable(const SchemaServices& services, const SchemaCall& call, const DropTarget& target) {
  ObjectInfo* table = FindTable(services, call, target);
  if (table == nullptr) {
    SetErrorArgument(call, target.name);
    Trace("TruncateObject", kLogEmptyingObjectDataFoundEmpty, target.name);
    return kTableNotFound;
  }
  if (table->m_nObjectID < kFirstUserObjectId) return kOk;
  const ObjectLockScope object_lock(call, *table);
  if (object_lock.result() != kOk) return object_lock.result();
  const DictionaryLock lock(services, call.session);
  if (!lock.entered()) return kLockWaitTimeout;
  // The rows go without a statement record: the log learns where, before
  // anyone may write the table again, and before any part of the emptying
  // can reach the disk. A crash after the mark empties the table at the
  // start, one before it leaves it whole (a half-emptied table, keys gone
  // and rows there, is never found).
  if (services.emptied_log != nullptr) {
    if (int32_t rc = services.emptied_log->LogTableEmptied(table->m_nObjectID, call.stamp); rc != kOk) return rc;
  }
  if (int32_t rc = EmptyTableStorage(services, *table, TransactionOf(call)); rc != kOk) return rc;
  // The table's record carries the change: its stamp is the statement's.
  int32_t offset = 0;
  uint8_t* block = nullptr;
  if (int32_t rc = services.blocks->ConvertDataID2Offset(table->m_nDataID, &offset, &block); rc != kOk) return rc;
  SchemaChange change(services, call.stamp);
  const int64_t stamp = call.stamp;
  if (int32_t rc = change.Rewrite(block, block + offset + offsetof(VariableRecordSlot, last_change), &stamp, sizeof stamp);
      rc != kOk) {
    return rc;
  }
  // The rows are gone already: the record's stamp is kept for the next
  // save when this one fails.
  return change.Save(true);
}

}  // namespace trelun
