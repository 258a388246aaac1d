#include "server/host/table_row_access.h"

#include <cstddef>

#include "formats/memory_file_image.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/storage/cache/cache_table_file.h"
#include "server/storage/cache/table_manage.h"
#include "server/storage/memfile/memory_file.h"
#include "server/storage/memfile/object_manage.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/session_info.h"

namespace trelun {

bool TableRowsOf(const ObjectInfo& table, TableRowAccess* access) {
  *access = TableRowAccess{};
  auto* data_file = static_cast<IVirtualMemoryFile*>(table.m_pDataFile);
  auto* manager = static_cast<IVirtualObjectManage*>(table.m_pObjectManage);
  if (data_file == nullptr || manager == nullptr) return false;
  if (data_file->GetFileType() == kCachedTableFileKind) {
    auto* file = dynamic_cast<CCacheTableFile*>(data_file);
    auto* cached = dynamic_cast<CTableManage*>(manager);
    if (file == nullptr || cached == nullptr) return false;
    *access = TableRowAccess{file, file, cached, cached->object_kind(), file, nullptr};
    return true;
  }
  if (data_file->GetFileType() != kMemoryDataFileType) return false;
  auto* file = dynamic_cast<CMemoryFile*>(data_file);
  auto* memory = dynamic_cast<CObjectManage*>(manager);
  const uint8_t* entry = memory != nullptr ? memory->GetObjectEntry() : nullptr;
  if (file == nullptr || entry == nullptr) return false;
  *access = TableRowAccess{file, file, memory, entry[offsetof(ObjectDirectoryEntry, kind)], nullptr, file};
  return true;
}

BlockContext TableBlockContext(const CachedBlockParts& parts, const TableRowAccess& access) {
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
  context.rows.blocks = access.blocks;
  context.file = access.blocks;
  context.manager = access.manager;
  context.waits = parts.waits;
  context.buffers = parts.buffers;
  context.object_kind = access.object_kind;
  return context;
}

}  // namespace trelun
