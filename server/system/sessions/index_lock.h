#pragma once
// Index locks: an index is free, shared by any number of transactions, or
// held by one alone. The state lives with the index (IndexLockState, which
// the index descriptor embeds) and changes under its guard; waiters queue
// in the lock queue (kind 256, id = the index id). A holder whose
// transaction has ended no longer stands in the way.
#include <atomic>
#include <cstdint>

#include "core/locks/lock_pair.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/index_lock_state.h"
#include "server/system/sessions/lock_wait_services.h"

namespace trelun {

// Exclusive requests with a time-out up to this never queue: they retry
// every millisecond.
inline constexpr uint32_t kIndexLockShortWaitMs = 100;

// What a lock call needs of an index.
struct IndexLockView {
  IndexLockState* lock = nullptr;
  int32_t index_id = 0;
  const char* table_name = nullptr;  // null: "unknown"
  const char* index_name = "";
};

// What the index lock asks of the stamps and the cluster.
class IIndexLockStamps {
 public:
  virtual ~IIndexLockStamps() = default;
  virtual bool TransactionRunning(int64_t stamp) = 0;
  // Every transaction below it has ended.
  virtual int64_t VisibilityBound() = 0;
  virtual uint8_t NodeState() = 0;
};

// One try under the index's guard: true when granted.
bool TryIndexLock(CExecuteContext& context, const IndexLockView& index, uint8_t mode, IIndexLockStamps& stamps);

// 0 granted; kSystemShutDown, kLockWaitTimeout (with the session's message
// text for time-outs of 100 ms or more), the session check's code.
[[nodiscard]] int32_t LockIndex(CExecuteContext& context, const IndexLockView& index, uint8_t mode,
                                uint32_t timeout_ms, bool share_join, IIndexLockStamps& stamps,
                                const LockWaitServices& services);
void UnlockIndex(CExecuteContext& context, uint8_t mode, const IndexLockView& index, CLockQueueManage& queues);

// Finds an index's lock state by index id (the dictionary), null when gone;
// a state found stays until LeaveIndexLock.
class IIndexLockFinder {
 public:
  virtual ~IIndexLockFinder() = default;
  virtual IndexLockState* FindIndexLock(int32_t index_id) = 0;
  virtual void LeaveIndexLock(int32_t /*index_id*/) {}
};

// Releases every index lock in the session's held list (a sharer's hold,
// or an exclusive hold of the session's transaction) and empties the list.
// Waiters notice at their next wake-up.
void UnlockSessionObjects(SessionInfo& session, IIndexLockFinder& finder);

}  // namespace trelun
