#include "server/host/cached_block_context.h"

#include "server/storage/cache/cache_table_file.h"

namespace trelun {

BlockContext CachedBlockContext(const CachedBlockParts& parts, CCacheTableFile& file, CTableManage& table) {
  BlockContext context;
  context.rows.context = parts.context;
  context.rows.zone = parts.zone;
  context.rows.stamps = parts.stamps;
  context.rows.blocks = &file;
  context.file = &file;
  context.manager = &table;
  context.waits = parts.waits;
  context.buffers = parts.buffers;
  context.object_kind = table.object_kind();
  return context;
}

}  // namespace trelun
