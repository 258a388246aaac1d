#pragma once
// The dictionary: 256 database slots, the list of database names and
// aliases, the id maps, and the queues where dropped descriptors wait until
// no reader can hold them.
//
// Lookups (Find*) take no lock and allocate nothing; they return plain
// pointers that stay valid while the statement runs, because what is
// removed is only queued. Changes come from the start-up load or from
// schema management, one at a time; each map change takes that map's own
// lock. A registration either registers fully or changes nothing.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/lists/ring_queue.h"
#include "core/locks/lock_pair.h"
#include "core/log/message_code.h"
#include "core/maps/locked_chain_map.h"
#include "core/messages/log_entries.h"
#include "core/sync/epoch_reclaimer.h"
#include "formats/system_file_image.h"
#include "server/catalog/dictionary/catalog_file_hooks.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/dictionary/dictionary_hooks.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/routine_record.h"
#include "server/catalog/dictionary/temporary_tables.h"

namespace trelun {

struct DatabaseRecord;
class UpgradeTransaction;
struct TableLoadContext;

// The queues of dropped descriptors, one per kind.
enum class DeferQueue : int32_t {
  kObjects,
  kIndexes,
  kTriggers,
  kSequences,
  kForeignKeys,
  kDatabases,
  kStatistics,
  kRoutines,
  kEvents,
  kObjectManages,
  kCount,
};

// The time (100-ns ticks of a monotonic clock) that a push stamps; tests
// inject one.
using DictionaryClock = uint64_t (*)();

// How the start-up check collects an entry it is going to drop: false when
// the queue cannot take it (no memory to grow). Tests inject one that fails.
using InvalidCollector = bool (*)(CPointerQueue& queue, void* entry);

// A database's new name as schema management hands it over: 64 name bytes
// and the 32-bit value that follows them.
struct DatabaseNameBuffer {
  char name[kDatabaseNameSize];
  uint32_t tail;
};

class CDictionaryManage {
 public:
  // Buckets each map of a new database starts with (it grows by itself).
  static constexpr uint32_t kDatabaseMapBuckets = 1024;
  static constexpr uint32_t kReferenceMapBuckets = 256;

  CDictionaryManage();
  ~CDictionaryManage();
  CDictionaryManage(const CDictionaryManage&) = delete;
  CDictionaryManage& operator=(const CDictionaryManage&) = delete;

  // Hooks of the layers above; null removes one.
  void SetCurrentSessionHook(const CurrentSessionHook* hook) { session_hook_.store(hook, std::memory_order_release); }
  void SetIndexFileTable(IndexFileTable* files) { index_files_ = files; }
  void SetClock(DictionaryClock clock) { clock_ = clock; }
  void SetInvalidCollector(InvalidCollector collect) { collect_invalid_ = collect; }
  // The sessions' temporary tables, which the lookups by name see first.
  CTemporaryTables& temporary_tables() const { return temporary_tables_; }

  // Empties the five id maps and gives them their starting sizes (the
  // start-up load's record counts; they grow beyond them); until then every
  // insert fails and every id lookup gives null.
  [[nodiscard]] int32_t InitIdMaps(uint32_t objects, uint32_t indexes, uint32_t routines, uint32_t events,
                                   uint32_t triggers);

  // Registration. kOk; kNullArgument (4) when the database slot is empty;
  // kOutOfMemory when a map cannot take the entry (nothing registered).
  [[nodiscard]] int32_t RegisterObject(ObjectInfo* object);
  // Index ids below 100 belong to database 5 and need no file. Otherwise the
  // data-file table takes the index first: its failures (4, 16,
  // kIndexFileChanging) leave the index in the id map without a name, as
  // the load expects; kOutOfMemory leaves nothing registered.
  [[nodiscard]] int32_t RegisterIndex(IndexInfo* index);
  [[nodiscard]] int32_t RegisterRoutine(RoutineRecord* routine);
  // Removal from the id map and the name map; the caller queues the
  // descriptor. Always kOk.
  int32_t UnregisterObject(ObjectInfo* object);
  int32_t UnregisterIndex(IndexInfo* index);
  int32_t UnregisterRoutine(RoutineRecord* routine);
  // Removes an index from the dictionary: out of both maps and its table's
  // index list, the descriptor queued for release. kOk, or kIndexIdInvalid
  // when no index has the id.
  int32_t DropIndex(int32_t index_id);
  // Removes a table from the dictionary (its data is gone already): it and
  // its companion out of the maps, their indexes with them, every
  // descriptor queued for release. kOk, or kNullArgument when no object
  // has the id.
  int32_t DropObject(int32_t object_id);

