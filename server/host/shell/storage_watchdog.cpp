/*
 * Keeps a service running from the caller's loop: Step paces itself by next_ms_, queries the
 * service and launches it when stopped, until active_ turns false for good.
 */
#include "server/host/shell/storage_watchdog.h"

#include <utility>

#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "platform/clock.h"
#include "platform/service/service_control.h"
#include "platform/service/service_registration.h"

namespace trelun {
namespace {

constexpr int kReopenAfterFailures = 3;
constexpr uint32_t kPauseAfterStartMs = 100;

}  // namespace

// Registered() reads service_, so service_ must stay declared before active_ in the class.
StorageWatchdog::StorageWatchdog(bool enabled, uint32_t every_ms, std::string service)
    : service_(std::move(service)), every_ms_(every_ms), active_(enabled && Registered()) {}

bool StorageWatchdog::Registered() const {
  platform::ServiceConfig config;
  return platform::ReadServiceRegistration(service_, &config) == platform::ServiceResult::kOk;
}

void StorageWatchdog::Step(uint64_t now_ms) {
  if (!active_ || now_ms < next_ms_) return;
  // Set before the query, so a failed one also waits the full interval.
  next_ms_ = now_ms + every_ms_;
  platform::ServiceStatus status;
  if (platform::QueryService(service_, &status) == platform::ServiceResult::kOk) {
    failures_ = 0;
    if (status.state != platform::ServiceState::kStopped) return;
    const platform::ServiceResult result = platform::LaunchService(service_);
    // Counts launch attempts, whatever their result.
    ++restarts_;
    Trace("Run", kLogStorageServiceStopped, platform::ServiceResultText(result));
    platform::SleepMs(kPauseAfterStartMs);
    return;
  }
  // The count is not reset when the registration is found, so each further failure in a row reads
  // it again.
  if (++failures_ >= kReopenAfterFailures && !Registered()) active_ = false;
}

}  // namespace trelun
