#pragma once
// The share lock a reading statement takes on a table it reads: taken with
// the session's wait record, so a session waiting for it shows what it
// waits for, and given back at the statement's end (a transaction that
// keeps its locks keeps it).
#include <cstdint>

#include "server/system/virtual_object_manage.h"

namespace trelun {

class CLockQueueManage;
struct CExecuteContext;
struct ObjectInfo;

// How long a reading statement waits for a table's share lock.
inline constexpr uint32_t kReadTableLockWaitMs = 180000;

// kOk, or the lock's code (27 after the wait, 88 for a system table).
[[nodiscard]] int32_t LockTableShared(CExecuteContext* context, ObjectInfo& object, CLockQueueManage* queues,
                                      const StopFlag* stop, uint32_t wait_ms);
void UnlockTableShared(CExecuteContext* context, ObjectInfo& object, CLockQueueManage* queues);

}  // namespace trelun
