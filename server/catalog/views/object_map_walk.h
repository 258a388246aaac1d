#pragma once
// The walk of one database's name map the listing views share: its objects
// in the map's order, without the ones being dropped and the user objects
// the session may not see, and the tables an ALTER TABLE works with
// (every database: WalkEveryDatabase). The caller holds an EpochGuard, so no entry met is freed under it.
#include <cstdint>

#include "core/common/result_codes.h"
#include "core/sync/epoch_reclaimer.h"
#include "server/catalog/dictionary/alter_work_tables.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/temporary_tables.h"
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
    if (IsDropping(object) || IsAlterWorkTable(object) || IsTemporaryTable(object)) continue;
    if (object.m_nObjectID >= kFirstUserObjectId && !rights.SeesObject(object.m_nDatabaseNo, object.m_nObjectID)) {
      continue;
    }
    code = visit(object, key);
  }
  return code;
}

// Every database's listed objects under their own database only (second
// names of built-in views left out): `visit(object, schema)`. kNullArgument
// without a dictionary, kAccessDenied when the session's rights are
// unknown; the walk holds its own EpochGuard.
template <typename Visit>
[[nodiscard]] int32_t WalkOwnObjects(const SystemViewContext& context, Visit&& visit) {
  if (context.dictionary == nullptr) return kNullArgument;
  const ViewRights rights(context.session, context.accounts);
  if (!rights.known()) return kAccessDenied;
  EpochGuard epoch;
  return WalkEveryDatabase(*context.dictionary, [&](const DatabaseInfo& database, const SchemaText& schema) {
    return WalkDatabaseObjects(database, rights, [&](const ObjectInfo& object, const MapStringKey&) {
      return object.m_nDatabaseNo != database.m_nDatabaseNo ? kOk : visit(object, schema);
    });
  });
}

}  // namespace trelun
