/*
 * Resolves a statement node's table entry to a dictionary object and gates which tables row writes
 * may reach. BindTableRef comes first: it leaves the object in context.current_object, which
 * DataFile then reads to decide whether the row writer handed to the constructor applies. The
 * refusals rest on the file kind, the kinds of the table's indexes, and the lists a replay sets
 * beforehand. Index calls take the index itself and do not depend on a bound table.
 */
#include "server/sql/exec/engine/host_table_binder.h"

#include <algorithm>

#include "core/common/result_codes.h"
#include "core/session/binder_records.h"
#include "formats/memory_file_image.h"
#include "server/catalog/dictionary/alter_work_tables.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/exec/engine/bound_set_list.h"
#include "server/sql/binder/document_view.h"
#include "server/storage/cache/cache_seams.h"
#include "server/storage/index/node_key_class.h"
#include "server/storage/memfile/virtual_memory_file.h"
#include "server/storage/storage_call_context.h"
#include "server/sql/statement_rows/index_key_writer.h"
#include "server/sql/statement_rows/table_node.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"

namespace trelun {

namespace {

// Whether row statements keep every key of a memory table: keys in its
// tree nodes in a memory B-tree file, and hash keys. Texts a key kind keeps
// outside its tree are not kept yet: such a table is refused before
// anything is changed.
bool MemoryTableKeysKept(const ObjectInfo& table) {
  const auto* file = static_cast<const IVirtualMemoryFile*>(table.m_pDataFile);
  if (file == nullptr || file->GetFileType() != kMemoryDataFileType) return false;
  // One unsupported index refuses the whole table, while a table without indexes passes. A tree
  // key must match on both file type and key kind; a hash key is accepted on its file type alone.
  for (const IndexInfo* index = table.m_pIndexList; index != nullptr; index = index->m_pNext) {
    const bool tree = index->m_nFileType == kMemoryBTreeFileType && IsTreeKeyKind(index->m_nIndexType);
    if (!tree && index->m_nFileType != kMemoryHashFileType) return false;
  }
  return true;
}

}  // namespace

int32_t HostTableBinder::BindTableRef(CExecuteContext& context, uint8_t* table_node) {
  if (context.arena == nullptr || table_node == nullptr) return kNullArgument;
  const DocumentView view(context.arena);
  BoundTableRef entry{};
  if (!view.Load(AsTableNode(table_node)->table_entry, entry) || entry.object_id <= 0) return kBadArgument;
  // Tested before the dictionary lookup, so a listed id answers kTableNotFound even while its
  // object still exists.
  if (std::find(passed_over_.begin(), passed_over_.end(), entry.object_id) != passed_over_.end()) {
    return kTableNotFound;
  }
  ObjectInfo* table = dictionary_.FindObjectByID(entry.object_id);
  if (table == nullptr) return kTableNotFound;
  if (pass_over_work_tables_ && IsAlterWorkTable(*table)) return kTableNotFound;
  const auto* file = static_cast<const IVirtualMemoryFile*>(table->m_pDataFile);
  // A table with no data file binds successfully here; DataFile then answers null for it. Cached
  // tables skip the index walk.
  if (file != nullptr && file->GetFileType() != kCachedTableFileKind && !MemoryTableKeysKept(*table)) {
    return kUnderDevelopment;
  }
  // The context is written only after every refusal above, so a failed bind leaves the previous
  // current table and node in place.
  context.current_object = table;
  context.table_node = table_node;
  return kOk;
}

ITableDataFile* HostTableBinder::DataFile(CExecuteContext& context) {
  const ObjectInfo* table = context.current_object;
  if (table == nullptr || table->m_pDataFile == nullptr) return nullptr;
  const auto* file = static_cast<const IVirtualMemoryFile*>(table->m_pDataFile);
  if (file->GetFileType() != kCachedTableFileKind && file->GetFileType() != kMemoryDataFileType) return nullptr;
  return cached_rows_;
}

void HostTableBinder::SetIndexModified(CExecuteContext& context, const IndexInfo& index) {
  CBaseIndexFile* file = IndexFileOf(index);
  // An index without a file has nothing to mark, and the caller is not told.
  if (file == nullptr) return;
  StorageCallContext call;
  call.stamp = context.stamp;
  call.session = context.session != nullptr ? context.session->core : nullptr;
  call.buffer = context.arena;
  file->SetFileModified(call);
}

int32_t HostTableBinder::ClearIndex(CExecuteContext&, const IndexInfo&) { return kUnderDevelopment; }

int32_t HostTableBinder::BuildIndex(CExecuteContext&, const IndexInfo&, bool) { return kUnderDevelopment; }

int32_t HostTableBinder::ChangedColumns(CExecuteContext& context, uint8_t* table_node, bool (&changed)[256]) {
  return StatementChangedColumns(context, table_node, changed);
}

}  // namespace trelun
