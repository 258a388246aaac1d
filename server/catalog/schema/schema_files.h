#pragma once
// What creating a table asks of the data and index files, which sit above
// the catalogue: the storage layer implements it over its file table and
// the host registers it (tests use fakes). Every call names a file by its
// slot in the file table.
#include <cstdint>

#include "core/common/result_codes.h"

namespace trelun {

struct CExecuteContext;
struct SessionTransaction;
struct IndexInfo;
struct ObjectInfo;

// What filling a new key from its table's rows needs: the statement, whose
// session reads the rows and whose list of changed blocks takes the key's
// blocks; `unique` refuses two rows with one key, `primary` also a key
// whose columns are all NULL. `newest` reads every row's newest version,
// whoever wrote it, instead of the statement's snapshot: a key rebuilt
// before recovery follows the rows as they are stored.
struct IndexBuildCall {
  CExecuteContext* exec = nullptr;
  int64_t stamp = 0;
  bool unique = false;
  bool primary = false;
  bool newest = false;
  // Set to the DataID of the row a failed build could not key, when the
  // failure came at a row (an operator can then find it).
  uint64_t* failed_row = nullptr;
};

// A data file's answer to a new table: its manager and the counters of its
// directory entry, which the table's descriptor keeps.
struct CreatedTableStorage {
  void* object_manage = nullptr;
  void* data_file = nullptr;
  uint8_t* file_entry = nullptr;
  uint64_t* row_count = nullptr;
  uint64_t* auto_increment = nullptr;
};

// Sets the data file's parts of a table's descriptor.
void AttachStorage(ObjectInfo& table, const CreatedTableStorage& storage, uint8_t file_type);
// Clears them when the descriptor is still bound to `object_manage`: a
// descriptor bound elsewhere since keeps its parts.
void DetachStorage(ObjectInfo& table, const void* object_manage);

class SchemaFileTable {
 public:
  virtual ~SchemaFileTable() = default;
  // The type of the file in `slot` (DataFileType), 0 for an empty slot.
  virtual uint8_t FileType(uint8_t slot) = 0;
  // The slot of the registered file that `name` names (the data-file
  // registry's name rule): kOk, or 103 when none does.
  [[nodiscard]] virtual int32_t FindFileByName(const char* name, uint8_t* slot) = 0;
  // Whether the file in `slot` can take a new object now: kOk; 4 for an
  // empty slot, -2 while the file is busy (resized, dropped), 16 when its
  // file object is not open.
  [[nodiscard]] virtual int32_t CheckFile(uint8_t slot) = 0;
  // A directory entry for table `object_id` of `kind` in the data file,
  // bound to `table`, the new table's finished but not yet registered
  // descriptor: kOk with *made filled, or the file's failure (29 full, 1,
  // 3, ...).
  [[nodiscard]] virtual int32_t CreateObject(uint8_t slot, int32_t object_id, uint8_t kind, int64_t auto_increment,
                                             ObjectInfo& table, CreatedTableStorage* made) = 0;
  // A B-tree key `index_id` of `part_count` parts whose value types are
  // `types` (the last one the row's DataID): kOk or the file's failure.
  [[nodiscard]] virtual int32_t CreateIndex(uint8_t slot, int32_t index_id, uint8_t part_count,
                                            const uint8_t* types) = 0;
  // A hash key of `key_size` bytes in a key-value file.
  [[nodiscard]] virtual int32_t CreateHashIndex(uint8_t slot, int32_t index_id, int32_t key_size) = 0;
  // Undo of a failed creation: the object or key made above is removed
  // again. kOk or the file's failure.
  [[nodiscard]] virtual int32_t DropObject(uint8_t slot, int32_t object_id, ObjectInfo& table) = 0;
  // `session` holds the index lock that emptying a memory index takes.
  [[nodiscard]] virtual int32_t DropIndex(uint8_t slot, int32_t index_id, SessionTransaction* session) = 0;
  // TRUNCATE: every row of the table, every key of the index, the
  // object itself kept. kOk or the file's failure; a file that cannot
  // empty an object answers kUnderDevelopment.
  [[nodiscard]] virtual int32_t TruncateObject(uint8_t, int32_t, ObjectInfo&) { return kUnderDevelopment; }
  [[nodiscard]] virtual int32_t TruncateIndex(uint8_t, int32_t, SessionTransaction*) { return kUnderDevelopment; }
  // Fills the new key `index` (registered, in no list of its table yet)
  // with the key of every row of `table`, each made as a row insert makes
  // it. kOk; kDuplicateEntry, kNullPrimaryKey, the session's kill or the
  // files' failures, with the keys placed so far left for the caller's
  // drop of the key's entry. A file that cannot build answers
  // kUnderDevelopment.
  [[nodiscard]] virtual int32_t BuildIndex(ObjectInfo&, IndexInfo&, const IndexBuildCall&) { return kUnderDevelopment; }
  // A rebuild's first half: a second entry `spare_id` beside the key
  // `index` in its file, filled from `table`'s rows as BuildIndex fills a
  // new key, while `index` stays as it is. kOk; on any failure the spare
  // entry and its blocks are gone again. A file that cannot keep a second
  // entry answers kUnderDevelopment.
  [[nodiscard]] virtual int32_t BuildSpareIndex(ObjectInfo&, IndexInfo&, int32_t, const IndexBuildCall&) {
    return kUnderDevelopment;
  }
  // The second half: key `index_id` of the file in `slot` takes over the
  // spare's tree, its own old tree is freed and the spare entry removed.
  [[nodiscard]] virtual int32_t TakeOverIndex(uint8_t, int32_t, int32_t) { return kUnderDevelopment; }
};

// The forced save of the system file that makes a DDL statement durable
// (the persistence service's save command, a bounded wait): kOk once the
// file is saved, else the failure, which becomes the statement's.
class SystemFileSave {
 public:
  virtual ~SystemFileSave() = default;
  [[nodiscard]] virtual int32_t SaveSystemFile() = 0;
};

}  // namespace trelun
