#include "server/host/cached_row_reader.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/system/execute_context.h"

namespace trelun {
namespace {

// Row lock that waits the session's lock time-out.
constexpr uint8_t kSessionWaitLock = 1;
// The row lock's answer for a row deleted and committed: nothing to lock.
constexpr int32_t kLockedRowDeleted = -1;

}  // namespace

int32_t CachedRowReader::ReadForChange(CExecuteContext& context, RecordHeadRecord& head, TargetRead* read) {
  *read = TargetRead::kAsRead;
  CCacheTableFile* file = nullptr;
  CTableManage* manager = nullptr;
  const uint64_t data_id = head.data_id;
  if (context.current_object == nullptr || context.arena == nullptr || data_id == 0 ||
      !CachedTableOf(*context.current_object, &file, &manager)) {
    return kNullArgument;
  }
  CachedBlockParts parts;
  parts.context = &context;
  parts.zone = parts_.zone;
  parts.stamps = parts_.stamps;
  parts.waits = &parts_.waits;
  BlockContext block = CachedBlockContext(parts, *file, *manager);
  auto id = static_cast<DataID>(data_id);
  if (const int32_t code = file->LockRecord(block, &id, kSessionWaitLock, 0); code != kOk) {
    if (code != kLockedRowDeleted) return code;
    *read = TargetRead::kGone;
    return kOk;
  }
  newest_.data_id = static_cast<int64_t>(data_id);
  newest_.mode = kReadNewest;
  newest_.data = nullptr;
  if (const int32_t code = file->ReadRecord(block, newest_); code != kOk) return code;
  if (newest_.data == nullptr) {
    *read = TargetRead::kGone;
    return kOk;
  }
  // The version committed before the transaction took the row: one the
  // snapshot does not see was written after the query read the row.
  committed_.data_id = static_cast<int64_t>(data_id);
  committed_.mode = kReadBeforeTransaction;
  committed_.data = nullptr;
  const int32_t before = file->ReadRecord(block, committed_);
  if (before != kOk && before != kRollbackTimestampFailed) return before;
  if (before == kOk && committed_.data != nullptr && !StampVisible(block.rows, committed_.version_stamp)) {
    *read = TargetRead::kChangedSinceRead;
  }
  uint8_t* place = nullptr;
  uint32_t handle = 0;
  const auto length = static_cast<uint32_t>(newest_.length);
  if (context.arena->AllocStringSpace(length, handle, place) != 0) return kOutOfMemory;
  if (length > 0) std::memcpy(place, newest_.data, length);
  head.old_image = handle;
  head.old_length = length;
  return kOk;
}

}  // namespace trelun
