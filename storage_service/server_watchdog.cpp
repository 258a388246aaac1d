#include "storage_service/server_watchdog.h"

#include <utility>

#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "platform/clock.h"
#include "platform/service/service_control.h"
#include "platform/service/service_registration.h"

namespace trelun::storage_service {
namespace {

constexpr const char* kLogName = "PostMessageLoop";
// Failed queries in a row after which the registration is looked up again.
constexpr int kReopenAfterFailures = 3;

}  // namespace

ServerWatchdog::ServerWatchdog(bool enabled, std::string service, ClockMs clock_ms)
    : service_(std::move(service)), clock_ms_(std::move(clock_ms)), active_(enabled) {
  if (!clock_ms_) clock_ms_ = platform::MonotonicMs;
  // Without the watch the server counts as seen, and nothing more happens.
  seen_running_ = !enabled;
}

bool ServerWatchdog::Registered() const {
  platform::ServiceConfig config;
  return platform::ReadServiceRegistration(service_, &config) == platform::ServiceResult::kOk;
}

bool ServerWatchdog::LookDue() {
  const uint64_t now = clock_ms_();
  // Until the server has been seen running every step looks: a server that
  // fails soon after its start must still be seen, or it is never started
  // again. A clock that went back counts as a look due.
  if (seen_running_ && looked_ && now >= last_look_ms_ && now - last_look_ms_ < kServerLookIntervalMs) return false;
  looked_ = true;
  last_look_ms_ = now;
  ++looks_;
  return true;
}

void ServerWatchdog::Step(const SystemFileImage& header, const formats::StatusBlockView& block) {
  if (!active_ || !LookDue()) return;
  Look(header, block);
}

void ServerWatchdog::SeeStartedServer(const platform::ServiceStatus& status) {
  if (!first_status_read_) {
    first_status_read_ = true;
    if (status.state == platform::ServiceState::kStopped) stale_process_ = status.process;
  }
  if (status.state == platform::ServiceState::kRunning) seen_running_ = true;
  // A server started after the watch began can be lost before a look finds
  // it running (a slow loop turn under load): it ended without reporting
  // "stopped", and it is not the process that had ended before the watch.
  if (status.state == platform::ServiceState::kStopped && status.ended_unexpectedly &&
      !(status.process == stale_process_)) {
    seen_running_ = true;
  }
}

void ServerWatchdog::Look(const SystemFileImage& header, const formats::StatusBlockView& block) {
  if (!seen_running_ && !registered_) registered_ = Registered();
  // One query serves both the first sight of the server and the check.
  platform::ServiceStatus status;
  const platform::ServiceResult queried =
      registered_ ? platform::QueryService(service_, &status) : platform::ServiceResult::kNotRegistered;
  if (!seen_running_) {
    if (queried == platform::ServiceResult::kOk) SeeStartedServer(status);
    if (!seen_running_) return;
  }
  if (!registered_ || !header.valid()) return;
  if (queried == platform::ServiceResult::kOk) {
    failures_ = 0;
    const bool restart = block.valid() && block.Presence() != formats::ServerPresence::kNone;
    if (status.state == platform::ServiceState::kStopped && restart) {
      const platform::ServiceResult result = platform::LaunchService(service_);
      ++restarts_;
      Trace(kLogName, kLogTrelunServiceStopped, platform::ServiceResultText(result));
      platform::SleepMs(100);
    }
    return;
  }
  // The count is not reset by the lookup: a registration that stays but
  // cannot be queried is looked up again at every further failure.
  if (++failures_ >= kReopenAfterFailures) {
    registered_ = Registered();
    if (!registered_) active_ = false;
  }
}

}  // namespace trelun::storage_service
