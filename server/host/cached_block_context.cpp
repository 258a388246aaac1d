#include "server/host/cached_block_context.h"

#include "server/storage/cache/cache_table_file.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/session_info.h"

namespace trelun {

BlockContext CachedBlockContext(const CachedBlockParts& parts, CCacheTableFile& file, CTableManage& table) {
  BlockContext context;
  context.rows.context = parts.context;
  context.rows.zone = parts.zone;
  context.rows.stamps = parts.stamps;
  // The image a row lock saves carries the statement's number in its
  // transaction, the number its undo group carries: a rollback to a
  // savepoint puts back the image saved by the first statement it undoes,
  // not the row as it was before the transaction.
  SessionTransaction* session = parts.context != nullptr ? parts.context->session : nullptr;
  if (SessionInfo* info = session != nullptr ? SessionOf(session) : nullptr; info != nullptr) {
    context.rows.statement_step = info->savepoint_sequence;
  }
  context.rows.blocks = &file;
  context.file = &file;
  context.manager = &table;
  context.waits = parts.waits;
  context.buffers = parts.buffers;
  context.object_kind = table.object_kind();
  return context;
}

}  // namespace trelun
