#pragma once
// The server's side of the status block's command slot for the jobs of
// standby, cluster and flashback work: one poster at a time (the manager's
// command-slot lock pair), arguments before the job code, then a bounded
// wait for the persistence service's answer.
#include <cstdint>
#include <functional>

#include "core/locks/lock_pair.h"
#include "formats/command_slot.h"
#include "formats/status_block_view.h"

namespace trelun {

// The longest a job may run before the poster gives up.
inline constexpr uint32_t kStorageCommandLimitMs = 300000;

struct StorageCommandRequest {
  uint8_t command = 0;
  formats::SlotArguments arguments;
  // Called once when the job passed its checkpoint, or at the end when it
  // never did: the session's transactions may go on. Empty: nothing to release.
  std::function<void()> release_transactions;
  // For tests; 0 means kStorageCommandLimitMs.
  uint32_t limit_ms = 0;
  // Whether the persistence service runs; empty: the block's process id.
  std::function<bool()> storage_running;
};

// 0 for the job's result 0; 81 (kTooManyBackupThreads) for 10, 82
// (kBackupThreadStartFailed) for 11, 1 for any other result;
// kServiceNotRunning when the persistence service is gone, and
// kServiceWaitTimedOut when it did not answer within the limit.
[[nodiscard]] int32_t SendStorageCommand(const formats::StatusBlockView& block, LockPair& slot_lock,
                                         const StorageCommandRequest& request);

}  // namespace trelun
