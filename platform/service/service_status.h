#pragma once
// The state a service reports, kept in a status file of the instance
// namespace. Only the process that runs the service (through the
// dispatcher) writes it; every write replaces the whole file at once.
#include <string_view>

#include "platform/service/process_identity.h"
#include "platform/service/service_result.h"

namespace trelun::platform {

enum class ServiceState { kStopped, kStartPending, kStopPending, kRunning };

// "stopped", "start pending", "stop pending", "running".
const char* ServiceStateText(ServiceState state);

struct ServiceStatus {
  ServiceState state = ServiceState::kStopped;
  ProcessIdentity process;  // the process that runs (or ran) the service
  int exit_code = 0;        // the service main's result, once stopped
  // Raised by a starting service while its start goes on (a recovery that
  // takes minutes): a starter waits as long as it keeps rising.
  uint64_t start_progress = 0;
  // Set by QueryService when the process ended without reporting "stopped"
  // (killed, crashed); exit_code then means nothing. Not stored in the file.
  bool ended_unexpectedly = false;
};

[[nodiscard]] ServiceResult WriteServiceStatus(std::string_view name, const ServiceStatus& status);

// The status as last written: kNoStatus when the service never wrote one,
// kBadStatus when the file is malformed. The file is taken as it is: whether
// its process still lives is for QueryService to judge.
[[nodiscard]] ServiceResult ReadServiceStatus(std::string_view name, ServiceStatus* status);

}  // namespace trelun::platform
