#include "client/trace/entry_guard.h"

#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"

namespace trelun::client {

int32_t EndFailedEntry(const char* name, const char* what, CoreSessionContext* call) noexcept {
  ReleaseSessionLocks(call);
  try {
    Trace("ExceptionHandler", 0, kCrashTextCode, "ExceptionName:%s      Operation:%s", what, name);
  } catch (...) {
    // Logging is all that is left to fail; the caller still gets its code.
  }
  return kEntryExceptionResult;
}

}  // namespace trelun::client
