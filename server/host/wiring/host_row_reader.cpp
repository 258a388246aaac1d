/*
 * Reads a row before and after locking it, leaves a copy of the newest bytes in the statement's
 * arena and tells the caller whether they still match what the query saw. Both read requests are
 * members used again for each row, so a reader serves one call at a time.
 */
#include "server/host/wiring/host_row_reader.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/exec/engine/table_row_access.h"
#include "server/system/execute_context.h"

namespace trelun {

// `read` has a meaning only with kOk: it starts as kAsRead and keeps that value on the error
// returns.
int32_t HostRowReader::ReadForChange(CExecuteContext& context, RecordHeadRecord& head, TargetRead* read) {
  *read = TargetRead::kAsRead;
  if (context.current_object == nullptr || context.arena == nullptr || head.data_id == 0) return kNullArgument;
  TableRowAccess access;
  if (!TableRowsOf(*context.current_object, &access)) return kUnderDevelopment;
  ITableRowFile* file = access.rows;
  CachedBlockParts parts;
  parts.context = &context;
  parts.zone = parts_.zone;
  parts.stamps = parts_.stamps;
  parts.waits = &parts_.waits;
  BlockContext block = TableBlockContext(parts, access);

  // What the query saw, before the lock makes the row the statement's.
  seen_.data_id = static_cast<int64_t>(head.data_id);
  seen_.mode = kReadSnapshot;
  seen_.data = nullptr;
  seen_.length = 0;
  if (const int32_t code = file->ReadRecord(block, seen_); code != kOk) return code;

  // Passed by address because LockRecord may replace it with the row's present place; the second
  // read must use the new id.
  auto id = static_cast<DataID>(head.data_id);
  const int32_t locked = file->LockRecord(block, &id, ITableRowFile::kRowLockSessionWait, 0);
  if (locked == ITableRowFile::kRowLockRowDeleted) {
    *read = TargetRead::kGone;
    return kOk;
  }
  if (locked != kOk) return locked;
  head.data_id = id;  // a row that moved is changed where it lies now

  newest_.data_id = static_cast<int64_t>(id);
  newest_.mode = kReadNewest;
  newest_.data = nullptr;
  newest_.length = 0;
  if (const int32_t code = file->ReadRecord(block, newest_); code != kOk) return code;
  if (newest_.data == nullptr || newest_.length <= 0) {
    *read = TargetRead::kGone;
    return kOk;
  }
  const auto length = static_cast<uint32_t>(newest_.length);
  uint32_t handle = 0;
  uint8_t* place = nullptr;
  // The copy lets `head` name the image by handle after the next row has reused `newest_`.
  if (const int32_t code = context.arena->AllocStringSpace(length, handle, place); code != kOk) return code;
  std::memcpy(place, newest_.data, length);
  head.old_image = handle;
  head.old_length = length;
  // Lengths are compared first, so memcmp never runs past the shorter image: 40 bytes seen against
  // 48 now is a change without a byte compared. A row the first read found no data for counts as
  // changed too.
  const bool same = seen_.data != nullptr && seen_.length == newest_.length &&
                    std::memcmp(seen_.data, newest_.data, length) == 0;
  if (!same) *read = TargetRead::kChangedSinceRead;
  return kOk;
}

}  // namespace trelun
