#pragma once
// The boundary of every entry point of the library: an exception that
// escapes the call is caught here, never passed to the host program. The
// locks the call still records are left, the failure is logged under
// "ExceptionHandler" with code 100000000, and the entry point returns kException.
// The library installs no signal handler: signals belong to the host
// program, which may install the crash handler with this log as its path.
#include <cstdint>
#include <exception>

#include "core/locks/core_session_context.h"

namespace trelun::client {

inline constexpr int32_t kEntryExceptionResult = 2;
inline constexpr int32_t kCrashTextCode = 100000000;

// Leaves the call's recorded locks and logs the failure; gives kException.
int32_t EndFailedEntry(const char* name, const char* what, CoreSessionContext* call) noexcept;

// Runs body(&call), where `call` records the locks the entry point takes.
template <typename Body>
int32_t GuardedEntry(const char* name, Body&& body) noexcept {
  CoreSessionContext call;
  try {
    return body(&call);
  } catch (const std::exception& failure) {
    return EndFailedEntry(name, failure.what(), &call);
  } catch (...) {
    return EndFailedEntry(name, "unknown exception", &call);
  }
}

}  // namespace trelun::client
