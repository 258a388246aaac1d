// The dictionary's databases: slots, the name list and its aliases, and the
// pending foreign-key references kept per database.
#include <cstring>
#include <new>

#include "core/common/result_codes.h"
#include "core/locks/lock_pair_scope.h"
#include "core/maps/map_results.h"
#include "core/sync/epoch_reclaimer.h"
#include "core/text/ascii_fold.h"
#include "formats/system_file_records.h"
#include "server/catalog/dictionary/dictionary_manage.h"

namespace trelun {
namespace {

// 64 / 8 = 8 words. The field size must stay a multiple of 8, or SameKey would leave the bytes
// after the last whole word uncompared.
constexpr int kNameWords = kDatabaseNameSize / 8;

// The upper-cased, zero-padded key of a database name (a name of 64 bytes
// fills it); false when the name is longer (no stored name can match it).
bool MakeDatabaseKey(const char* name, size_t limit, char (&key)[kDatabaseNameSize]) {
  // `limit` tells how far `name` may be read: kDatabaseNameSize for a fixed field that may lack a
  // terminator, SIZE_MAX for a C string. With SIZE_MAX a 64-byte name ends at the NUL in name[64]
  // and passes, while a 65-byte one fails at i = 64. A full key has no terminator, so it must not
  // be handed to string functions.
  std::memset(key, 0, sizeof key);
  for (size_t i = 0; i < limit && name[i] != '\0'; ++i) {
    if (i >= kDatabaseNameSize) return false;
    key[i] = AsciiUpper(name[i]);
  }
  return true;
}

// Names compare as eight words: every key is zero-padded to its field.
bool SameKey(const char (&a)[kDatabaseNameSize], const char (&b)[kDatabaseNameSize]) {
  uint64_t x[kNameWords];
  uint64_t y[kNameWords];
  std::memcpy(x, a, sizeof x);
  std::memcpy(y, b, sizeof y);
  uint64_t diff = 0;
  for (int i = 0; i < kNameWords; ++i) diff |= x[i] ^ y[i];
  return diff == 0;
}

void DeleteNameNode(void* memory) { delete static_cast<DatabaseNameNode*>(memory); }

// Takes the head and frees the whole chain, so a list can be retired as a single entry.
void FreeReferenceList(void* memory) {
  auto* reference = static_cast<ForeignKeyReference*>(memory);
  while (reference != nullptr) {
    ForeignKeyReference* next = reference->m_pNext;
    delete reference;
    reference = next;
  }
}

void FreeNameList(DatabaseNameNode* node) {
  while (node != nullptr) {
    DatabaseNameNode* next = node->m_pNext.load(std::memory_order_relaxed);
    delete node;
    node = next;
  }
}

// The node comes back with a null next and linked nowhere, so its fields can still be filled in
// without a lock; null when memory runs out.
DatabaseNameNode* NewNameNode(const char (&key)[kDatabaseNameSize], uint32_t tail, DatabaseInfo* database) {
  auto* node = new (std::nothrow) DatabaseNameNode{};
  if (node == nullptr) return nullptr;
  std::memcpy(node->m_sName, key, sizeof key);
  node->m_nNameTail = tail;
  node->m_pDatabase = database;
  return node;
}

}  // namespace

DatabaseInfo* CDictionaryManage::FindDatabase(const char* name) const {
  if (name == nullptr || name[0] == '\0') {
    const CurrentSessionHook* hook = session_hook_.load(std::memory_order_acquire);
    uint8_t current = 0;
    // Without a hook, or on a thread that runs no session, an empty name has no current database
    // to stand for and finds nothing.
    if (hook == nullptr || !hook->CurrentDatabaseNo(&current)) return nullptr;
    return GetDatabase(current);
  }
  char key[kDatabaseNameSize];
  if (!MakeDatabaseKey(name, SIZE_MAX, key)) return nullptr;
  // Keeps the nodes of the walk allocated while a rename, removal or rebuild retires them. It
  // covers the nodes only up to the return.
  EpochGuard guard;
  for (const DatabaseNameNode* node = names_.load(std::memory_order_acquire); node != nullptr;
       node = node->m_pNext.load(std::memory_order_acquire)) {
    if (SameKey(node->m_sName, key)) return node->m_pDatabase;
  }
  return nullptr;
}

// The callers hold name_lock_ from this check until their own node is linked, so two of them
// cannot both find the same name free. Aliases count as taken names too. The limit keeps a full,
// unterminated key from being read past its end.
bool CDictionaryManage::NameTaken(const char* upper_name) const {
  char key[kDatabaseNameSize];
  if (!MakeDatabaseKey(upper_name, kDatabaseNameSize, key)) return false;
  for (const DatabaseNameNode* node = names_.load(std::memory_order_acquire); node != nullptr;
       node = node->m_pNext.load(std::memory_order_acquire)) {
    if (SameKey(node->m_sName, key)) return true;
  }
  return false;
}

// Needs name_lock_ held: two appends at once could find the same last link and lose a node. The
// release store makes the node's contents visible to readers that walk without the lock.
void CDictionaryManage::AppendNameNode(DatabaseNameNode* node) {
  std::atomic<DatabaseNameNode*>* link = &names_;
  while (DatabaseNameNode* next = link->load(std::memory_order_relaxed)) link = &next->m_pNext;
  link->store(node, std::memory_order_release);
}

int32_t CDictionaryManage::AddDatabase(const DatabaseRecord& record, uint64_t data_id) {
  const DefinitionChange change(definitions_stamp_);
  char key[kDatabaseNameSize];
  if (!MakeDatabaseKey(record.name, kDatabaseNameSize, key) || key[0] == '\0') return kBadArgument;
  // A number in use is refused before anything is allocated; its database has to be removed first.
  if (GetDatabase(record.number) != nullptr) return kBadArgument;
  auto* database = new (std::nothrow) DatabaseInfo();
  if (database == nullptr) return kOutOfMemory;
  database->m_nDatabaseNo = record.number;
  database->m_nCharset = record.charset;
  database->m_nCollation = record.collation;
  database->m_nDataID = data_id;
  std::memcpy(database->m_sDatabaseName, record.name, sizeof database->m_sDatabaseName);
  CMapString* maps[] = {&database->m_mapSequences,  &database->m_mapObjects,   &database->m_mapIndexes,
                        &database->m_mapProcedures, &database->m_mapFunctions, &database->m_mapTriggers,
                        &database->m_mapEvents};
  // After the first failed Init the remaining maps are not tried. `node` then stays null, and the
  // branch below deletes the half-built database, which nobody else has seen yet.
  bool sized = database->m_mapReferences.Init(kReferenceMapBuckets) == map_result::kOk;
  for (CMapString* map : maps) sized = sized && map->Init(kDatabaseMapBuckets) == map_result::kOk;
  DatabaseNameNode* node = sized ? NewNameNode(key, 0, database) : nullptr;
  if (node == nullptr) {
    delete database;
    return kOutOfMemory;
  }
  LockPairScope hold(name_lock_);
  // The slot is filled before the name is linked, so whoever finds the database by name can also
  // find it by number.
  databases_[record.number].store(database, std::memory_order_release);
  AppendNameNode(node);
  return kOk;
}

int32_t CDictionaryManage::AddDatabaseAlias(const char* alias, DatabaseInfo* database) {
  const DefinitionChange change(definitions_stamp_);
  char key[kDatabaseNameSize];
  if (alias == nullptr || !MakeDatabaseKey(alias, SIZE_MAX, key) || key[0] == '\0') return kBadArgument;
  LockPairScope hold(name_lock_);
  if (NameTaken(key)) return kDatabaseAlreadyExists;
  DatabaseNameNode* node = NewNameNode(key, 0, database);
  if (node == nullptr) return kOutOfMemory;
  AppendNameNode(node);
  return kOk;
}

int32_t CDictionaryManage::RemoveDatabase(DatabaseInfo* database) {
  const DefinitionChange change(definitions_stamp_);
  if (database == nullptr) return kBadArgument;
  std::atomic<DatabaseInfo*>& slot = databases_[database->m_nDatabaseNo];
  DatabaseInfo* expected = database;
  // Of two callers removing the same database only one swaps the slot to null and goes on; the
  // other gets kBadArgument. This keeps the descriptor from being queued for release twice, and
  // leaves a newer database in the same slot alone.
  if (!slot.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel)) return kBadArgument;
  {
    LockPairScope hold(name_lock_);
    std::atomic<DatabaseNameNode*>* link = &names_;
    while (DatabaseNameNode* node = link->load(std::memory_order_relaxed)) {
      // The walk covers the whole list because aliases have nodes of their own. After an unlink
      // `link` stays where it is and is read again: removing B from A, B, B's alias, C drops both
      // middle nodes and leaves A, C.
      if (node->m_pDatabase != database) {
        link = &node->m_pNext;
        continue;
      }
      // Unlinked nodes are freed once no lookup can still stand on them;
      // their next stays valid for such a lookup meanwhile.
      link->store(node->m_pNext.load(std::memory_order_relaxed), std::memory_order_release);
      RetireMemory(node, &DeleteNameNode);
    }
  }
  DeferFreeDatabase(database);
  return kOk;
}

