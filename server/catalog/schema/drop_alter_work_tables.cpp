#include "server/catalog/schema/drop_alter_work_tables.h"

#include <algorithm>
#include <vector>

#include "core/common/result_codes.h"
#include "core/sync/epoch_reclaimer.h"
#include "server/catalog/dictionary/alter_work_tables.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/dictionary/dictionary_manage.h"

namespace trelun {
namespace {

std::vector<int32_t> WorkTableIds(const CDictionaryManage& dictionary) {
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
      if (object != nullptr && object->m_nObjectID >= kFirstUserObjectId && IsAlterWorkTable(*object)) {
        ids.push_back(object->m_nObjectID);
      }
    }
  }
  // A database reached under two slots lists its tables twice.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

}  // namespace

int32_t DropAlterWorkTables(const SchemaServices& services, const SchemaCall& call, int32_t* dropped) {
  *dropped = 0;
  if (services.dictionary == nullptr) return kNullArgument;
  for (const int32_t id : WorkTableIds(*services.dictionary)) {
    if (int32_t code = DropObjectById(services, call, id); code != kOk) return code;
    ++*dropped;
  }
  return kOk;
}

}  // namespace trelun
