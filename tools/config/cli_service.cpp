#include "tools/config/cli_service.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <ostream>

#include "core/config/config_access.h"
#include "core/config/config_helper.h"
#include "platform/folder_ops.h"
#include "platform/paths.h"
#include "platform/service/service_control.h"
#include "platform/service/service_files.h"
#include "platform/service/service_registration.h"
#include "platform/service/service_status.h"
#include "storage_service/own_log.h"
#include "tools/config/cli_arguments.h"
#include "tools/config/cli_delete.h"
#include "tools/config/recovery_follower.h"
#include "tools/config/service_console.h"
#include "tools/config/service_instance_check.h"
#include "tools/config/service_log_tail.h"

namespace trelun {
namespace {

constexpr const char* kProgram = "trelun-config: ";
constexpr const char* kStorageService = "TrelunStorage";
constexpr uint32_t kServiceWaitMs = 60000;
constexpr size_t kLogLinesShown = 10;
// File times of some file systems trail the clock by a tick: a log written
// just after the start may look a little older than the start.
constexpr std::chrono::seconds kFileTimeSlack{2};

// A service of the instance and how it is registered.
struct ServiceProgram {
  const char* name;
  const char* service_switch;
  const char* dependency;  // null: none
  const char* description;
  const char* own_log_prefix;  // null: it keeps no log of its own the tool reads
  bool follows_recovery;       // its start recovers from the redo log (the status block tells how far)
};
// Started in this order, stopped in the reverse one.
constexpr ServiceProgram kServices[] = {
    {kStorageService, "/Service", nullptr, "Trelun storage service", storage_service::kOwnLogPrefix, false},
    {"TrelunService", "-Service", kStorageService, "The main Trelun service", "TrelunService", true},
};

// The Log folder the instance's configuration names (the service's own log
// and the server's trace files); empty when it cannot be read.
std::string LogFolderOf(const std::string& home) {
  ConfigHelper config;
  if (!config.Load(platform::JoinPath(home, kConfigFileName))) return {};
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

// The log of a start that ended early: the service's own log (in the
// instance's log folder, or in the program folder when it ended before it
// had read the configuration), else its console log; empty when neither was
// written since.
std::string LogOfThisStart(const ServiceProgram& service, const std::string& home,
                           std::filesystem::file_time_type since) {
  std::string log;
  if (service.own_log_prefix != nullptr) {
    log = NewestOwnLogSince({LogFolderOf(home), home}, service.own_log_prefix, since);
  }
  if (const std::string console = platform::ServiceConsoleLogPath(service.name);
      log.empty() && WrittenSince(console, since)) {
    log = console;
  }
  return log;
}

// Where a start that ended early without a word says why: the end of its log.
void ShowWhyItEnded(const ServiceProgram& service, const std::string& home, std::filesystem::file_time_type since,
                    std::ostream& err) {
  const std::string log = LogOfThisStart(service, home, since);
  const std::vector<std::string> lines =
      log.empty() ? std::vector<std::string>{} : LastLines(log, kLogLinesShown, storage_service::kOwnLogHeaderLine);
  if (lines.empty()) {
    const std::string log_folder = LogFolderOf(home);
    err << "No log of this start was found" << (log_folder.empty() ? "" : "; its log folder is " + log_folder) << ".\n";
    return;
  }
  err << "The end of its log " << log << ":\n";
  for (const std::string& line : lines) err << "  " << line << "\n";
}

int StartOne(const ServiceProgram& service, const std::string& home, std::ostream& out, std::ostream& err) {
  const auto since = std::filesystem::file_time_type::clock::now() - kFileTimeSlack;
  const uint64_t console_mark = ServiceConsoleMark(service.name);
  platform::ServiceResult result = EnsureRegistered(service);
  // The server's recovery keeps the start waiting while it advances, shown
  // on a terminal as it goes.
  const bool terminal = &out == &std::cout && isatty(STDOUT_FILENO) == 1;
  RecoveryFollower recovery(terminal ? &out : nullptr);
  const platform::StartAdvanced advanced = [&recovery] { return recovery.Advanced(); };
  if (result == platform::ServiceResult::kOk) {
    result = platform::StartService(service.name, kServiceWaitMs,
                                    service.follows_recovery ? advanced : platform::StartAdvanced{});
  }
  recovery.Finish();
  if (result == platform::ServiceResult::kAlreadyRunning) {
    out << service.name << " is already running.\n";
    return kExitServiceOk;
  }
  if (result != platform::ServiceResult::kOk) {
    err << service.name << " did not start: " << platform::ServiceResultText(result) << "\n";
    // Its refusal, as it printed it, and where its log is; else the end of
    // its log.
    const std::string refusal = ServiceRefusalSince(service.name, console_mark);
    err << refusal;
    if (result == platform::ServiceResult::kStartFailed) {
      if (refusal.empty()) {
        ShowWhyItEnded(service, home, since, err);
      } else if (const std::string log = LogOfThisStart(service, home, since); !log.empty()) {
        err << "Its log: " << log << "\n";
      }
    }
    return kExitServiceFailed;
  }
  out << service.name << " is running.\n";
  return kExitServiceOk;
}

int Start(const std::string& home, std::ostream& out, std::ostream& err) {
  if (const std::string missing = MissingInstancePart(home); !missing.empty()) {
    err << kProgram << home << " holds no instance: " << missing << "\n";
    return kExitUsage;
  }
  for (const ServiceProgram& service : kServices) {
    if (int rc = StartOne(service, home, out, err); rc != kExitServiceOk) return rc;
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
    platform::ServiceStatus status;
    if (platform::QueryService(name, &status) == platform::ServiceResult::kOk &&
        status.state != platform::ServiceState::kStopped) {
      err << "It still runs as process " << status.process.pid << ": run stop again once it has finished its work,"
          << " or end it with kill " << status.process.pid << " (its last changes are then recovered at the next"
          << " start).\n";
    }
    return kExitServiceFailed;
  }
  out << name << " stopped.\n";
  return kExitServiceOk;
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
  if (!all_running) out << "Start them with: trelun-config start " << home << "\n";
  return all_running ? kExitServiceOk : kExitServiceNotRunning;
}

}  // namespace

// The server first: it asks the persistence service for a last save.
int StopInstanceServices(std::ostream& out, std::ostream& err) {
  int result = kExitServiceOk;
  for (auto service = std::rbegin(kServices); service != std::rend(kServices); ++service) {
    if (StopOne(service->name, out, err) != kExitServiceOk) result = kExitServiceFailed;
  }
  return result;
}

bool IsServiceCommand(const std::vector<std::string>& arguments) {
  return !arguments.empty() && (arguments[0] == "start" || arguments[0] == "stop" || arguments[0] == "status" ||
                                 arguments[0] == "delete");
}

std::string ServiceUsageFault(const std::vector<std::string>& arguments) {
  if (!IsServiceCommand(arguments)) return "not a service command";
  const std::string& command = arguments[0];
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (word == "--yes") return "--yes is taken by delete only, not by " + command;
    if (word.starts_with("-")) return "unknown option for " + command + ": " + word;
    if (i > 1) return command + " takes one instance folder; " + word + " is one too many";
  }
  return "";
}

int RunServiceCommand(const std::vector<std::string>& given_arguments, std::ostream& out, std::ostream& err) {
  // delete alone takes --yes, anywhere after the command.
  std::vector<std::string> arguments;
  bool assume_yes = false;
  for (const std::string& argument : given_arguments) {
    if (argument == "--yes" && !arguments.empty() && arguments[0] == "delete") {
      assume_yes = true;
    } else {
      arguments.push_back(argument);
    }
  }
  if (const std::string fault = ServiceUsageFault(arguments); !fault.empty()) {
    err << kProgram << fault << "\n"
        << "usage: trelun-config start|stop|status [DIR], trelun-config delete [DIR] [--yes]\n";
    return kExitUsage;
  }
  const std::string& command = arguments[0];
  // Without a folder the program folder would be taken: the build's own
  // folder, which holds no instance and must not collect one's files.
  const char* home_variable = getenv("TRELUN_HOME");
  const std::string given = arguments.size() == 2 ? arguments[1] : (home_variable ? home_variable : "");
  if (given.empty()) {
    err << kProgram << command << " needs the instance folder: give it as DIR (trelun-config " << command
        << " DIR) or in the variable TRELUN_HOME\n";
    return kExitUsage;
  }
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::absolute(given, error);
  if (error || !std::filesystem::is_directory(folder)) {
    err << kProgram << "not a folder: " << given << (arguments.size() == 2 ? "" : " (TRELUN_HOME)") << "\n";
    return kExitUsage;
  }
  setenv("TRELUN_HOME", folder.c_str(), 1);
  const std::string home = platform::ProgramFolder();
  if (command == "start") return Start(home, out, err);
  if (command == "delete") return DeleteInstance(home, assume_yes, out, err);
  // A service registered in the folder is stopped and shown even when its
  // configuration has gone; a folder with neither is a wrong folder.
  if (!platform::PathExists(platform::JoinPath(home, kConfigFileName)) &&
      !platform::PathExists(platform::ServiceRegistrationPath(kStorageService))) {
    err << kProgram << home << " holds no instance: it has no " << kConfigFileName << "\n";
    return kExitUsage;
  }
  if (command == "stop") return StopInstanceServices(out, err);
  return Status(home, out, err);
}

}  // namespace trelun