int32_t CDictionaryManage::RenameDatabaseEntry(DatabaseInfo* database, const DatabaseNameBuffer& new_name) {
  const DefinitionChange change(definitions_stamp_);
  // Slots 0 to 5 are refused; 6 is the first that can be renamed.
  if (database->m_nDatabaseNo <= kLastBuiltinDatabase) return kBadArgument;
  char key[kDatabaseNameSize];
  if (!MakeDatabaseKey(new_name.name, kDatabaseNameSize, key) || key[0] == '\0') return kBadArgument;
  LockPairScope hold(name_lock_);
  // The database's own name counts as taken as well, so a change of case alone, such as "Sales" to
  // "SALES", gives the same key and is answered with kDatabaseAlreadyExists.
  if (NameTaken(key)) return kDatabaseAlreadyExists;
  // Stops at the database's first node. AddDatabase and RebuildDatabaseNames link the own name
  // ahead of its aliases, so that is the one replaced, and the aliases keep working.
  std::atomic<DatabaseNameNode*>* link = &names_;
  DatabaseNameNode* node = link->load(std::memory_order_relaxed);
  while (node != nullptr && node->m_pDatabase != database) {
    link = &node->m_pNext;
    node = link->load(std::memory_order_relaxed);
  }
  if (node != nullptr) {
    // A published node never changes: its replacement takes its place.
    DatabaseNameNode* fresh = NewNameNode(key, new_name.tail, database);
    if (fresh == nullptr) return kOutOfMemory;
    // The rest of the list is attached before the node is published; otherwise a reader arriving
    // at it would miss every later name.
    fresh->m_pNext.store(node->m_pNext.load(std::memory_order_relaxed), std::memory_order_relaxed);
    link->store(fresh, std::memory_order_release);
    RetireMemory(node, &DeleteNameNode);
  }
  std::memcpy(database->m_sDatabaseName, new_name.name, sizeof database->m_sDatabaseName);
  database->m_nNameTail = new_name.tail;
  return kOk;
}

