#include "client/trace/entry_guard.h"

#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"

namespace trelun::client {

int32_t EndFailedEntry(const char* name, const char* what, CoreSessionContext* call) noexcept {
  ReleaseSessionLocks(call);
  try {
    Trace("ExceptionHandler", kLogExceptionNameOperation, what, name);
  } catch (...) {
    // Logging is all that is left to fail; the caller still gets its code.
  }
  return kEntryExceptionResult;
}

}  // namespace trelun::client