  // Renames. kOk; 4 when a database slot is empty; kBadArgument when the
  // name does not fit the descriptor's name field; kOutOfMemory when the
  // new entry cannot be made (the old one is then restored).
  [[nodiscard]] int32_t RenameObjectEntry(ObjectInfo* object, const char* new_name, uint8_t new_database_no);
  [[nodiscard]] int32_t RenameIndexEntry(IndexInfo* index, const char* new_name);
  [[nodiscard]] int32_t RenameSequenceEntry(SequenceInfo* sequence, const char* new_name);
  // Enters a sequence in its database's map under its name, any case;
  // kOutOfMemory leaves the map as it was.
  [[nodiscard]] int32_t RegisterSequence(DatabaseInfo& database, SequenceInfo* sequence);
  // Takes a sequence out of its database's map (DROP SEQUENCE); the caller
  // then defers its free.
  void UnregisterSequence(SequenceInfo* sequence);

  // Lookups. A null or empty database name stands for the calling thread's
  // session's current database.
  DatabaseInfo* FindDatabase(const char* name) const;
  DatabaseInfo* GetDatabase(uint8_t database_no) const {
    return databases_[database_no].load(std::memory_order_acquire);
  }
  // In database n; names beginning with V$ or equal to DUAL in their first
  // four letters fall back to database 5. In a session that has a
  // temporary table of the name in the database, that table; another
  // session's temporary table is never found by its hidden name.
  ObjectInfo* FindObject(const char* name, uint8_t database_no) const;
  // In the named database, or the session's current one when the name is
  // null or empty; then the same fallback.
  ObjectInfo* FindSessionObject(uint8_t current_database_no, const char* name, const char* database_name) const;
  // The same past the session's temporary tables: what a permanent table
  // of the name would meet.
  ObjectInfo* FindPermanentObject(uint8_t current_database_no, const char* name, const char* database_name) const;
  RoutineRecord* FindProcedure(uint8_t current_database_no, const char* name, const char* database_name) const;
  RoutineRecord* FindFunction(uint8_t current_database_no, const char* name, const char* database_name) const;
  TriggerRecord* FindTrigger(uint8_t current_database_no, const char* name, const char* database_name) const;
  EventRecord* FindEvent(uint8_t current_database_no, const char* name, const char* database_name) const;
  ObjectInfo* FindObjectByID(int32_t id) const { return static_cast<ObjectInfo*>(object_ids_.Find(id)); }
  IndexInfo* FindIndexByID(int32_t id) const { return static_cast<IndexInfo*>(index_ids_.Find(id)); }
  RoutineRecord* FindRoutineByID(int32_t id) const { return static_cast<RoutineRecord*>(routine_ids_.Find(id)); }
  // The highest object or index id held (0 without any).
  int32_t HighestObjectOrIndexId() const;

