/*
 * Resolves ids and names to the descriptors of tables, indexes, routines and other catalogue
 * entries. Registering an object, index or routine enters it under its id and then under its name
 * in its database's map; a rename adds the new name before it drops the old one; unregistering
 * takes entries out and frees nothing. Object lookups choose a database, let a temporary table
 * stand in for a permanent one and fall back to the system database. Descriptors no longer wanted
 * pass through Defer into queues, from which TakeDeferred hands them out for release.
 */
#include "server/catalog/dictionary/dictionary_manage.h"

#include <algorithm>
#include <cstring>

#include "core/common/internal_codes.h"
#include "core/common/result_codes.h"
#include "core/maps/map_results.h"
#include "core/text/ascii_fold.h"
#include "core/text/text_compare.h"
#include "platform/clock.h"

namespace trelun {
namespace {

// kKeyPresent is a success as well: the key was there and its value has been replaced.
bool Inserted(int32_t result) { return result == map_result::kOk || result == map_result::kKeyPresent; }

// Kinds entered upper-cased (found in any case) besides every built-in one.
bool KeepsNameCase(const ObjectInfo& object) {
  // The answer depends on the id and the kind, and the same answer has to be given when the name
  // is entered, moved and removed. Neither field may change while the object is registered, or its
  // entry would be looked for under the wrong case rule.
  if (object.m_nObjectID < kFirstUserObjectId) return false;
  const auto kind = static_cast<ObjectKind>(object.m_nObjectType);
  return kind != ObjectKind::GraphNode && kind != ObjectKind::View && kind != ObjectKind::Table2;
}

// A name field copied out with its terminator (a full field has none).
template <size_t N>
struct NameText {
  char text[N + 1];
  explicit NameText(const char (&field)[N]) {
    std::memcpy(text, field, N);
    text[N] = '\0';
  }
};

// An id map insert that can be undone: the entry it replaced, if any.
class IdEntry {
 public:
  // The old entry is read here, so an IdEntry has to be built before the insert it may undo. If id
  // 7 stood for A, Put(B) and Undo bring A back; if 7 was free, Undo removes it again.
  IdEntry(CMapSimpleGrowing& map, int32_t id) : map_(map), id_(id), previous_(map.Find(id)) {}
  bool Put(void* value) { return Inserted(map_.Insert(id_, value)); }
  void Undo() {
    if (previous_ != nullptr) {
      (void)map_.Insert(id_, previous_);  // cannot fail: Put holds the key, and a replacement allocates nothing
    } else {
      map_.Remove(id_);
    }
  }

