#pragma once
// Starting, stopping and querying registered services, from a tool, a client
// or the other service. Every wait is bounded by the time-out given.
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/service/service_result.h"
#include "platform/service/service_status.h"

namespace trelun::platform {

inline constexpr uint32_t kDefaultServiceTimeoutMs = 30000;

// The state of a service: the status file as the service last wrote it, but
// "stopped" when its process no longer lives, and "stop pending" while it
// dies (IsProcessDying), whatever the file says.
// A registered service that never ran is stopped; kNotRegistered when there
// is neither a registration nor a status.
[[nodiscard]] ServiceResult QueryService(std::string_view name, ServiceStatus* status);

// Starts the registered dependencies first (recursively, each one waited
// for), then the service's program as a detached process with
// TRELUN_HOME set to this instance's program folder, and waits up to
// timeout_ms for each service to report "running".
//   kAlreadyRunning   the service itself already runs (a running dependency is fine)
//   kStartFailed      the program ended before it reported "running"
//   kTimeout          it still had not reported "running" (the process is left as it is)
//   kDependencyFailed, kDependencyCycle, kDisabled, kSpawnFailed, kNotRegistered, ...
// `advanced`, when given, is asked at each look while a service starts
// whether it has advanced since the last look, as the caller can tell
// (the server's recovery, through the status block): true counts the
// bound again, as a rise of the service's start progress does.
using StartAdvanced = std::function<bool()>;
[[nodiscard]] ServiceResult StartService(std::string_view name, uint32_t timeout_ms = kDefaultServiceTimeoutMs,
                                         const StartAdvanced& advanced = {});

// Starts a registered service and returns once its process is spawned,
// without waiting for "running": for a caller that must not stall, such as
// a watchdog loop, which sees the outcome in its next queries. The
// dependencies must already run (none is started).
//   kAlreadyRunning   the service runs, or is starting or stopping
//   kDependencyFailed a dependency does not run
//   kDisabled, kSpawnFailed, kNotRegistered, kInvalidName, ...
[[nodiscard]] ServiceResult LaunchService(std::string_view name);

// Asks a running service to stop (SIGTERM, which the dispatcher turns into
// the stop control) and waits up to timeout_ms for its process to end.
// kNotRunning when it does not run; kTimeout when it has not ended in time.
[[nodiscard]] ServiceResult StopService(std::string_view name, uint32_t timeout_ms = kDefaultServiceTimeoutMs);

}  // namespace trelun::platform
