// The row-file forms of a cached table file's slots that take a pin or a
// manager of their own: each pins what it needs for the one call and works
// on the context's table.
#include "core/common/result_codes.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/cache/cache_table_file.h"

namespace trelun {

int32_t CCacheTableFile::CountTableRecords(BlockContext& context, int64_t* count) {
  *count = 0;
  auto* manager = dynamic_cast<CTableManage*>(context.manager);
  if (manager == nullptr) return kNullArgument;
  return CountRecords(context, *manager, count);
}

int32_t CCacheTableFile::RecoverRowSlot(BlockContext& context, DataID id, uint8_t state, int32_t length) {
  CacheBlockGuard guard(services_.cache);
  return RecoverDataID(context, guard, id, state, length);
}

int32_t CCacheTableFile::ReplayRecordedBlock(BlockContext& context, const BlockLockCell& cell) {
  auto* manager = dynamic_cast<CTableManage*>(context.manager);
  if (manager == nullptr) return kNullArgument;
  CacheBlockGuard guard(services_.cache);
  return ReplayBlockCell(context, guard, *manager, cell);
}

}  // namespace trelun