void CDictionaryManage::AddForeignKeyReference(const char* table_name, const char* database_name, int32_t object_id,
                                               uint8_t database_no, uint64_t data_id) {
  // database_no serves twice: it is recorded as the referencing table's database, and it is where
  // the reference is filed when no database is named. With nowhere to file it, or no memory, the
  // reference is dropped without an error.
  DatabaseInfo* database = database_name != nullptr && database_name[0] != '\0' ? FindDatabase(database_name)
                                                                                 : GetDatabase(database_no);
  if (database == nullptr || table_name == nullptr || !NameFits(table_name, kObjectNameSize)) return;
  auto* reference = new (std::nothrow) ForeignKeyReference{database_no, object_id, data_id, nullptr};
  if (reference == nullptr) return;
  auto* first = static_cast<ForeignKeyReference*>(database->m_mapReferences.Find(table_name));
  if (first != nullptr) {
    // The new node goes in second place, so the map entry keeps pointing at the same head and
    // needs no update: adding C to A, B gives A, C, B.
    reference->m_pNext = first->m_pNext;
    first->m_pNext = reference;
    return;
  }
  if (database->m_mapReferences.Insert(table_name, reference, 0) != map_result::kOk) delete reference;
}

void CDictionaryManage::RemoveForeignKeyReferences(const char* table_name, uint8_t database_no) {
  DatabaseInfo* database = GetDatabase(database_no);
  if (database == nullptr || table_name == nullptr) return;
  void* list = database->m_mapReferences.Remove(table_name);
  if (list != nullptr) RetireMemory(list, &FreeReferenceList);
}

