// The release side of the dictionary: the purge of the deferred-free
// queues, the clearing before a reload, cutting tables loose from a data
// file, and the start-up check of tables and indexes against their files.
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "core/common/result_codes.h"
#include "core/locks/lock_pair_scope.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "server/catalog/dictionary/descriptor_release.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_kind.h"

namespace trelun {
namespace {

int QueueIndex(DeferQueue queue) { return static_cast<int>(queue); }

// The purge's order: the short-quiet queues, then the long-quiet ones.
constexpr DeferQueue kPurgeOrder[] = {DeferQueue::kObjects,     DeferQueue::kIndexes,    DeferQueue::kTriggers,
                                      DeferQueue::kEvents,      DeferQueue::kSequences,  DeferQueue::kForeignKeys,
                                      DeferQueue::kDatabases,   DeferQueue::kStatistics, DeferQueue::kRoutines,
                                      DeferQueue::kObjectManages};

bool LongQuiet(DeferQueue queue) {
  return queue == DeferQueue::kDatabases || queue == DeferQueue::kStatistics || queue == DeferQueue::kRoutines ||
         queue == DeferQueue::kObjectManages;
}

// A dropped object with its companion, which nothing else reaches.
void ReleaseDroppedObject(void* memory) {
  auto* object = static_cast<ObjectInfo*>(memory);
  ObjectInfo* companion = object->m_pCompanion;
  object->m_pCompanion = nullptr;
  if (companion != nullptr) ReleaseDroppedObject(companion);
  ReleaseObjectDescriptor(object);
}

void ReleaseDatabaseMemory(void* database) { CDictionaryManage::FreeDatabaseInfo(static_cast<DatabaseInfo*>(database)); }

// A sequence entry is one block of the start-up load's calloc.
void ReleaseSequence(void* sequence) { std::free(sequence); }

// The parts whose layout belongs to the layers above: released through
// the functions those layers registered, kept when none is.
void ReleaseViaRegistered(void* part, RetireFunction release) {
  if (release != nullptr) release(part);
}
void ReleaseForeignKey(void* key) { ReleaseViaRegistered(key, GetDescriptorReleases().foreign_key); }
void ReleaseStatistics(void* holder) { ReleaseViaRegistered(holder, GetDescriptorReleases().statistics); }
void ReleaseObjectManage(void* handler) { ReleaseViaRegistered(handler, GetDescriptorReleases().object_manage); }

void DeleteNameNode(void* node) { delete static_cast<DatabaseNameNode*>(node); }

// Every value of a name map handed to `release` through the reclaimer;
// the map itself goes with its database.
void RetireMapValues(const CMapString& map, RetireFunction release) {
  if (release == nullptr) return;
  const CMapString::Node* node = map.GetFirst();
  while (node != nullptr) {
    MapStringKey key;
    void* value = nullptr;
    map.GetNext(node, &key, &value, &node);
    if (value != nullptr) RetireMemory(value, release);
  }
}

template <size_t N>
struct PrintableName {
  char text[N + 1];
  explicit PrintableName(const char (&field)[N]) {
    std::memcpy(text, field, N);
    text[N] = '\0';
  }
};

// Unlinks `index` from the list that starts at `head`; true when it was
// there.
bool UnlinkIndex(IndexInfo*& head, IndexInfo* index) {
  for (IndexInfo** link = &head; *link != nullptr; link = &(*link)->m_pNext) {
    if (*link == index) {
      *link = index->m_pNext;
      index->m_pNext = nullptr;
      return true;
    }
  }
  return false;
}

}  // namespace

void CDictionaryManage::InstallDefaultReleases() {
  releases_[QueueIndex(DeferQueue::kObjects)] = &ReleaseDroppedObject;
  releases_[QueueIndex(DeferQueue::kIndexes)] = &ReleaseIndexDescriptor;
  releases_[QueueIndex(DeferQueue::kDatabases)] = &ReleaseDatabaseMemory;
  releases_[QueueIndex(DeferQueue::kSequences)] = &ReleaseSequence;
  releases_[QueueIndex(DeferQueue::kForeignKeys)] = &ReleaseForeignKey;
  releases_[QueueIndex(DeferQueue::kStatistics)] = &ReleaseStatistics;
  releases_[QueueIndex(DeferQueue::kObjectManages)] = &ReleaseObjectManage;
}

void CDictionaryManage::SetDeferredRelease(DeferQueue queue, RetireFunction release) {
  std::lock_guard<std::mutex> exclusive(purge_lock_);
  releases_[QueueIndex(queue)] = release;
}

void CDictionaryManage::PurgeDeferredFree(bool forced) {
  std::lock_guard<std::mutex> exclusive(purge_lock_);
  PurgeQueues(forced);
}

void CDictionaryManage::PurgeQueues(bool forced) {
  const uint64_t now = clock_();
  // Every push moves the stamp past `now`, so a push during the purge ends
  // it before its next release.
  auto quiet = [&](uint64_t limit) {
    return forced || static_cast<int64_t>(now - LastDeferTime()) >= static_cast<int64_t>(limit);
  };
  if (!quiet(kShortQuiet)) return;
  for (DeferQueue queue : kPurgeOrder) {
    const RetireFunction release = releases_[QueueIndex(queue)];
    if (release == nullptr) continue;
    const uint64_t limit = LongQuiet(queue) ? kLongQuiet : kShortQuiet;
    for (;;) {
      if (!quiet(limit)) return;
      void* item = TakeDeferred(queue);
      if (item == nullptr) break;
      if (queue == DeferQueue::kDatabases) {
        ReleaseDatabase(static_cast<DatabaseInfo*>(item));
      } else {
        RetireMemory(item, release);
      }
    }
  }
}

void CDictionaryManage::ReleaseDatabase(DatabaseInfo* database) {
  RetireMapValues(database->m_mapSequences, releases_[QueueIndex(DeferQueue::kSequences)]);
  RetireMapValues(database->m_mapTriggers, releases_[QueueIndex(DeferQueue::kTriggers)]);
  RetireMapValues(database->m_mapProcedures, releases_[QueueIndex(DeferQueue::kRoutines)]);
  RetireMapValues(database->m_mapFunctions, releases_[QueueIndex(DeferQueue::kRoutines)]);
  RetireMapValues(database->m_mapEvents, releases_[QueueIndex(DeferQueue::kEvents)]);
  RetireMemory(database, releases_[QueueIndex(DeferQueue::kDatabases)]);
}

void CDictionaryManage::RetireObjectTree(ObjectInfo* object) {
  for (ObjectInfo* part = object; part != nullptr; part = part->m_pCompanion) {
    while (IndexInfo* index = part->m_pIndexList) {
      part->m_pIndexList = index->m_pNext;
      RetireMemory(index, &ReleaseIndexDescriptor);
    }
  }
  RetireMemory(object, &ReleaseDroppedObject);
}

void CDictionaryManage::ClearDictionary() {
  std::lock_guard<std::mutex> exclusive(purge_lock_);
  last_defer_time_.store(clock_(), std::memory_order_release);
  // Their values are released through the databases and the objects.
  routine_ids_.RemoveAll();
  event_ids_.RemoveAll();
  trigger_ids_.RemoveAll();
  // An index is released through its table's list; one that no list holds
  // (its table was missing at the load) on its own.
  std::unordered_set<const IndexInfo*> listed;
  object_ids_.VisitEntries([&listed](int32_t, void* value) {
    for (auto* part = static_cast<const ObjectInfo*>(value); part != nullptr; part = part->m_pCompanion) {
      for (const IndexInfo* index = part->m_pIndexList; index != nullptr; index = index->m_pNext) listed.insert(index);
    }
  });
  index_ids_.VisitEntries([&listed](int32_t, void* index) {
    if (listed.count(static_cast<const IndexInfo*>(index)) == 0) RetireMemory(index, &ReleaseIndexDescriptor);
  });
  index_ids_.RemoveAll();
  object_ids_.VisitEntries([this](int32_t, void* object) { RetireObjectTree(static_cast<ObjectInfo*>(object)); });
  object_ids_.RemoveAll();
  for (auto& slot : databases_) {
    if (DatabaseInfo* database = slot.exchange(nullptr, std::memory_order_acq_rel)) ReleaseDatabase(database);
  }
  {
    LockPairScope hold(name_lock_);
    DatabaseNameNode* node = names_.exchange(nullptr, std::memory_order_acq_rel);
    while (node != nullptr) {
      DatabaseNameNode* next = node->m_pNext.load(std::memory_order_relaxed);
      RetireMemory(node, &DeleteNameNode);
      node = next;
    }
  }
  PurgeQueues(true);
}

void CDictionaryManage::DetachFileObjects(uint8_t file_no) {
  object_ids_.VisitEntries([this, file_no](int32_t, void* value) {
    auto* object = static_cast<ObjectInfo*>(value);
    if (object->m_nFileNo != file_no) return;
    for (ObjectInfo* part = object; part != nullptr; part = part->m_pCompanion) {
      if (part->m_pObjectManage != nullptr) DeferFreeObjectManage(part->m_pObjectManage);
      part->m_pObjectManage = nullptr;
      part->m_pDataFile = nullptr;
      part->m_pAutoIncrement = nullptr;
      part->m_pRowCount = nullptr;
    }
  });
  index_ids_.VisitEntries([file_no](int32_t, void* value) {
    auto* index = static_cast<IndexInfo*>(value);
    if (index->m_nFileNo == file_no) index->m_pIndexFile = nullptr;
  });
}

void CDictionaryManage::DropInvalidIndex(IndexInfo* index) {
  const PrintableName name(index->m_sIndexName);
  Trace("CheckValid", kLogSystemLoadFoundIndexInvalid, index->m_nIndexID, name.text);
  ForgetIndex(index);
}

int32_t CDictionaryManage::DropIndex(int32_t index_id) {
  IndexInfo* index = FindIndexByID(index_id);
  if (index == nullptr) return kIndexIdInvalid;
  ForgetIndex(index);
  return kOk;
}

void CDictionaryManage::ForgetIndex(IndexInfo* index) {
  (void)UnregisterIndex(index);  // always kOk
  ObjectInfo* owner = index->m_pObject != nullptr ? index->m_pObject : FindObjectByID(index->m_nObjectID);
  if (owner != nullptr) {
    LockPairScope hold(owner->m_lock);
    if (!UnlinkIndex(owner->m_pIndexList, index) && owner->m_pCompanion != nullptr) {
      (void)UnlinkIndex(owner->m_pCompanion->m_pIndexList, index);  // in neither list: nothing to unlink
    }
  }
  DeferFreeIndex(index);
}

void CDictionaryManage::DropInvalidTable(ObjectInfo* object) {
  const PrintableName name(object->m_sObjectName);
  Trace("CheckValid", kLogSystemLoadFoundTableInvalid, object->m_nObjectID, name.text);
  ForgetObject(object);
}

int32_t CDictionaryManage::DropObject(int32_t object_id) {
  ObjectInfo* object = FindObjectByID(object_id);
  if (object != nullptr) ForgetObject(object);
  return object != nullptr ? kOk : kNullArgument;
}

void CDictionaryManage::ForgetObject(ObjectInfo* object) {
  (void)UnregisterObject(object);  // always kOk
  // Its indexes would point at a released table: they go with it. The
  // list stays linked: readers that found the table before walk it without
  // a lock, and each index is released through its own queue (the table's
  // release does not walk the list).
  for (ObjectInfo* part = object; part != nullptr; part = part->m_pCompanion) {
    LockPairScope hold(part->m_lock);
    for (IndexInfo* index = part->m_pIndexList; index != nullptr; index = index->m_pNext) {
      if (FindIndexByID(index->m_nIndexID) == index) (void)UnregisterIndex(index);  // always kOk
      DeferFreeIndex(index);
    }
  }
  DeferFreeObject(object);
}

// Entries are collected first, since a drop changes the map being walked.
// When the queue cannot take one (no memory to grow it), the walk stops
// there: what was collected and that entry are dropped, the failure is
// logged, and the map is walked again. Every walk drops at least one entry,
// so the check ends with no invalid entry left, however short memory is.
template <typename Invalid, typename Drop>
void CDictionaryManage::DropInvalidEntries(const CMapSimpleGrowing& ids, const char* kind, Invalid invalid,
                                           Drop drop) {
  for (;;) {
    CPointerQueue collected;
    void* missed = nullptr;
    int32_t missed_id = 0;
    ids.VisitEntries([&](int32_t id, void* value) {
      if (missed != nullptr || !invalid(id, value) || collect_invalid_(collected, value)) return;
      missed = value;
      missed_id = id;
    });
    for (; void* entry = collected.GetHead(); collected.Pop()) drop(entry);
    if (missed == nullptr) return;
    Trace("CheckValid", kLogSystemLoadCheckCouldNotCollect, kind, missed_id, kOutOfMemory);
    drop(missed);
  }
}

bool CDictionaryManage::KeptToRestore(CatalogFileTable& files, const IndexInfo& index) const {
  if (!files.IsOpen(index.m_nFileNo)) return false;
  const ObjectInfo* owner = index.m_pObject != nullptr ? index.m_pObject : FindObjectByID(index.m_nObjectID);
  if (owner == nullptr || owner->m_nObjectID < kFirstUserObjectId || owner->m_pView != nullptr ||
      owner->m_nObjectType == static_cast<uint8_t>(ObjectKind::View)) {
    return false;
  }
  return files.HoldsObject(owner->m_nFileNo, owner->m_nObjectID);
}

void CDictionaryManage::CheckValid(CatalogFileTable& files) {
  // Indexes of database 5 need no file.
  const auto unheld = [&files](int32_t id, const IndexInfo& index) {
    return id >= kFirstUserObjectId && !files.HoldsObject(index.m_nFileNo, id);
  };
  DropInvalidEntries(
      index_ids_, LocalText("索引", "index"),
      [&](int32_t id, void* value) {
        const auto& index = *static_cast<const IndexInfo*>(value);
        return unheld(id, index) && !KeptToRestore(files, index);
      },
      [this](void* index) { DropInvalidIndex(static_cast<IndexInfo*>(index)); });
  index_ids_.VisitEntries([&](int32_t id, void* value) {
    const auto& index = *static_cast<const IndexInfo*>(value);
    if (!unheld(id, index)) return;
    const PrintableName name(index.m_sIndexName);
    Trace("CheckValid", kLogSystemLoadFoundIndexMissingFile, index.m_nIndexID, name.text);
  });
  DropInvalidEntries(
      object_ids_, LocalText("表", "table"),
      [&](int32_t id, void* value) {
        auto* object = static_cast<ObjectInfo*>(value);
        const bool view =
            object->m_pView != nullptr || object->m_nObjectType == static_cast<uint8_t>(ObjectKind::View);
        return id >= kFirstUserObjectId && !view && !files.HoldsObject(object->m_nFileNo, id);
      },
      [this](void* object) { DropInvalidTable(static_cast<ObjectInfo*>(object)); });
}

void CDictionaryManage::RemoveInvalidIndex(ObjectInfo& object) {
  LockPairScope hold(object.m_lock);
  IndexInfo** link = &object.m_pIndexList;
  while (IndexInfo* index = *link) {
    if (FindIndexByID(index->m_nIndexID) == index) {
      link = &index->m_pNext;
      continue;
    }
    *link = index->m_pNext;
    index->m_pNext = nullptr;
    DeferFreeIndex(index);
  }
}

}  // namespace trelun
