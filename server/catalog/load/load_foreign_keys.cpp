// Foreign-key records (kind 12): each live one becomes an entry on its
// table's m_pForeignKeys and, once the referenced table exists, a mirrored
// entry on that table's m_pReferencedBy; a key to a table not made yet
// waits as a pending reference under the table's name.
#include <cstring>
#include <string>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/layout_field.h"
#include "formats/system_file.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_walk.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/foreign_key_info.h"
#include "server/catalog/load/foreign_key_entries.h"
#include "server/catalog/load/load_messages.h"

namespace trelun {
namespace {

// The codes stand in the order wrong kind, wrong size, out of range. `deleted` keeps its default
// of 0 because the loader below traces deleted keys itself, under a separate code.
constexpr LoaderMessages kForeignKeyMessages{
    "LoadForeignKeyData", 131009001, 131009002, 131009005, false, "外键", "foreign key"};

// A block of another record size cannot hold keys this server wrote: it
// is emptied in place and loaded as empty (logged when it held records).
void ResetForeignKeyBlock(uint8_t* block) {
  const int32_t size = LAYOUT_LOAD(block, SystemBlockHead, record_size);
  if (size == static_cast<int32_t>(sizeof(StoredForeignKeyRecord))) return;
  const int32_t count = LAYOUT_LOAD(block, SystemBlockHead, record_count);
  if (count != 0) {
    Trace("LoadForeignKeyData", kLogForeignKeyBlockReinitialized, size,
          static_cast<int32_t>(sizeof(StoredForeignKeyRecord)), count);
  }
  // The three head fields change together, in the caller's own bytes: with a count of 0 the record
  // loop in LoadForeignKeyData runs no turn, and the end of the records moves back to where the
  // first one would start.
  LAYOUT_STORE(block, SystemBlockHead, record_size, static_cast<int32_t>(sizeof(StoredForeignKeyRecord)));
  LAYOUT_STORE(block, SystemBlockHead, record_count, 0);
  LAYOUT_STORE(block, SystemBlockHead, fixed_end, kBlockRecordsOffset);
}

// A stored name may fill its 64 bytes without a NUL, so the search stops at the array's end;
// callers hand this length to Trace beside the name.
int NameLength(const char (&name)[64]) { return static_cast<int>(strnlen(name, sizeof name)); }

}  // namespace

// A key that cannot be resolved is traced and skipped, and the result is still kOk; only a bad
// block or lack of memory ends the load. Entries linked before an out-of-memory return stay
// linked. `repaired` turns true when a new referenced id was written into the block.
int32_t CDictionaryManage::LoadForeignKeyData(const SystemBlockRef& block, bool* repaired) {
  *repaired = false;
  // The kind is tested before the reset, since ResetForeignKeyBlock would otherwise empty a block
  // that belongs to another kind. CheckLoaderBlock serves here to log the mismatch and give its
  // code.
  if (LAYOUT_LOAD(block.data, SystemBlockHead, object_id) != system_kind::kForeignKeys) {
    return CheckLoaderBlock(block.data, system_kind::kForeignKeys, sizeof(StoredForeignKeyRecord),
                            kForeignKeyMessages);
  }
  ResetForeignKeyBlock(block.data);
  // The count is widened to 64 bits before it is multiplied: 100,000,000 records of more than 64
  // bytes each would overflow 32 bits and could slip under the limit. Negative counts are refused
  // first, as their product would pass the size test.
  if (LAYOUT_LOAD(block.data, SystemBlockHead, record_count) < 0 ||
      kBlockRecordsOffset + int64_t{LAYOUT_LOAD(block.data, SystemBlockHead, record_count)} *
              static_cast<int64_t>(sizeof(StoredForeignKeyRecord)) > kSystemBlockSize) {
    return ReportOutOfRange(kForeignKeyMessages, block.number, LAYOUT_LOAD(block.data, SystemBlockHead, record_count),
                            "record count");
  }
  const uint8_t file_number = block.data[offsetof(SystemBlockHead, file_number)];
  BlockRecords records(block.data);
  for (int32_t i = 0; i < records.count(); ++i) {
    StoredForeignKeyRecord record;
    std::memcpy(&record, records.At(i), sizeof record);
    if (record.deleted != 0) {
      Trace("LoadForeignKeyData", kLogFoundDeletedForeignKeyData, record.foreign_key_id);
      continue;
    }
    ObjectInfo* owner = FindObjectByID(record.object_id);
    if (owner == nullptr) {
      Trace("LoadForeignKeyData", kLogForeignKeyOwnerNotFound, record.foreign_key_id, record.object_id,
            NameLength(record.name), record.name);
      continue;
    }
    const DataID data_id = MakeDataID(block.number, record.record_number, file_number);
    ForeignKeyInfo* entry = NewOwnerEntry(record, data_id);
    if (entry == nullptr) return kOutOfMemory;
    // The owner's entry is linked before the referenced table is looked up, so a key whose
    // referenced table is not found still shows on its owner.
    LinkForeignKey(owner->m_pForeignKeys, entry);
    const std::string referenced(record.referenced_table, strnlen(record.referenced_table, sizeof record.referenced_table));
    // An id of 0 marks a key whose referenced table had not been made. It is kept by table and
    // database name, and no mirrored entry is made in this pass.
    if (record.referenced_object_id == 0) {
      const DatabaseInfo* database = GetDatabase(record.referenced_database_no);
      const std::string database_name =
          database != nullptr ? std::string(database->m_sDatabaseName, strnlen(database->m_sDatabaseName, sizeof database->m_sDatabaseName))
                              : std::string();
      AddForeignKeyReference(referenced.c_str(), database_name.c_str(), owner->m_nObjectID, owner->m_nDatabaseNo,
                             data_id);
      continue;
    }
    // The id is tried first and the name second. If the record says 120 and the table now has id
    // 245, the first lookup gives null, FindObject finds the table by name, and 245 replaces 120
    // in the record, the entry and the block.
    ObjectInfo* parent = FindObjectByID(record.referenced_object_id);
    if (parent == nullptr) {
      if (GetDatabase(record.referenced_database_no) == nullptr) {
        Trace("LoadForeignKeyData", kLogForeignKeyDatabaseInvalid, record.foreign_key_id,
              record.referenced_object_id, NameLength(record.name), record.name);
        continue;
      }
      parent = FindObject(referenced.c_str(), record.referenced_database_no);
      if (parent == nullptr) {
        Trace("LoadForeignKeyData", kLogForeignKeyReferencedNotFound, record.foreign_key_id,
              record.referenced_object_id, NameLength(record.name), record.name);
        continue;
      }
      // The referenced table was made again under a new id.
      record.referenced_object_id = parent->m_nObjectID;
      // The entry was built before the new id was known, so it is set here; the mirrored entry
      // below is built from the corrected record.
      entry->m_nRefObjectID = parent->m_nObjectID;
      // `record` is a local copy, so the id must also be copied into the block, and only that
      // field's bytes are touched.
      std::memcpy(records.At(i) + offsetof(StoredForeignKeyRecord, referenced_object_id),
                  &record.referenced_object_id, sizeof record.referenced_object_id);
      *repaired = true;
    }
    ForeignKeyInfo* mirrored = NewMirroredEntry(record, data_id, *owner);
    if (mirrored == nullptr) return kOutOfMemory;
    LinkForeignKey(parent->m_pReferencedBy, mirrored);
  }
  return kOk;
}

}  // namespace trelun
