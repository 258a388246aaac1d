#pragma once
// Registration of a service: Services/NAME.ini in the program folder says
// which program runs the service, with which arguments, how it is started
// and which services must run before it. Starting at boot is left to the
// host's init system; the start type only tells whether a start is allowed.
#include <string>
#include <string_view>
#include <vector>

#include "platform/service/service_result.h"

namespace trelun::platform {

enum class ServiceStartType { kAuto, kDemand, kDisabled };

struct ServiceConfig {
  std::string program;                     // absolute path of the executable
  std::vector<std::string> arguments;      // given to it after its own path
  ServiceStartType start_type = ServiceStartType::kDemand;
  std::vector<std::string> dependencies;   // service names, started first
  std::string description;                 // one line for people

  bool operator==(const ServiceConfig&) const = default;
};

// Writes (or replaces) the registration, owner-only. kInvalidName for a bad
// name, kInvalidConfig when the program is not an absolute path, a text
// holds a line break or a NUL, a dependency name is invalid, or the service
// depends on itself.
[[nodiscard]] ServiceResult RegisterService(std::string_view name, const ServiceConfig& config);

// Removes the registration; kNotRegistered when there is none. A process
// that runs the service keeps running until it is stopped.
[[nodiscard]] ServiceResult UnregisterService(std::string_view name);

[[nodiscard]] ServiceResult ReadServiceRegistration(std::string_view name, ServiceConfig* config);

}  // namespace trelun::platform
