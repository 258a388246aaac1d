#pragma once
// The block context a statement works on a cached table's file with: its
// execution context, the rollback zone for older row versions, the stamps,
// and for writes the lock-wait services and the compaction buffers. Reads
// and writes build it the same way.
#include "server/storage/blocks/block_context.h"

namespace trelun {

class CCacheTableFile;
class CRollbackZoneManage;
class CTableManage;
class CTimestampManage;
struct CExecuteContext;
struct LockWaitServices;

struct CachedBlockParts {
  CExecuteContext* context = nullptr;
  CRollbackZoneManage* zone = nullptr;
  CTimestampManage* stamps = nullptr;
  const LockWaitServices* waits = nullptr;  // null for a reader
  BlockBufferPool* buffers = nullptr;       // null for a reader
};

BlockContext CachedBlockContext(const CachedBlockParts& parts, CCacheTableFile& file, CTableManage& table);

}  // namespace trelun
