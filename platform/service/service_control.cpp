#include "platform/service/service_control.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "platform/service/detached_process.h"
#include "platform/service/service_files.h"
#include "platform/service/service_registration.h"

namespace trelun::platform {
namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks at the status file and the process again.
constexpr auto kPollInterval = std::chrono::milliseconds(10);

Clock::time_point DeadlineAfter(uint32_t timeout_ms) {
  return Clock::now() + std::chrono::milliseconds(timeout_ms);
}

// Sleeps one interval; false once the deadline has passed.
bool PauseBefore(Clock::time_point deadline) {
  Clock::time_point now = Clock::now();
  if (now >= deadline) return false;
  std::this_thread::sleep_for(std::min<Clock::duration>(kPollInterval, deadline - now));
  return true;
}

// Running or starting: a process that stops or dies runs nothing.
bool IsLive(const ServiceStatus& status) {
  return (status.state == ServiceState::kRunning || status.state == ServiceState::kStartPending) &&
         IsProcessAlive(status.process);
}

// The start time is unknown (0) when the process ended before it was read;
// an older status file of a process that had the same pid is not taken then.
bool IsSameProcess(const ProcessIdentity& reported, const ProcessIdentity& spawned) {
  return reported.pid == spawned.pid &&
         (spawned.start_time == 0 || reported.start_time == spawned.start_time);
}

// Waits until the given process reports "running" under the service's name.
// The bound counts from the start and again from each rise of the start's
// progress: a recovery that keeps reporting is waited for, a hung one is not.
ServiceResult WaitUntilRunning(std::string_view name, const ProcessIdentity& process, uint32_t timeout_ms,
                               const StartAdvanced& advanced) {
  Clock::time_point deadline = DeadlineAfter(timeout_ms);
  uint64_t progress = 0;
  for (;;) {
    ServiceStatus status;
    bool reported = ReadServiceStatus(name, &status) == ServiceResult::kOk &&
                    IsSameProcess(status.process, process);
    if (reported && status.state == ServiceState::kRunning) return ServiceResult::kOk;
    if (reported && status.state == ServiceState::kStartPending && status.start_progress > progress) {
      progress = status.start_progress;
      deadline = DeadlineAfter(timeout_ms);
    }
    if (advanced && advanced()) deadline = DeadlineAfter(timeout_ms);
    if ((reported && status.state == ServiceState::kStopped) || !IsProcessAlive(process)) {
      // Another instance may have won a race to start the same service.
      ServiceStatus now;
      if (QueryService(name, &now) == ServiceResult::kOk && IsLive(now) &&
          now.process.pid != process.pid) {
        return ServiceResult::kAlreadyRunning;
      }
      return ServiceResult::kStartFailed;
    }
    if (!PauseBefore(deadline)) return ServiceResult::kTimeout;
  }
}

ServiceResult WaitUntilEnded(const ProcessIdentity& process, Clock::time_point deadline) {
  while (IsProcessAlive(process)) {
    if (!PauseBefore(deadline)) return ServiceResult::kTimeout;
  }
  return ServiceResult::kOk;
}

ServiceResult SpawnService(std::string_view name, const ServiceConfig& config,
                           ProcessIdentity* process) {
  std::string home = ProgramFolder();
  if (!MakeFolders(JoinPath(home, "Log"), 0700)) return ServiceResult::kSystemError;
  DetachedProcessRequest request;
  request.program = config.program;
  request.arguments = config.arguments;
  // The service must find the same instance as its starter, whatever folder
  // its executable lives in.
  request.environment = EnvironmentWith("TRELUN_HOME", home);
  request.working_folder = home;
  request.output_path = ServiceConsoleLogPath(name);
  pid_t pid = 0;
  ServiceResult result = StartDetachedProcess(request, &pid);
  if (result != ServiceResult::kOk) return result;
  process->pid = pid;
  ReadProcessIdentity(pid, process);  // start time 0 when it ended already
  return ServiceResult::kOk;
}

class Starter {
 public:
  Starter(uint32_t timeout_ms, const StartAdvanced& advanced) : timeout_ms_(timeout_ms), advanced_(advanced) {}