 private:
  CMapSimpleGrowing& map_;
  int32_t id_;
  void* previous_;
};

// Puts `value` under `name` in `map` (an entry of the same key is
// replaced). A map that cannot take it is left as it was: kOutOfMemory.
int32_t PutName(CMapString& map, const char* name, void* value, bool keep_case) {
  return Inserted(map.Insert(name, value, keep_case ? 1 : 0)) ? kOk : kOutOfMemory;
}

// Moves `value` from its entry under `old_name` in `from` to `new_name` in
// `to`. The new entry comes first, so a reader finds the value under one
// name or the other throughout, and a failure leaves the old entry alone.
// The old key is removed only while it still stands for `value`.
int32_t MoveName(CMapString& from, const char* old_name, CMapString& to, const char* new_name, void* value,
                 bool keep_case) {
  // In a map that ignores case, "Orders" and "ORDERS" are one key. Going on would replace the
  // entry with itself, and the removal of the old name would then delete the only entry left.
  // Nothing needs to move in the map; the caller still writes the new spelling into the
  // descriptor.
  const bool same_key =
      &from == &to && (keep_case ? std::strcmp(old_name, new_name) == 0 : StrCompareNoCase(old_name, new_name) == 0);
  if (same_key) return kOk;
  // `new_name` should be free in `to`: an entry already there is replaced without an error.
  if (PutName(to, new_name, value, keep_case) != kOk) return kOutOfMemory;
  from.RemoveKey(old_name, keep_case ? 1 : 0, value);
  return kOk;
}

// Writes a name that fits into its zero-padded field.
template <size_t N>
void CopyName(char (&field)[N], const char* name) {
  // Zeroing first pads the field. A name of exactly N bytes fills it and leaves no terminator,
  // which is why readers go through NameText.
  std::memset(field, 0, N);
  std::memcpy(field, name, strnlen(name, N));
}

}  // namespace

namespace {
// The quiet time of the queues is measured on a clock that a wall-clock
// change cannot move.
uint64_t MonotonicTicks() { return platform::MonotonicNs() / 100; }
bool PushOntoQueue(CPointerQueue& queue, void* entry) { return queue.Push(entry); }
}  // namespace

CDictionaryManage::CDictionaryManage() : clock_(&MonotonicTicks), collect_invalid_(&PushOntoQueue) {
  // A null slot marks a free number: AddDatabase accepts only such a slot.
  for (auto& slot : databases_) slot.store(nullptr, std::memory_order_relaxed);
  InstallDefaultReleases();
}

// The name nodes are deleted at once instead of being retired, so no lookup may still be running
// on another thread.
CDictionaryManage::~CDictionaryManage() {
  DatabaseNameNode* node = names_.exchange(nullptr, std::memory_order_acq_rel);
  while (node != nullptr) {
    DatabaseNameNode* next = node->m_pNext.load(std::memory_order_relaxed);
    delete node;
    node = next;
  }
  for (auto& slot : databases_) FreeDatabaseInfo(slot.exchange(nullptr, std::memory_order_acq_rel));
}

int32_t CDictionaryManage::InitIdMaps(uint32_t objects, uint32_t indexes, uint32_t routines, uint32_t events,
                                      uint32_t triggers) {
  // A reload starts from empty maps of the sizes it counted.
  for (CMapSimpleGrowing* map : {&object_ids_, &index_ids_, &routine_ids_, &event_ids_, &trigger_ids_}) {
    map->RemoveAll();
  }
  // The first failure stops the chain and leaves the later maps without their new size, so after
  // kOutOfMemory the set is not ready for use.
  const bool ok = object_ids_.Init(objects) == kOk && index_ids_.Init(indexes) == kOk &&
                  routine_ids_.Init(routines) == kOk && event_ids_.Init(events) == kOk &&
                  trigger_ids_.Init(triggers) == kOk;
  return ok ? kOk : kOutOfMemory;
}

// Takes the maximum over both maps: objects 1001 and 1004 with index 1007 give 1007. Routine,
// event and trigger ids are left out, and 0 is the answer when both maps are empty.
int32_t CDictionaryManage::HighestObjectOrIndexId() const {
  int32_t highest = 0;
  for (const CMapSimpleGrowing* map : {&object_ids_, &index_ids_}) {
    map->VisitEntries([&highest](int32_t id, void*) { highest = std::max(highest, id); });
  }
  return highest;
}

int32_t CDictionaryManage::RegisterObject(ObjectInfo* object) {
  const DefinitionChange change(definitions_stamp_);
  DatabaseInfo* database = GetDatabase(object->m_nDatabaseNo);
  // Checked before either map is touched, so this failure leaves nothing to undo.
  if (database == nullptr) return kNullArgument;
  IdEntry id(object_ids_, object->m_nObjectID);
  if (!id.Put(object)) return kOutOfMemory;
  const NameText name(object->m_sObjectName);
  if (PutName(database->m_mapObjects, name.text, object, KeepsNameCase(*object)) != kOk) {
    // Puts back whatever the id stood for before, so an object is not left reachable by id alone.
    id.Undo();
    return kOutOfMemory;
  }
  return kOk;
}

int32_t CDictionaryManage::RegisterIndex(IndexInfo* index) {
  const DefinitionChange change(definitions_stamp_);
  IdEntry id(index_ids_, index->m_nIndexID);
  if (!id.Put(index)) return kOutOfMemory;
  // Built-in indexes all belong to database 5 and are not attached to a file. Any other index
  // needs the file table registered first.
  if (index->m_nIndexID < kFirstUserObjectId) {
    index->m_nDatabaseNo = kSystemDatabase;
  } else {
    if (index_files_ == nullptr) return kNullArgument;
    const int32_t attached = index_files_->AttachIndex(index->m_nFileNo, index);
    if (attached != kOk) return attached;
  }
  // Looked up only now because the branch above may have just set m_nDatabaseNo.
  DatabaseInfo* database = GetDatabase(index->m_nDatabaseNo);
  if (database == nullptr) return kNullArgument;
  const NameText name(index->m_sIndexName);
  if (PutName(database->m_mapIndexes, name.text, index, false) != kOk) {
    id.Undo();
    return kOutOfMemory;
  }
  return kOk;
}

int32_t CDictionaryManage::RegisterRoutine(RoutineRecord* routine) {
  const DefinitionChange change(definitions_stamp_);
  DatabaseInfo* database = GetDatabase(routine->m_nDatabaseNo);
  if (database == nullptr) return kNullArgument;
  // Procedures and functions have separate name maps, so one of each may share a name, but they
  // share one id map. Any other kind is refused before an entry is made.
  CMapString* map = routine->m_nRoutineKind == kRoutineProcedure  ? &database->m_mapProcedures
                    : routine->m_nRoutineKind == kRoutineFunction ? &database->m_mapFunctions
                                                                  : nullptr;
  if (map == nullptr) return kBadArgument;
  IdEntry id(routine_ids_, routine->m_nRoutineID);
  if (!id.Put(routine)) return kOutOfMemory;
  const NameText name(routine->m_sRoutineName);
  if (PutName(*map, name.text, routine, false) != kOk) {
    id.Undo();
    return kOutOfMemory;
  }
  return kOk;
}

// Only takes the object out of the maps; the memory stays, since a reader that found it earlier
// may still be using it. The id, database, name and kind are read from the descriptor to find the
// entries, so they must still be as they were at registration.
int32_t CDictionaryManage::UnregisterObject(ObjectInfo* object) {
  const DefinitionChange change(definitions_stamp_);
  object_ids_.Remove(object->m_nObjectID);
  if (DatabaseInfo* database = GetDatabase(object->m_nDatabaseNo)) {
    // Only its own entry: a later object registered under the same name
    // keeps its entry.
    database->m_mapObjects.RemoveKey(NameText(object->m_sObjectName).text, KeepsNameCase(*object) ? 1 : 0, object);
  }
  return kOk;
}

int32_t CDictionaryManage::UnregisterIndex(IndexInfo* index) {
  const DefinitionChange change(definitions_stamp_);
  index_ids_.Remove(index->m_nIndexID);
  if (DatabaseInfo* database = GetDatabase(index->m_nDatabaseNo)) {
    database->m_mapIndexes.RemoveKey(NameText(index->m_sIndexName).text, 0, index);
  }
  return kOk;
}

int32_t CDictionaryManage::UnregisterRoutine(RoutineRecord* routine) {
  const DefinitionChange change(definitions_stamp_);
  routine_ids_.Remove(routine->m_nRoutineID);
  if (DatabaseInfo* database = GetDatabase(routine->m_nDatabaseNo)) {
    const NameText name(routine->m_sRoutineName);
    // The kind picks the same map that RegisterRoutine used.
    if (routine->m_nRoutineKind == kRoutineProcedure) database->m_mapProcedures.RemoveKey(name.text, 0, routine);
    if (routine->m_nRoutineKind == kRoutineFunction) database->m_mapFunctions.RemoveKey(name.text, 0, routine);
  }
  return kOk;
}

int32_t CDictionaryManage::RenameObjectEntry(ObjectInfo* object, const char* new_name, uint8_t new_database_no) {
  const DefinitionChange change(definitions_stamp_);
  DatabaseInfo* from = GetDatabase(object->m_nDatabaseNo);
  DatabaseInfo* to = GetDatabase(new_database_no);
  if (from == nullptr || to == nullptr) return kNullArgument;
  if (!NameFits(new_name, kObjectNameSize) || new_name[0] == '\0') return kBadArgument;
  const NameText old_name(object->m_sObjectName);
  // Also moves an object between databases: with the name unchanged but another database number
  // the two maps differ, so the entry really moves. The id entry points to the same descriptor and
  // needs no change.
  const int32_t moved =
      MoveName(from->m_mapObjects, old_name.text, to->m_mapObjects, new_name, object, KeepsNameCase(*object));
  if (moved != kOk) return moved;
  // The fields change only after the map has taken the new name. On kOutOfMemory they still
  // describe the entry in place, so a later unregister finds it.
  CopyName(object->m_sObjectName, new_name);
  object->m_nDatabaseNo = new_database_no;
  return kOk;
}

int32_t CDictionaryManage::RenameIndexEntry(IndexInfo* index, const char* new_name) {
  const DefinitionChange change(definitions_stamp_);
  DatabaseInfo* database = GetDatabase(index->m_nDatabaseNo);
  if (database == nullptr) return kNullArgument;
  if (!NameFits(new_name, kIndexNameLength) || new_name[0] == '\0') return kBadArgument;
  const NameText old_name(index->m_sIndexName);
  // Index names ignore case, so a change of case alone leaves the map as it is and only rewrites
  // the field below.
  const int32_t moved = MoveName(database->m_mapIndexes, old_name.text, database->m_mapIndexes, new_name, index, false);
  if (moved != kOk) return moved;
  CopyName(index->m_sIndexName, new_name);
  return kOk;
}

// Sequences are entered by name only; there is no id to undo. UnregisterSequence and
// RenameSequenceEntry find the map through m_nDatabaseNo, so that field has to match `database`.
int32_t CDictionaryManage::RegisterSequence(DatabaseInfo& database, SequenceInfo* sequence) {
  const DefinitionChange change(definitions_stamp_);
  const NameText name(sequence->m_sSequenceName);
  return PutName(database.m_mapSequences, name.text, sequence, false);
}

void CDictionaryManage::UnregisterSequence(SequenceInfo* sequence) {
  const DefinitionChange change(definitions_stamp_);
  if (DatabaseInfo* database = GetDatabase(sequence->m_nDatabaseNo)) {
    const NameText name(sequence->m_sSequenceName);
    database->m_mapSequences.RemoveKey(name.text, 0, sequence);
  }
}

int32_t CDictionaryManage::RenameSequenceEntry(SequenceInfo* sequence, const char* new_name) {
  const DefinitionChange change(definitions_stamp_);
  DatabaseInfo* database = GetDatabase(sequence->m_nDatabaseNo);
  if (database == nullptr) return kNullArgument;
  if (!NameFits(new_name, kSequenceNameSize) || new_name[0] == '\0') return kBadArgument;
  const NameText old_name(sequence->m_sSequenceName);
  const int32_t moved =
      MoveName(database->m_mapSequences, old_name.text, database->m_mapSequences, new_name, sequence, false);
  if (moved != kOk) return moved;
  CopyName(sequence->m_sSequenceName, new_name);
  return kOk;
}

ObjectInfo* CDictionaryManage::FindInSystemDatabase(const char* name) const {
  char head[4] = {};
  // Folds at most four characters and stops at the terminator, so short names are not read past
  // their end: "v$session" gives "V$SE", "dual" gives "DUAL", and "v" leaves zeros that match
  // neither test. Other names are turned away without a search of the system database. "DUALITY"
  // passes the test too, and then the map decides.
  for (int i = 0; i < 4 && name[i] != '\0'; ++i) head[i] = AsciiUpper(name[i]);
  const bool view = head[0] == 'V' && head[1] == '$';
  const bool dual = std::memcmp(head, "DUAL", 4) == 0;
  if (!view && !dual) return nullptr;
  DatabaseInfo* system = GetDatabase(kSystemDatabase);
  return system == nullptr ? nullptr : static_cast<ObjectInfo*>(system->m_mapObjects.Find(name));
}

ObjectInfo* CDictionaryManage::FindInDatabase(const DatabaseInfo& database, const char* name) const {
  char hidden[kObjectNameSize + 1];
  // Resolve tells how the name is to be read in this database and, for a temporary table, leaves
  // the name it is stored under in `hidden`. kHidden ends the search here even if a permanent
  // table has that name, though the callers still try the system database.
  switch (temporary_tables_.Resolve(database.m_nDatabaseNo, name, hidden)) {
    case TemporaryLookup::kHidden: return nullptr;
    case TemporaryLookup::kTemporary:
      // A temporary table dropped meanwhile leaves the permanent one seen.
      if (auto* object = static_cast<ObjectInfo*>(database.m_mapObjects.Find(hidden))) return object;
      break;
    case TemporaryLookup::kAsWritten: break;
  }
  return static_cast<ObjectInfo*>(database.m_mapObjects.Find(name));
}

// The database given is searched first, so an object of its own called DUAL comes before the
// built-in one. A number with no database behind it still reaches the system names.
ObjectInfo* CDictionaryManage::FindObject(const char* name, uint8_t database_no) const {
  if (name == nullptr || !NameFits(name, kObjectNameSize)) return nullptr;
  if (DatabaseInfo* database = GetDatabase(database_no)) {
    if (ObjectInfo* object = FindInDatabase(*database, name)) return object;
  }
  return FindInSystemDatabase(name);
}

// A database name that is given wins over the number. If it is unknown the answer is null, with no
// return to the current database, so a misspelt qualifier does not find a table of the same name
// elsewhere.
DatabaseInfo* CDictionaryManage::ChooseDatabase(uint8_t current_database_no, const char* database_name) const {
  if (database_name != nullptr && database_name[0] != '\0') return FindDatabase(database_name);
  return GetDatabase(current_database_no);
}

ObjectInfo* CDictionaryManage::FindSessionObject(uint8_t current_database_no, const char* name,
                                                 const char* database_name) const {
  if (name == nullptr || !NameFits(name, kObjectNameSize)) return nullptr;
  if (DatabaseInfo* database = ChooseDatabase(current_database_no, database_name)) {
    if (ObjectInfo* object = FindInDatabase(*database, name)) return object;
  }
  return FindInSystemDatabase(name);
}

// Goes to the map directly instead of through FindInDatabase, so it finds the permanent table even
// while a temporary one of the same name stands in front of it.
ObjectInfo* CDictionaryManage::FindPermanentObject(uint8_t current_database_no, const char* name,
                                                   const char* database_name) const {
  if (name == nullptr || !NameFits(name, kObjectNameSize)) return nullptr;
  if (DatabaseInfo* database = ChooseDatabase(current_database_no, database_name)) {
    if (auto* object = static_cast<ObjectInfo*>(database->m_mapObjects.Find(name))) return object;
  }
  return FindInSystemDatabase(name);
}

// Unlike objects, routines, triggers and events are looked for in the chosen database alone, with
// no second try in the system database.
RoutineRecord* CDictionaryManage::FindProcedure(uint8_t current_database_no, const char* name,
                                                const char* database_name) const {
  DatabaseInfo* database = ChooseDatabase(current_database_no, database_name);
  return database == nullptr ? nullptr : static_cast<RoutineRecord*>(database->m_mapProcedures.Find(name));
}

RoutineRecord* CDictionaryManage::FindFunction(uint8_t current_database_no, const char* name,
                                               const char* database_name) const {
  DatabaseInfo* database = ChooseDatabase(current_database_no, database_name);
  return database == nullptr ? nullptr : static_cast<RoutineRecord*>(database->m_mapFunctions.Find(name));
}

TriggerRecord* CDictionaryManage::FindTrigger(uint8_t current_database_no, const char* name,
                                              const char* database_name) const {
  DatabaseInfo* database = ChooseDatabase(current_database_no, database_name);
  return database == nullptr ? nullptr : static_cast<TriggerRecord*>(database->m_mapTriggers.Find(name));
}

EventRecord* CDictionaryManage::FindEvent(uint8_t current_database_no, const char* name,
                                          const char* database_name) const {
  DatabaseInfo* database = ChooseDatabase(current_database_no, database_name);
  return database == nullptr ? nullptr : static_cast<EventRecord*>(database->m_mapEvents.Find(name));
}

void CDictionaryManage::Defer(DeferQueue queue, void* pointer) {
  const DefinitionChange change(definitions_stamp_);
  // A null would read as the end of its queue and hold up what follows.
  if (pointer == nullptr) return;
  // Stamped before the push: the other way round, the queue could for a moment hold a new pointer
  // beside an old time. The default clock counts in steps of 100 ns, so one second is 10,000,000.
  last_defer_time_.store(clock_(), std::memory_order_release);
  LockPairScope hold(queue_lock_);
  // A push that cannot grow its ring keeps the pointer out of the queue:
  // the descriptor then stays allocated for good, never freed early.
  (void)queues_[static_cast<int>(queue)].Push(pointer);
}

// Reading the head and removing it happen under one hold of the lock, so two callers cannot take
// the same pointer. Null means an empty queue, which is clear because Defer lets no null in. The
// release of the returned descriptor is then up to the caller.
void* CDictionaryManage::TakeDeferred(DeferQueue queue) {
  LockPairScope hold(queue_lock_);
  CPointerQueue& q = queues_[static_cast<int>(queue)];
  void* head = q.GetHead();
  q.Pop();
  return head;
}

// The count may be out of date as soon as the lock is released, so it serves as a measure and not
// as a promise that TakeDeferred will find something.
int32_t CDictionaryManage::DeferredCount(DeferQueue queue) const {
  LockPairScope hold(queue_lock_);
  return queues_[static_cast<int>(queue)].GetCount();
}

int32_t CDictionaryManage::RegisterLoadedObject(ObjectInfo* object) {
  // Read before the insert below replaces it; afterwards the earlier descriptor could no longer be
  // found by id.
  auto* previous = static_cast<ObjectInfo*>(object_ids_.Find(object->m_nObjectID));
  IdEntry id(object_ids_, object->m_nObjectID);
  if (!id.Put(object)) return kOutOfMemory;
  // An object of a database that no longer exists stays reachable by id.
  DatabaseInfo* database = GetDatabase(object->m_nDatabaseNo);
  if (database != nullptr &&
      PutName(database->m_mapObjects, NameText(object->m_sObjectName).text, object, KeepsNameCase(*object)) != kOk) {
    id.Undo();
    return kOutOfMemory;
  }
  // If id 1200 is loaded as "A" and then as "B", "A" is removed and its descriptor queued. If both
  // are called "A", the entry already stands for the new object and RemoveKey leaves it alone. The
  // comparison with `object` keeps a descriptor that is registered twice from being queued while
  // still in use.
  if (previous != nullptr && previous != object) {
    // A later record of the same id wins. The earlier descriptor leaves
    // its name too and is released with the queued ones: kept under its
    // name alone, nothing would ever free it.
    if (DatabaseInfo* old_database = GetDatabase(previous->m_nDatabaseNo)) {
      old_database->m_mapObjects.RemoveKey(NameText(previous->m_sObjectName).text, KeepsNameCase(*previous) ? 1 : 0,
                                           previous);
    }
    DeferFreeObject(previous);
  }
  return kOk;
}

// Does not attach the index to its file or assign a database, as RegisterIndex does: m_nDatabaseNo
// must already be set, for built-in indexes too.
int32_t CDictionaryManage::RegisterLoadedIndex(IndexInfo* index) {
  DatabaseInfo* database = GetDatabase(index->m_nDatabaseNo);
  if (database == nullptr) return kNullArgument;
  IdEntry id(index_ids_, index->m_nIndexID);
  if (!id.Put(index)) return kOutOfMemory;
  if (PutName(database->m_mapIndexes, NameText(index->m_sIndexName).text, index, false) != kOk) {
    id.Undo();
    return kOutOfMemory;
  }
  return kOk;
}

}  // namespace trelun
