#include "tools/config/cli_service.h"

#include <stdlib.h>

#include <filesystem>
#include <iterator>
#include <ostream>

#include "core/config/config_access.h"
#include "core/config/config_helper.h"
#include "platform/paths.h"
#include "platform/service/service_control.h"
#include "platform/service/service_registration.h"
#include "platform/service/service_status.h"
#include "tools/config/cli_arguments.h"

namespace trelun {
namespace {

constexpr const char* kStorageService = "TrelunStorage";
constexpr uint32_t kServiceWaitMs = 60000;

// A service of the instance and how it is registered.
struct ServiceProgram {
  const char* name;
  const char* service_switch;
  const char* dependency;  // null: none
  const char* description;
};
// Started in this order, stopped in the reverse one.
constexpr ServiceProgram kServices[] = {
    {kStorageService, "/Service", nullptr, "Trelun storage service"},
    {"TrelunService", "-Service", kStorageService, "The main Trelun service"},
};

// The Log folder the instance's configuration names (the service's own log
// and the server's trace files); empty when it cannot be read.
std::string LogFolderOf(const std::string& home) {
  ConfigHelper config;
  if (!config.Load(platform::JoinPath(home, "TrelunConfig.ini"))) return {};
  return DatabaseFolderOf(config.GetText("System", "databasepath", "")) + "Log/";
}

// Registers a service when it is not: the program of that name beside this
// one, run with its service switch, started automatically with the
// instance (the server after the persistence service).
platform::ServiceResult EnsureRegistered(const ServiceProgram& service) {
  platform::ServiceConfig config;
  if (platform::ReadServiceRegistration(service.name, &config) == platform::ServiceResult::kOk) {
    return platform::ServiceResult::kOk;
  }
  const std::string self = platform::CurrentProgramPath();
  config.program = std::filesystem::path(self).parent_path() / service.name;
  config.arguments = {service.service_switch};
  config.start_type = platform::ServiceStartType::kAuto;
  if (service.dependency != nullptr) config.dependencies = {service.dependency};
  config.description = service.description;
  return platform::RegisterService(service.name, config);
}

int StartOne(const ServiceProgram& service, std::ostream& out, std::ostream& err) {
  platform::ServiceResult result = EnsureRegistered(service);
  if (result == platform::ServiceResult::kOk) result = platform::StartService(service.name, kServiceWaitMs);
  if (result == platform::ServiceResult::kAlreadyRunning) {
    out << service.name << " is already running.\n";
    return kExitServiceOk;
  }
  if (result != platform::ServiceResult::kOk) {
    err << service.name << " did not start: " << platform::ServiceResultText(result) << "\n";
    return kExitServiceFailed;
  }
  out << service.name << " is running.\n";
  return kExitServiceOk;
}

int Start(std::ostream& out, std::ostream& err) {
  for (const ServiceProgram& service : kServices) {
    if (int rc = StartOne(service, out, err); rc != kExitServiceOk) return rc;
  }
  return kExitServiceOk;
}

int StopOne(const char* name, std::ostream& out, std::ostream& err) {
  const platform::ServiceResult result = platform::StopService(name, kServiceWaitMs);
  if (result == platform::ServiceResult::kNotRunning || result == platform::ServiceResult::kNotRegistered) {
    out << name << " is not running.\n";
    return kExitServiceOk;
  }
  if (result != platform::ServiceResult::kOk) {
    err << name << " did not stop: " << platform::ServiceResultText(result) << "\n";
    return kExitServiceFailed;
  }
  out << name << " stopped.\n";
  return kExitServiceOk;
}

// The server first: it asks the persistence service for a last save.
int Stop(std::ostream& out, std::ostream& err) {
  int result = kExitServiceOk;
  for (auto service = std::rbegin(kServices); service != std::rend(kServices); ++service) {
    if (StopOne(service->name, out, err) != kExitServiceOk) result = kExitServiceFailed;
  }
  return result;
}

// One line for the service; false unless it is running.
bool StatusLine(const char* name, std::ostream& out, std::ostream& err, bool* failed) {
  platform::ServiceStatus status;
  const platform::ServiceResult result = platform::QueryService(name, &status);
  if (result == platform::ServiceResult::kNotRegistered) {
    out << name << ": not registered\n";
    return false;
  }
  if (result != platform::ServiceResult::kOk) {
    err << name << ": " << platform::ServiceResultText(result) << "\n";
    *failed = true;
    return false;
  }
  out << name << ": " << platform::ServiceStateText(status.state);
  if (status.state != platform::ServiceState::kStopped) {
    out << " (process " << status.process.pid << ")";
  } else if (status.ended_unexpectedly) {
    out << " (ended without stopping)";
  } else if (status.process.pid != 0) {
    out << " (exit code " << status.exit_code << ")";
  }
  out << "\n";
  return status.state == platform::ServiceState::kRunning;
}

int Status(const std::string& home, std::ostream& out, std::ostream& err) {
  bool all_running = true;
  bool failed = false;
  for (const ServiceProgram& service : kServices) all_running = StatusLine(service.name, out, err, &failed) && all_running;
  out << "instance: " << home << "\n";
  if (const std::string log = LogFolderOf(home); !log.empty()) out << "log folder: " << log << "\n";
  if (failed) return kExitServiceFailed;
  return all_running ? kExitServiceOk : kExitServiceNotRunning;
}

}  // namespace

bool IsServiceCommand(const std::vector<std::string>& arguments) {
  return !arguments.empty() && (arguments[0] == "start" || arguments[0] == "stop" || arguments[0] == "status");
}

int RunServiceCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  if (!IsServiceCommand(arguments) || arguments.size() > 2) {
    err << "usage: trelun-config start|stop|status [DIR]\n";
    return kExitUsage;
  }
  if (arguments.size() == 2) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::absolute(arguments[1], error);
    if (error || !std::filesystem::is_directory(folder)) {
      err << "not a folder: " << arguments[1] << "\n";
      return kExitUsage;
    }
    setenv("TRELUN_HOME", folder.c_str(), 1);
  }
  const std::string home = platform::ProgramFolder();
  if (arguments[0] == "start") return Start(out, err);
  if (arguments[0] == "stop") return Stop(out, err);
  return Status(home, out, err);
}

}  // namespace trelun