  ServiceResult Start(std::string_view name) {
    if (std::find(path_.begin(), path_.end(), name) != path_.end()) {
      return ServiceResult::kDependencyCycle;
    }
    ServiceConfig config;
    ServiceResult result = ReadServiceRegistration(name, &config);
    if (result != ServiceResult::kOk) return result;
    if (config.start_type == ServiceStartType::kDisabled) return ServiceResult::kDisabled;
    ServiceStatus status;
    result = QueryService(name, &status);
    if (result != ServiceResult::kOk) return result;
    switch (status.state) {
      case ServiceState::kRunning: return ServiceResult::kAlreadyRunning;
      case ServiceState::kStartPending: return Finish(name, status.process);
      case ServiceState::kStopPending:
        result = WaitUntilEnded(status.process, DeadlineAfter(timeout_ms_));
        if (result != ServiceResult::kOk) return result;
        break;
      case ServiceState::kStopped: break;
    }
    result = StartDependencies(name, config);
    if (result != ServiceResult::kOk) return result;
    ProcessIdentity process;
    result = SpawnService(name, config, &process);
    if (result != ServiceResult::kOk) return result;
    return Finish(name, process);
  }

 private:
  ServiceResult Finish(std::string_view name, const ProcessIdentity& process) {
    return WaitUntilRunning(name, process, timeout_ms_, advanced_);
  }

  ServiceResult StartDependencies(std::string_view name, const ServiceConfig& config) {
    path_.emplace_back(name);
    ServiceResult failure = ServiceResult::kOk;
    for (const std::string& dependency : config.dependencies) {
      ServiceResult result = Start(dependency);
      if (result == ServiceResult::kOk || result == ServiceResult::kAlreadyRunning) continue;
      failure = result == ServiceResult::kDependencyCycle ? result
                                                          : ServiceResult::kDependencyFailed;
      break;
    }
    path_.pop_back();
    return failure;
  }

  const uint32_t timeout_ms_;
  const StartAdvanced& advanced_;
  std::vector<std::string> path_;  // the services whose dependencies are being started
};

}  // namespace

ServiceResult QueryService(std::string_view name, ServiceStatus* status) {
  ServiceStatus read;
  ServiceResult result = ReadServiceStatus(name, &read);
  if (result == ServiceResult::kNoStatus) {
    ServiceConfig config;
    result = ReadServiceRegistration(name, &config);
    if (result != ServiceResult::kOk) return result;
    *status = ServiceStatus();
    return ServiceResult::kOk;
  }
  if (result != ServiceResult::kOk) return result;
  if (read.state != ServiceState::kStopped && !IsProcessAlive(read.process)) {
    read.state = ServiceState::kStopped;
    read.ended_unexpectedly = true;
  } else if (read.state != ServiceState::kStopped && IsProcessDying(read.process)) {
    // Killed, its threads still exiting: it runs nothing, and it is gone
    // once its process ends (a start waits for that).
    read.state = ServiceState::kStopPending;
  }
  *status = read;
  return ServiceResult::kOk;
}

ServiceResult StartService(std::string_view name, uint32_t timeout_ms, const StartAdvanced& advanced) {
  if (!IsValidServiceName(name)) return ServiceResult::kInvalidName;
  return Starter(timeout_ms, advanced).Start(name);
}

ServiceResult LaunchService(std::string_view name) {
  if (!IsValidServiceName(name)) return ServiceResult::kInvalidName;
  ServiceConfig config;
  ServiceResult result = ReadServiceRegistration(name, &config);
  if (result != ServiceResult::kOk) return result;
  if (config.start_type == ServiceStartType::kDisabled) return ServiceResult::kDisabled;
  ServiceStatus status;
  result = QueryService(name, &status);
  if (result != ServiceResult::kOk) return result;
  if (status.state != ServiceState::kStopped) return ServiceResult::kAlreadyRunning;
  for (const std::string& dependency : config.dependencies) {
    ServiceStatus needed;
    if (QueryService(dependency, &needed) != ServiceResult::kOk || needed.state != ServiceState::kRunning) {
      return ServiceResult::kDependencyFailed;
    }
  }
  ProcessIdentity process;
  return SpawnService(name, config, &process);
}

ServiceResult StopService(std::string_view name, uint32_t timeout_ms) {
  ServiceStatus status;
  ServiceResult result = QueryService(name, &status);
  if (result != ServiceResult::kOk) return result;
  if (status.state == ServiceState::kStopped) return ServiceResult::kNotRunning;
  if (kill(status.process.pid, SIGTERM) != 0) {
    return errno == ESRCH ? ServiceResult::kNotRunning : ServiceResult::kSystemError;
  }
  return WaitUntilEnded(status.process, DeadlineAfter(timeout_ms));
}

}  // namespace trelun::platform
