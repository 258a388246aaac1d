#include "server/host/cached_row_locker.h"

#include <algorithm>

#include "core/common/result_codes.h"
#include "server/storage/cache/cache_table_file.h"
#include "server/system/execute_context.h"

namespace trelun {
namespace {

// LockRecord's wait kinds: the session's lock time-out, or given seconds.
constexpr uint8_t kWaitAsTheSessionAllows = 1;
constexpr uint8_t kWaitGivenSeconds = 4;
// The row lock's answer for a row deleted since it was found.
constexpr int32_t kRowDeleted = -1;

}  // namespace

int32_t CachedRowLocker::LockRow(DataID id, RowLockMode mode) {
  CExecuteContext* exec = context_.exec();
  if (exec == nullptr || context_.waits == nullptr) return kNullArgument;
  uint8_t kind = kWaitGivenSeconds;
  uint16_t seconds = 0;  // NOWAIT and SKIP LOCKED: one look
  if (mode == RowLockMode::kWait && wait_seconds_ < 0) {
    kind = kWaitAsTheSessionAllows;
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
  if (code != kOk && code != kRowDeleted) return code;
  // A row deleted meanwhile has no newest version: the read misses it.
  records_.ReadNewestNext(id);
  return kOk;
}

}  // namespace trelun
