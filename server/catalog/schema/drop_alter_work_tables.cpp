/*
 * Collects the ids of the user objects that are ALTER work tables or temporary tables and drops
 * them one by one through DropObjectById, stopping at the first failure.
 */
#include "server/catalog/schema/drop_alter_work_tables.h"

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/alter_work_tables.h"
#include "server/catalog/dictionary/catalog_lookups.h"
#include "server/catalog/dictionary/temporary_tables.h"

namespace trelun {

int32_t DropAlterWorkTables(const SchemaServices& services, const SchemaCall& call, int32_t* dropped) {
  *dropped = 0;
  if (services.dictionary == nullptr) return kNullArgument;
  const auto work_table = [](const ObjectInfo& object) {
    return IsAlterWorkTable(object) || IsTemporaryTable(object);
  };
  // The loop goes by id, not by pointer: DropObjectById takes its own locks for each table and
  // looks it up again.
  for (const int32_t id : UserObjectIds(*services.dictionary, work_table)) {
    if (int32_t code = DropObjectById(services, call, id); code != kOk) return code;
    ++*dropped;
  }
  return kOk;
}

}  // namespace trelun
