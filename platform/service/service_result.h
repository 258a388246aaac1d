#pragma once
// Result codes of the service layer: every operation returns one, none throws.
namespace trelun::platform {

enum class ServiceResult {
  kOk,
  kInvalidName,        // not a usable service name (letters, digits, '_', '-', '.')
  kInvalidConfig,      // a registration that cannot be stored or run
  kNotRegistered,      // no Services/NAME.ini
  kBadRegistration,    // the registration file is unreadable or incomplete
  kBadStatus,          // the status file is malformed
  kNoStatus,           // the service has never reported a state
  kDisabled,           // registered with start type "disabled"
  kAlreadyRunning,     // a live process already runs the service
  kNotRunning,         // stop asked of a service that is not running
  kDependencyFailed,   // a dependency could not be started
  kDependencyCycle,    // the dependencies lead back to the service itself
  kSpawnFailed,        // the program could not be started (missing, not executable)
  kStartFailed,        // the program ended before it reported "running"
  kTimeout,            // the wanted state was not reached in time
  kSystemError,        // an operating-system call failed (see errno)
};

// A short English text for logs and messages, e.g. "service start failed".
const char* ServiceResultText(ServiceResult result);

}  // namespace trelun::platform
