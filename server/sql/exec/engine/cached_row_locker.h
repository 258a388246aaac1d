#pragma once
// The row locks of a locking SELECT on one table (cached or memory): the lock an
// UPDATE takes on a row it changes, so that another session's UPDATE,
// DELETE or locking read of the row waits. Inside a transaction the lock
// saves the row's image and holds until the transaction ends; a statement
// outside one only waits for a holder to end, and holds nothing after it.
// Once locked, the row is read again as it is now (the newest version),
// not as the statement's snapshot saw it.
//
// The row-lock layer has one mode: a shared lock (FOR SHARE) is taken as
// an exclusive one.
#include <cstdint>

#include "server/sql/exec/cached_table_rows.h"
#include "server/sql/exec/query_driver.h"
#include "server/storage/blocks/block_context.h"

namespace trelun {

class ITableRowFile;
struct ObjectInfo;

class CachedRowLocker final : public IRowLocker {
 public:
  // `context` has the statement's lock-wait services; `records` is the
  // step's reader, which reads a locked row's newest version next.
  // `wait_seconds` bounds a waiting lock; negative: the session's
  // lock_wait_timeout.
  CachedRowLocker(ITableRowFile& file, const BlockContext& context, ObjectInfo& table,
                  INewestRecordSource& records, int32_t wait_seconds)
      : file_(file), context_(context), table_(table), records_(records), wait_seconds_(wait_seconds) {}

  // kOk (also for a row deleted meanwhile, which the read then misses);
  // NOWAIT and SKIP LOCKED on a row another transaction holds:
  // kNowaitLockUnavailable; the wait's codes (kLockWaitTimeout, 39, ...).
  [[nodiscard]] int32_t LockRow(DataID id, RowLockMode mode) override;

 private:
  ITableRowFile& file_;
  BlockContext context_;
  ObjectInfo& table_;
  INewestRecordSource& records_;
  int32_t wait_seconds_;
};

}  // namespace trelun