  // Databases. AddDatabase: kOk or kOutOfMemory (nothing added);
  // kBadArgument when the number's slot is taken or the name does not end
  // within its field.
  [[nodiscard]] int32_t AddDatabase(const DatabaseRecord& record, uint64_t data_id);
  // A second name for a database (the load's "MYSQL"). kOk, kOutOfMemory,
  // kDatabaseAlreadyExists when the name is taken.
  [[nodiscard]] int32_t AddDatabaseAlias(const char* alias, DatabaseInfo* database);
  // kOk, or kBadArgument (25) when `database` is not the one in its slot.
  // The descriptor goes to its queue; its names are freed once no lookup
  // can be reading them.
  [[nodiscard]] int32_t RemoveDatabase(DatabaseInfo* database);
  // kOk; kBadArgument (25) for databases 0 to 5; kDatabaseAlreadyExists
  // (150) when a database or alias has the name; kOutOfMemory.
  [[nodiscard]] int32_t RenameDatabaseEntry(DatabaseInfo* database, const DatabaseNameBuffer& new_name);

  // Pending foreign-key references under a referenced table's name.
  void AddForeignKeyReference(const char* table_name, const char* database_name, int32_t object_id,
                              uint8_t database_no, uint64_t data_id);
  void RemoveForeignKeyReferences(const char* table_name, uint8_t database_no);
  const ForeignKeyReference* FindForeignKeyReferences(const char* table_name, uint8_t database_no) const;

  // The deferred-free queues: each push stamps the last-defer time first.
  void DeferFreeObject(ObjectInfo* object) { Defer(DeferQueue::kObjects, object); }
  void DeferFreeIndex(IndexInfo* index) { Defer(DeferQueue::kIndexes, index); }
  void DeferFreeForeignKey(void* key) { Defer(DeferQueue::kForeignKeys, key); }
  void DeferFreeSequence(SequenceInfo* sequence) { Defer(DeferQueue::kSequences, sequence); }
  void DeferFreeTrigger(TriggerRecord* trigger) { Defer(DeferQueue::kTriggers, trigger); }
  void DeferFreeRoutine(RoutineRecord* routine) { Defer(DeferQueue::kRoutines, routine); }
  void DeferFreeEvent(EventRecord* event) { Defer(DeferQueue::kEvents, event); }
  void DeferFreeStatistics(void* statistics) { Defer(DeferQueue::kStatistics, statistics); }
  void DeferFreeDatabase(DatabaseInfo* database) { Defer(DeferQueue::kDatabases, database); }
  void DeferFreeObjectManage(void* handler) { Defer(DeferQueue::kObjectManages, handler); }
  // The oldest pointer of a queue, taken off it; null when it is empty.
  void* TakeDeferred(DeferQueue queue);
  int32_t DeferredCount(DeferQueue queue) const;
  uint64_t LastDeferTime() const { return last_defer_time_.load(std::memory_order_acquire); }
  // Moves on once each registration, removal, rename or retirement of a
  // descriptor has happened: what was read of the dictionary under one
  // value (a kept parse of a statement) still holds while it stays.
  uint64_t DefinitionsStamp() const { return definitions_stamp_.load(std::memory_order_acquire); }

  // A removed database's descriptor with its maps and reference lists.
  static void FreeDatabaseInfo(DatabaseInfo* database);

