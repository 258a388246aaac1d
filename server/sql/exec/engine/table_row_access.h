#pragma once
// What a statement reaches a table's rows through, whichever kind of data
// file holds the table: the file's row operations, its block lookups and
// the table's manager, and the block context the statement works on them
// with (its execution context, the rollback zone for older row versions,
// the stamps, and for writes the lock-wait services and the compaction
// buffers). Reads and writes build it the same way.
#include <cstdint>

#include "server/sql/exec/engine/cached_block_context.h"
#include "server/storage/blocks/block_context.h"
#include "server/storage/blocks/table_row_file.h"

namespace trelun {

class CCacheTableFile;
class CMemoryFile;
class CTableLockManage;
struct ObjectInfo;

struct TableRowAccess {
  ITableRowFile* rows = nullptr;
  IRowBlockFile* blocks = nullptr;
  CTableLockManage* manager = nullptr;
  uint8_t object_kind = 0;
  // Exactly one is set: the file's own kind.
  CCacheTableFile* cached = nullptr;
  CMemoryFile* memory = nullptr;
};

// The row access of a catalogue table: false for a table without a data
// file or manager, or of a file kind that holds no rows.
bool TableRowsOf(const ObjectInfo& table, TableRowAccess* access);

BlockContext TableBlockContext(const CachedBlockParts& parts, const TableRowAccess& access);

}  // namespace trelun
