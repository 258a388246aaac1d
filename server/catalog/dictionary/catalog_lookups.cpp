#include "server/catalog/dictionary/catalog_lookups.h"

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/sync/epoch_reclaimer.h"

namespace trelun {

int32_t GetObjectInfo(const CDictionaryManage& dictionary, uint8_t database_no, const char* name,
                      ObjectInfo** object) {
  *object = dictionary.FindObject(name, database_no);
  if (*object != nullptr) return kOk;
  Trace("GetObjectInfo", 1, 100028001,
        LocalText("获取表信息时，未找到指定名称[%s]的表，默认模式：%d",
                  "The table with the specified name[%s] was not found when getting table information, default "
                  "schema:%d"),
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

}  // namespace trelun
