#pragma once
// Runs a program as a service in the foreground. The dispatcher reports the
// state to the service's status file ("start pending" at once, "running" when
// the main says it is ready, "stop pending" on the stop control, "stopped"
// with the main's exit code when it returns) and turns SIGTERM and SIGINT
// into the stop control.
//
//   int ServiceMain(ServiceContext& context) {
//     ...start up...
//     context.ReportRunning();
//     while (!context.WaitForStop(1)) { ...one turn of work... }
//     ...shut down...
//     return 0;
//   }
//   int exit_code = 0;
//   ServiceResult result = RunServiceDispatcher("TrelunStorage", ServiceMain, &exit_code);
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/event.h"
#include "platform/service/service_result.h"
#include "platform/service/service_status.h"

namespace trelun::platform {

class ServiceContext {
 public:
  ServiceContext(std::string name, ProcessIdentity process);
  ServiceContext(const ServiceContext&) = delete;
  ServiceContext& operator=(const ServiceContext&) = delete;

  const std::string& name() const { return name_; }

  // The service is ready: reports "running". After a stop request the state
  // stays "stop pending".
  [[nodiscard]] ServiceResult ReportRunning();

  // The start goes on (a long recovery): while it is pending, raises the
  // progress its starter watches, at most once a second; a starter waits as
  // long as it rises. Cheap enough to call per unit of work.
  void ReportStartProgress();

  // Called once on the dispatcher's control thread when the stop control
  // arrives, before the stop event is set; it must be thread-safe and quick
  // (post a message, raise a flag). Set it before reporting "running".
  void SetStopHandler(std::function<void()> handler);

  // The stop control: reports "stop pending", runs the stop handler and sets
  // the stop event. Later requests do nothing. A service may call it to stop
  // itself.
  void RequestStop();

  bool StopRequested() const { return stop_requested_.load(std::memory_order_acquire); }

  // True once a stop was requested; waits up to timeout_ms for it.
  bool WaitForStop(uint32_t timeout_ms = kWaitForever) { return stop_event_.Wait(timeout_ms); }

 private:
  friend ServiceResult RunServiceDispatcher(std::string_view name,
                                            const std::function<int(ServiceContext&)>& service_main,
                                            int* exit_code);
  [[nodiscard]] ServiceResult Report(ServiceState state, int exit_code = 0);
  [[nodiscard]] ServiceResult ReportUnlessStopping(ServiceState state);
  [[nodiscard]] ServiceResult WriteStatusLocked(ServiceState state, int exit_code);

  const std::string name_;
  const ProcessIdentity process_;
  std::mutex mutex_;  // orders the state changes and their status writes
  ServiceState state_ = ServiceState::kStopped;  // as last written
  uint64_t start_progress_ = 0;
  std::chrono::steady_clock::time_point progress_written_{};
  std::function<void()> stop_handler_;
  std::atomic<bool> stop_requested_{false};
  Event stop_event_{ResetMode::kManual};
};

using ServiceMainFunction = std::function<int(ServiceContext&)>;

// Runs service_main on the calling thread as the service `name` and returns
// when it does; *exit_code receives its result. kAlreadyRunning when another
// live process runs the same service of this instance (nothing is written
// then) or a dispatcher already runs in this process; kSystemError when the
// status cannot be written or the signals cannot be routed.
[[nodiscard]] ServiceResult RunServiceDispatcher(std::string_view name, const ServiceMainFunction& service_main,
                                                 int* exit_code = nullptr);

// ReportStartProgress of the service this process runs, from code that has
// no context at hand (the steps of a recovery); nothing outside a service.
void ReportServiceStartProgress();

}  // namespace trelun::platform
