#include "server/sql/exec/engine/cached_row_locker.h"

#include <algorithm>

#include "core/common/result_codes.h"
#include "server/storage/blocks/table_row_file.h"
#include "server/system/execute_context.h"

namespace trelun {

int32_t CachedRowLocker::LockRow(DataID id, RowLockMode mode) {
  CExecuteContext* exec = context_.exec();
  if (exec == nullptr || context_.waits == nullptr) return kNullArgument;
  uint8_t kind = ITableRowFile::kRowLockGivenWait;
  uint16_t seconds = 0;  // NOWAIT and SKIP LOCKED: one look
  if (mode == RowLockMode::kWait && wait_seconds_ < 0) {
    kind = ITableRowFile::kRowLockSessionWait;
  } else if (mode == RowLockMode::kWait) {
    seconds = static_cast<uint16_t>(std::min(wait_seconds_, 0xFFFF));
  }
  // The row's lock mutex is found through the statement's current table,
  // which must be this step's so that every session takes the same one.
  ObjectInfo* current = exec->current_object;
  exec->current_object = &table_;
  DataID at = id;
  int32_t code = file_.LockRecord(context_, &at, kind, seconds);
  exec->current_object = current;
  if (code != kOk && code != ITableRowFile::kRowLockRowDeleted) return code;
  // A row deleted meanwhile has no newest version: the read misses it.
  records_.ReadNewestNext(id);
  return kOk;
}

}  // namespace trelun
