#pragma once
// Walks of the catalogue the listing views share: every database in slot
// order, and the objects of one database's name map in the map's order,
// without the ones being dropped and the user objects the session may not
// see. The caller holds an EpochGuard, so no entry met is freed under it.
#include <cstdint>

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/views/schema_walk.h"
#include "server/catalog/views/view_rights.h"

namespace trelun {

// Calls `visit(object, key)` for each listed entry; stops at the first code
// that is not kOk. An entry under another database's number is a second
// name of a built-in view: it is listed too.
template <typename Visit>
[[nodiscard]] int32_t WalkDatabaseObjects(const DatabaseInfo& database, const ViewRights& rights, Visit&& visit) {
  const CMapString::Node* node = database.m_mapObjects.GetFirst();
  int32_t code = kOk;
  while (node != nullptr && code == kOk) {
    MapStringKey key;
    void* value = nullptr;
    database.m_mapObjects.GetNext(node, &key, &value, &node);
    if (value == nullptr) continue;
    const auto& object = *static_cast<const ObjectInfo*>(value);
    if (IsDropping(object)) continue;
    if (object.m_nObjectID >= kFirstUserObjectId && !rights.SeesObject(object.m_nDatabaseNo, object.m_nObjectID)) {
      continue;
    }
    code = visit(object, key);
  }
  return code;
}

// Calls `visit(database, schema)` for each database, `schema` its name.
template <typename Visit>
[[nodiscard]] int32_t WalkEveryDatabase(const CDictionaryManage& dictionary, Visit&& visit) {
  int32_t code = kOk;
  for (int n = 0; n < kDatabaseSlots && code == kOk; ++n) {
    const DatabaseInfo* database = dictionary.GetDatabase(static_cast<uint8_t>(n));
    if (database == nullptr) continue;
    SchemaText schema;
    schema.SetName(*database);
    code = visit(*database, schema);
  }
  return code;
}

}  // namespace trelun
