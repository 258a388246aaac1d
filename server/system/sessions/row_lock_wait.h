#pragma once
// Row locks and waits for other transactions. A row that another running
// transaction holds is waited for in that transaction's end queue (kind
// 268, id = its stamp), which its commit or rollback wakes, on the
// session's wake event, at most 512 ms at a time, re-checking
// the session, the stop flags and the time-out; a waiter that others wait
// for runs the deadlock check as it starts to wait and again once it has
// waited half a second. Every exit
// leaves the queue and clears the session's wait notes.
#include <cstdint>

#include "server/system/execute_context.h"
#include "server/system/sessions/lock_wait_services.h"
#include "server/system/virtual_object_manage.h"

namespace trelun {

// The block's test of one row.
class IRowLockTest {
 public:
  virtual ~IRowLockTest() = default;
  // True when the context's transaction may have the row; *holder_stamp
  // is the stamp of the transaction in the way (0 when none). A test that
  // finds a running holder records the wait (waits-for ids) as the stamp
  // manager's visibility test does.
  virtual bool TestRow(int64_t* holder_stamp) = 0;
};

struct RowWaitRequest {
  int64_t row_id = 0;
  const char* table_name = nullptr;  // for the time-out text; null: "unknown"
  uint32_t timeout_ms = 0;           // 0: one test, kNowaitLockUnavailable when taken
};

// 0 granted; kNowaitLockUnavailable, kLockWaitTimeout (with the session's
// message text), kSystemShutDown, or the session check's code.
[[nodiscard]] int32_t WaitRowLock(CExecuteContext& context, IRowLockTest& test, const RowWaitRequest& request,
                                  int64_t* holder_stamp, const LockWaitServices& services);

// Whether a transaction has ended.
class ITransactionEndTest {
 public:
  virtual ~ITransactionEndTest() = default;
  virtual bool Finished(int64_t stamp) = 0;
};

// Waits until the transaction `stamp` has ended (queue 268): 0, or the
// session check's code, kSystemShutDown.
[[nodiscard]] int32_t WaitTransactionEnd(CExecuteContext& context, int64_t stamp, ITransactionEndTest& test,
                                         const LockWaitServices& services);

// A row lock through the table's object manager (slot 3 for memory
// tables, slot 2 for cached ones; for a table kind 3 the caller passes the
// companion's manager). `exclusive_holder` is the stamp the row's lock
// record shows as exclusive holder: the context's own returns 0 at once.
struct RowLockTarget {
  IVirtualObjectManage* manager = nullptr;
  CBsonCellList* list = nullptr;
  int32_t object_id = 0;
  uint8_t mode = 0;
  uint32_t wait_ms = 0;
};
[[nodiscard]] int32_t LockMemoryRow(CExecuteContext& context, const RowLockTarget& target, BlockHeader* block,
                                    int64_t exclusive_holder, const LockWaitServices& services);
[[nodiscard]] int32_t LockCacheRow(CExecuteContext& context, const RowLockTarget& target, int64_t block_number,
                                   const LockWaitServices& services);

// At commit: wakes the waiters of each changed row and of the transaction.
void WakeRowLockWaiters(CLockQueueManage& queues, const int64_t* row_ids, size_t count, int64_t stamp);

}  // namespace trelun