// Returns the head of the dictionary's own list, not a copy. RemoveForeignKeyReferences retires
// that list, so it must not be kept beyond the caller's epoch guard.
const ForeignKeyReference* CDictionaryManage::FindForeignKeyReferences(const char* table_name,
                                                                       uint8_t database_no) const {
  DatabaseInfo* database = GetDatabase(database_no);
  if (database == nullptr || table_name == nullptr) return nullptr;
  return static_cast<const ForeignKeyReference*>(database->m_mapReferences.Find(table_name));
}

void CDictionaryManage::FreeDatabaseInfo(DatabaseInfo* database) {
  if (database == nullptr) return;
  // Nothing else can reach a database being freed: the walk needs no guard.
  const CMapString::Node* node = database->m_mapReferences.GetFirst();
  while (node != nullptr) {
    MapStringKey key;
    void* list = nullptr;
    database->m_mapReferences.GetNext(node, &key, &list, &node);
    // The walk has already moved on to the next node. Only these lists are freed here; the
    // descriptors that the other maps point to are not.
    FreeReferenceList(list);
  }
  delete database;
}

// Builds the list anew in slot order, with `alias` as a second name of database 0: with slots 0, 5
// and 7 in use the order is 0, alias, 5, 7. Aliases added earlier are not carried over, only the
// one passed in.
int32_t CDictionaryManage::RebuildDatabaseNames(const char* alias) {
  char alias_key[kDatabaseNameSize] = {};
  if (alias != nullptr && !MakeDatabaseKey(alias, SIZE_MAX, alias_key)) return kBadArgument;
  // The new list is built aside and published whole; the old nodes wait
  // for any reader still walking them.
  DatabaseNameNode* first = nullptr;
  std::atomic<DatabaseNameNode*>* tail = nullptr;
  auto append = [&](DatabaseNameNode* node) {
    if (tail == nullptr) {
      first = node;
    } else {
      tail->store(node, std::memory_order_relaxed);
    }
    tail = &node->m_pNext;
  };
  bool complete = true;
  for (int slot = 0; slot < kDatabaseSlots && complete; ++slot) {
    DatabaseInfo* database = GetDatabase(static_cast<uint8_t>(slot));
    if (database == nullptr) continue;
    char key[kDatabaseNameSize];
    // Cannot fail: a name that makes no key was refused when it was added.
    (void)MakeDatabaseKey(database->m_sDatabaseName, kDatabaseNameSize, key);
    DatabaseNameNode* node = NewNameNode(key, database->m_nNameTail, database);
    DatabaseNameNode* alias_node = nullptr;
    if (node != nullptr && slot == 0 && alias != nullptr) alias_node = NewNameNode(alias_key, 0, database);
    // For slot 0 an alias that was asked for must have its node too. A partial list is never
    // published: it is freed directly, since no reader has seen it, and the old list stays in
    // force.
    complete = node != nullptr && (slot != 0 || alias == nullptr || alias_node != nullptr);
    if (node != nullptr) append(node);
    if (alias_node != nullptr) append(alias_node);
  }
  if (!complete) {
    FreeNameList(first);
    return kOutOfMemory;
  }
  LockPairScope hold(name_lock_);
  DatabaseNameNode* old = names_.exchange(first, std::memory_order_acq_rel);
  while (old != nullptr) {
    // Read before the node is retired, since after that it may be freed at any time.
    DatabaseNameNode* next = old->m_pNext.load(std::memory_order_relaxed);
    RetireMemory(old, &DeleteNameNode);
    old = next;
  }
  return kOk;
}

}  // namespace trelun