  // Release (dictionary_release.cpp). Each queue's items are handed to its
  // release function once the dictionary has been quiet long enough and
  // no reader can hold them (the epoch reclaimer); a queue without one
  // keeps its items.
  static constexpr uint64_t kTicksPerSecond = 10000000;
  static constexpr uint64_t kShortQuiet = 60 * kTicksPerSecond;
  static constexpr uint64_t kLongQuiet = 180 * kTicksPerSecond;
  void SetDeferredRelease(DeferQueue queue, RetireFunction release);
  // Unless forced, releases nothing before kShortQuiet has passed since
  // the last push onto any queue, and the queues of databases,
  // statistics, routines and storage handlers nothing before kLongQuiet;
  // a push while it runs ends it. One purge runs at a time.
  void PurgeDeferredFree(bool forced);
  // Empties the dictionary and every queue. No statement may be running.
  void ClearDictionary();
  // Cuts every table and index of data file `file_no` loose from it (the
  // storage handlers go to their queue); they stay registered.
  void DetachFileObjects(uint8_t file_no);
  // The start-up check, after the records are loaded and the files
  // opened: a table (id 100 or more, not a view) or index that its file
  // does not hold is logged, taken out of the maps (an index also out of
  // its table's list) and queued; its record stays. Short of memory to
  // collect them all, it logs that and drops them in more walks: none is
  // left behind. An index whose file is open but lacks it, of a table its
  // own file holds, stays (logged, bound to no file): a DROP TABLE cut
  // short can take a key out of its file before the table goes from its
  // own file and the system file, and the table that stays keeps every
  // key; the start makes its entry again and fills it from the rows.
  void CheckValid(CatalogFileTable& files);
  // Log codes of the start-up check.
  static constexpr MessageCode kIndexInvalidAtLoad = kLogSystemLoadFoundIndexInvalid.code;
  static constexpr MessageCode kTableInvalidAtLoad = kLogSystemLoadFoundTableInvalid.code;
  static constexpr MessageCode kInvalidNotCollected = kLogSystemLoadCheckCouldNotCollect.code;
  static constexpr MessageCode kIndexKeptAtLoad = kLogSystemLoadFoundIndexMissingFile.code;
  // Drops from the object's index list every index the dictionary no
  // longer holds under its id, and queues it. Takes m_lock.
  void RemoveInvalidIndex(ObjectInfo& object);

  // The start-up load (server/catalog/load/). The dictionary must be empty.
  // kOk, kOutOfMemory, or the first failure of a loader, whose record the
  // log names. Every block loaded goes into `block_map` (may be null) under
  // its number. `upgrade` starts the transaction that stamps the upgrade
  // of stored expressions in files of an older format (null: no upgrade).
  [[nodiscard]] int32_t LoadDictionary(const SystemFileImage& image, CMapSimple* block_map,
                                       UpgradeTransaction* upgrade);
  [[nodiscard]] int32_t LoadDictionaryBlocks(const SystemFileImage& image, CMapSimple* block_map,
                                             UpgradeTransaction* upgrade);
  // One block of each kind. The database loader widens a block of the
  // older record size in place.
  [[nodiscard]] int32_t LoadDatabase(const SystemFileImage& image, const SystemBlockRef& block);
  // `default_max_trans`: system parameter 34.
  [[nodiscard]] int32_t LoadObjectData(const SystemBlockRef& block, uint16_t default_max_trans);
  [[nodiscard]] int32_t LoadTableData(const SystemBlockRef& block, const TableLoadContext& context);
  [[nodiscard]] int32_t LoadIndexData(const SystemBlockRef& block);
  // CHECK constraints onto their tables' m_pChecks lists.
  [[nodiscard]] int32_t LoadCheckData(const SystemBlockRef& block);
  // Column statistics onto their tables' m_pStatistics: a slot whose
  // table is gone loses its piece offset in place; a damaged slot is
  // passed over with a log line. 20 / 15 for a block of another kind or
  // record size (nothing loaded), kOutOfMemory.
  [[nodiscard]] int32_t LoadStatisticsData(const SystemBlockRef& block);
  // The view records of one block: 15 for a block of another record size
  // (nothing of it loaded, the block untouched), 15 for a record whose
  // parts lie outside its data, kOutOfMemory.
  [[nodiscard]] int32_t LoadViewData(const SystemBlockRef& block);
  [[nodiscard]] int32_t LoadSequenceData(const SystemBlockRef& block);
  // Orders an object's index list: plain indexes, unique ones, then the
  // primary key; within a class by index type. Allocates nothing.
  static int32_t SortObjectIndexes(ObjectInfo& object);
  // Marks exactly the columns of the object's PRIMARY index as primary-key
  // columns, in its column descriptors and its table schema's; the stored
  // column entries keep what CREATE TABLE wrote. Allocates nothing.
  static void MarkPrimaryKeyColumns(ObjectInfo& object);
  // The first node of the name list (databases and aliases); a walk holds
  // an EpochGuard.
  const DatabaseNameNode* FirstDatabaseName() const { return names_.load(std::memory_order_acquire); }
  // The name list rebuilt in database-number order; `alias`, when not
  // null, follows database 0's name. kOk or kOutOfMemory (list unchanged).
  [[nodiscard]] int32_t RebuildDatabaseNames(const char* alias);
  // A loaded object by id, and by name when its database exists (under
  // RegisterObject's case rule); a loaded index by id and by name. kOk or
  // kOutOfMemory (nothing registered).
  [[nodiscard]] int32_t RegisterLoadedObject(ObjectInfo* object);
  [[nodiscard]] int32_t RegisterLoadedIndex(IndexInfo* index);

