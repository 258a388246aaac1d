#include "server/catalog/dictionary/catalog_lookups.h"

#include <algorithm>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "core/sync/epoch_reclaimer.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/dictionary/object_kind.h"

namespace trelun {

int32_t GetObjectInfo(const CDictionaryManage& dictionary, uint8_t database_no, const char* name,
                      ObjectInfo** object) {
  *object = dictionary.FindObject(name, database_no);
  if (*object != nullptr) return kOk;
  Trace("GetObjectInfo", kLogTableSpecifiedNameNotFoundGettingInGetObjectInfo,
        name == nullptr ? "" : name, database_no);
  return kTableNotFound;
}

uint8_t GetDatabaseNo(const CDictionaryManage& dictionary, const char* name) {
  const DatabaseInfo* database = dictionary.FindDatabase(name);
  return database == nullptr ? kNoDatabase : database->m_nDatabaseNo;
}

int32_t CountViews(const CDictionaryManage& dictionary, const char* database_name) {
  const DatabaseInfo* database = dictionary.FindDatabase(database_name);
  if (database == nullptr) return 0;
  int32_t views = 0;
  EpochGuard guard;
  const CMapString::Node* node = database->m_mapObjects.GetFirst();
  while (node != nullptr) {
    MapStringKey key;
    void* value = nullptr;
    database->m_mapObjects.GetNext(node, &key, &value, &node);
    if (static_cast<const ObjectInfo*>(value)->m_pView != nullptr) ++views;
  }
  return views;
}

std::vector<int32_t> UserObjectIds(const CDictionaryManage& dictionary,
                                   const std::function<bool(const ObjectInfo&)>& keep) {
  std::vector<int32_t> ids;
  EpochGuard epoch;
  for (int no = 0; no < kDatabaseSlots; ++no) {
    const DatabaseInfo* database = dictionary.GetDatabase(static_cast<uint8_t>(no));
    if (database == nullptr) continue;
    const CMapString::Node* node = database->m_mapObjects.GetFirst();
    while (node != nullptr) {
      MapStringKey key;
      void* value = nullptr;
      database->m_mapObjects.GetNext(node, &key, &value, &node);
      const auto* object = static_cast<const ObjectInfo*>(value);
      if (object != nullptr && object->m_nObjectID >= kFirstUserObjectId && keep(*object)) {
        ids.push_back(object->m_nObjectID);
      }
    }
  }
  // A database reached under two slots lists its tables twice.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

}  // namespace trelun
