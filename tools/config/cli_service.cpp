#include "tools/config/cli_service.h"

#include <stdlib.h>

#include <filesystem>
#include <ostream>

#include "core/config/config_access.h"
#include "core/config/config_helper.h"
#include "platform/paths.h"
#include "platform/service/service_control.h"
#include "platform/service/service_registration.h"
#include "platform/service/service_status.h"
#include "tools/config/cli_arguments.h"
#include "tools/config/service_console.h"

namespace trelun {
namespace {

constexpr const char* kStorageService = "TrelunStorage";
constexpr uint32_t kServiceWaitMs = 60000;

// The Log folder the instance's configuration names (the service's own log
// and the server's trace files); empty when it cannot be read.
std::string LogFolderOf(const std::string& home) {
  ConfigHelper config;
  if (!config.Load(platform::JoinPath(home, "TrelunConfig.ini"))) return {};
  return DatabaseFolderOf(config.GetText("System", "databasepath", "")) + "Log/";
}

// Registers the persistence service when it is not: the program beside
// this one, run with "/Service", started automatically with the instance.
platform::ServiceResult EnsureRegistered() {
  platform::ServiceConfig config;
  if (platform::ReadServiceRegistration(kStorageService, &config) == platform::ServiceResult::kOk) {
    return platform::ServiceResult::kOk;
  }
  const std::string self = platform::CurrentProgramPath();
  config.program = std::filesystem::path(self).parent_path() / kStorageService;
  config.arguments = {"/Service"};
  config.start_type = platform::ServiceStartType::kAuto;
  config.description = "Trelun storage service";
  return platform::RegisterService(kStorageService, config);
}

int Start(std::ostream& out, std::ostream& err) {
  const uint64_t console_mark = ServiceConsoleMark(kStorageService);
  platform::ServiceResult result = EnsureRegistered();
  if (result == platform::ServiceResult::kOk) result = platform::StartService(kStorageService, kServiceWaitMs);
  if (result == platform::ServiceResult::kAlreadyRunning) {
    out << kStorageService << " is already running.\n";
    return kExitServiceOk;
  }
  if (result != platform::ServiceResult::kOk) {
    err << kStorageService << " did not start: " << platform::ServiceResultText(result) << "\n"
        << ServiceRefusalSince(kStorageService, console_mark);
    return kExitServiceFailed;
  }
  out << kStorageService << " is running.\n";
  return kExitServiceOk;
}

int Stop(std::ostream& out, std::ostream& err) {
  const platform::ServiceResult result = platform::StopService(kStorageService, kServiceWaitMs);
  if (result == platform::ServiceResult::kNotRunning || result == platform::ServiceResult::kNotRegistered) {
    out << kStorageService << " is not running.\n";
    return kExitServiceOk;
  }
  if (result != platform::ServiceResult::kOk) {
    err << kStorageService << " did not stop: " << platform::ServiceResultText(result) << "\n";
    return kExitServiceFailed;
  }
  out << kStorageService << " stopped.\n";
  return kExitServiceOk;
}

int Status(const std::string& home, std::ostream& out, std::ostream& err) {
  platform::ServiceStatus status;
  const platform::ServiceResult result = platform::QueryService(kStorageService, &status);
  if (result == platform::ServiceResult::kNotRegistered) {
    out << kStorageService << ": not registered\n";
    return kExitServiceNotRunning;
  }
  if (result != platform::ServiceResult::kOk) {
    err << kStorageService << ": " << platform::ServiceResultText(result) << "\n";
    return kExitServiceFailed;
  }
  out << kStorageService << ": " << platform::ServiceStateText(status.state);
  if (status.state != platform::ServiceState::kStopped) {
    out << " (process " << status.process.pid << ")";
  } else if (status.ended_unexpectedly) {
    out << " (ended without stopping)";
  } else if (status.process.pid != 0) {
    out << " (exit code " << status.exit_code << ")";
  }
  out << "\ninstance: " << home << "\n";
  if (const std::string log = LogFolderOf(home); !log.empty()) out << "log folder: " << log << "\n";
  return status.state == platform::ServiceState::kRunning ? kExitServiceOk : kExitServiceNotRunning;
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
