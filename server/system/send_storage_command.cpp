#include "server/system/send_storage_command.h"

#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"

namespace trelun {

int32_t SendStorageCommand(const formats::StatusBlockView& block, LockPair& slot_lock,
                           const StorageCommandRequest& request) {
  bool released = false;
  formats::SlotPostOptions options;
  options.deadline_ms = request.limit_ms != 0 ? request.limit_ms : kStorageCommandLimitMs;
  options.storage_running = request.storage_running;
  if (request.release_transactions) {
    options.release_pause = [&] {
      released = true;
      request.release_transactions();
    };
  }
  uint8_t result = 0;
  int32_t rc = kOk;
  {
    CSessionCriticalPtr hold(slot_lock, nullptr);
    rc = formats::PostSlotJob(block, request.command, request.arguments, options, &result);
  }
  if (request.release_transactions && !released) request.release_transactions();
  if (rc != kOk) {
    Trace("SendStorageCommand", kLogSendingStorageCommandFailedResult, request.command, rc);
    return rc;
  }
  switch (result) {
    case 0: return kOk;
    case 10: return kTooManyBackupThreads;
    case 11: return kBackupThreadStartFailed;
    default: return kFailed;
  }
}

}  // namespace trelun
