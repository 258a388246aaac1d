#include "platform/service/service_result.h"

namespace trelun::platform {

const char* ServiceResultText(ServiceResult result) {
  switch (result) {
    case ServiceResult::kOk: return "success";
    case ServiceResult::kInvalidName: return "invalid service name";
    case ServiceResult::kInvalidConfig: return "invalid service configuration";
    case ServiceResult::kNotRegistered: return "service not registered";
    case ServiceResult::kBadRegistration: return "service registration file damaged";
    case ServiceResult::kBadStatus: return "service status file damaged";
    case ServiceResult::kNoStatus: return "service has no status";
    case ServiceResult::kDisabled: return "service disabled";
    case ServiceResult::kAlreadyRunning: return "service already running";
    case ServiceResult::kNotRunning: return "service not running";
    case ServiceResult::kDependencyFailed: return "service dependency failed to start";
    case ServiceResult::kDependencyCycle: return "service dependencies form a cycle";
    case ServiceResult::kSpawnFailed: return "service program could not be started";
    case ServiceResult::kStartFailed: return "service ended before it was running";
    case ServiceResult::kTimeout: return "service did not respond in time";
    case ServiceResult::kSystemError: return "system error";
  }
  return "unknown service result";
}

}  // namespace trelun::platform
