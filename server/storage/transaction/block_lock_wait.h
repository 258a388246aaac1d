#pragma once
// The wait of a block-lock request, alike for the blocks of memory tables
// and of cached tables: the request is tried, and while a running
// transaction holds the block the requester waits in the block's lock
// queue (kind = the file number, id = the block number) until it is
// granted, its time runs out, the session is ended or the service stops.
// What a grant is and where the lock's state lives belongs to the table's
// object manager, which hands in one attempt.
#include <cstdint>
#include <functional>

#include "server/storage/transaction/table_lock.h"

namespace trelun {

// Block-lock request types.
inline constexpr uint8_t kBlockLockCheck = 1;
inline constexpr uint8_t kBlockLockMutex = 2;
inline constexpr uint8_t kBlockLockShare = 3;
inline constexpr uint8_t kBlockLockMerge = 4;

class IBlockLockAttempt {
 public:
  virtual ~IBlockLockAttempt() = default;
  // One try: 0 granted, 27 refused for now, any other code ends the wait.
  [[nodiscard]] virtual int32_t TryGrant() = 0;
  // The stamp of the transaction that holds the block alone, 0 none.
  virtual int64_t Holder() const = 0;
  // Records in the session what it waits for.
  virtual void RecordWait() = 0;
};

struct BlockLockWaitRequest {
  CExecuteContext* context = nullptr;
  CLockQueueManage* queues = nullptr;
  const StopFlag* stop = nullptr;
  LockWaiter* waiter = nullptr;
  uint8_t queue_kind = 0;  // the file number
  int64_t queue_id = 0;    // the block number
  uint32_t wait_ms = 0;
  uint8_t type = 0;        // kBlockLockCheck .. kBlockLockMerge
};

// 0 granted, 27 after the time-out, 18 when the service stops, or the code
// of the attempt, the session check or the queue. *waited tells whether
// the request waited.
[[nodiscard]] int32_t WaitBlockLock(const BlockLockWaitRequest& request, const TableLockServices& services,
                                    IBlockLockAttempt& attempt, uint8_t* waited);

// The statement's block-lock list at the statement's end. Visits every
// cell naming a block whose lock was not released one by one; a list that
// cannot be walked further is logged (under `log_name`, `message`) and
// ends the walk.
void VisitHeldCells(CBsonCellList& list, const char* log_name, int32_t message,
                    const std::function<void(uint8_t* cell, uint32_t block_number)>& visit);
// Then wakes each such block's queue and clears its cell (the link to the
// next cell stays).
void ClearHeldCells(CBsonCellList& list, CLockQueueManage* queues, uint8_t file_number, const char* log_name,
                    int32_t message);

}  // namespace trelun