 private:
  [[nodiscard]] int32_t SizeDatabaseMaps(const SystemFileImage& image);
  [[nodiscard]] int32_t LoadTableBlocks(const SystemFileImage& image, CMapSimple* block_map,
                                        UpgradeTransaction* upgrade, uint16_t default_max_trans);
  [[nodiscard]] int32_t AddBuiltinDatabase(uint8_t number, const char* name);

  void Defer(DeferQueue queue, void* pointer);
  DatabaseInfo* ChooseDatabase(uint8_t current_database_no, const char* database_name) const;
  ObjectInfo* FindInSystemDatabase(const char* name) const;
  ObjectInfo* FindInDatabase(const DatabaseInfo& database, const char* name) const;
  bool NameTaken(const char* upper_name) const;
  void AppendNameNode(DatabaseNameNode* node);
  void InstallDefaultReleases();
  void PurgeQueues(bool forced);
  void ReleaseDatabase(DatabaseInfo* database);
  void RetireObjectTree(ObjectInfo* object);
  void DropInvalidIndex(IndexInfo* index);
  // Out of both maps and the owner's index list; the descriptor queued.
  void ForgetIndex(IndexInfo* index);
  void DropInvalidTable(ObjectInfo* object);
  // Whether `index`, which its file does not hold, stays for the start to
  // make again: its file is open and its table's own file holds the table.
  bool KeptToRestore(CatalogFileTable& files, const IndexInfo& index) const;
  // Out of both maps with its indexes; the descriptors queued.
  void ForgetObject(ObjectInfo* object);
  template <typename Invalid, typename Drop>
  void DropInvalidEntries(const CMapSimpleGrowing& ids, const char* kind, Invalid invalid, Drop drop);

  std::atomic<DatabaseInfo*> databases_[kDatabaseSlots];
  std::atomic<DatabaseNameNode*> names_{nullptr};
  CMapSimpleGrowing object_ids_;
  CMapSimpleGrowing index_ids_;
  CMapSimpleGrowing routine_ids_;
  CMapSimpleGrowing event_ids_;
  CMapSimpleGrowing trigger_ids_;
  CPointerQueue queues_[static_cast<int>(DeferQueue::kCount)];
  mutable LockPair queue_lock_;
  LockPair name_lock_;  // writers of the name list
  std::atomic<uint64_t> last_defer_time_{0};
  std::atomic<uint64_t> definitions_stamp_{0};
  // Moves the stamp on when the change it is made for has happened.
  class DefinitionChange {
   public:
    explicit DefinitionChange(std::atomic<uint64_t>& stamp) : stamp_(stamp) {}
    ~DefinitionChange() { stamp_.fetch_add(1, std::memory_order_acq_rel); }
    DefinitionChange(const DefinitionChange&) = delete;
    DefinitionChange& operator=(const DefinitionChange&) = delete;

   private:
    std::atomic<uint64_t>& stamp_;
  };
  DictionaryClock clock_;
  InvalidCollector collect_invalid_;
  std::atomic<const CurrentSessionHook*> session_hook_{nullptr};
  IndexFileTable* index_files_ = nullptr;
  RetireFunction releases_[static_cast<int>(DeferQueue::kCount)] = {};
  std::mutex purge_lock_;  // one purge or clear at a time
  mutable CTemporaryTables temporary_tables_;
};

}  // namespace trelun
