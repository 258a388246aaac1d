/*
 * Joins the caller's parts with a row access record in which the one cache file fills three of the
 * places.
 */
#include "server/sql/exec/engine/cached_block_context.h"

#include "server/sql/exec/engine/table_row_access.h"
#include "server/storage/cache/cache_table_file.h"

namespace trelun {

BlockContext CachedBlockContext(const CachedBlockParts& parts, CCacheTableFile& file, CTableManage& table) {
  return TableBlockContext(parts, TableRowAccess{&file, &file, &table, table.object_kind(), &file, nullptr});
}

}  // namespace trelun
