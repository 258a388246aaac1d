#pragma once
// The persistence service's watch over the server: it is queried at every
// loop turn until it has been seen running (or lost, by a kill or a crash,
// after a start made while the watch ran), then at most once every 50 ms
// (a query reads the registration and the process: a dozen file
// operations), and a server found stopped while the status block's
// restart byte is not 0 (it ended without an orderly stop, or stopped
// answering) is started again. The start does not wait for the server to
// report "running", so the loop never stalls; the next turns see how it
// went. "AutoStartService" = 0 turns it off.
#include <cstdint>
#include <functional>
#include <string>

#include "formats/status_block_view.h"
#include "formats/system_file_image.h"
#include "platform/service/service_status.h"

namespace trelun::storage_service {

inline constexpr const char* kServerServiceName = "TrelunService";
inline constexpr uint64_t kServerLookIntervalMs = 50;

class ServerWatchdog {
 public:
  using ClockMs = std::function<uint64_t()>;
  explicit ServerWatchdog(bool enabled, std::string service = kServerServiceName, ClockMs clock_ms = {});

  // One step of the loop turn: once the server was seen running, nothing
  // until the interval since the last look has passed.
  void Step(const SystemFileImage& header, const formats::StatusBlockView& block);

  bool active() const { return active_; }
  bool seen_running() const { return seen_running_; }
  int restarts() const { return restarts_; }
  // The steps that looked at the server so far.
  int looks() const { return looks_; }

 private:
  bool Registered() const;
  bool LookDue();
  void Look(const SystemFileImage& header, const formats::StatusBlockView& block);
  // Before the server was seen: whether this status shows it running, or
  // lost after a start made during the watch.
  void SeeStartedServer(const platform::ServiceStatus& status);

  std::string service_;
  ClockMs clock_ms_;
  bool looked_ = false;
  uint64_t last_look_ms_ = 0;
  int looks_ = 0;
  bool active_;
  bool registered_ = false;
  bool seen_running_ = false;
  // The first query's process, when it had already stopped: a loss of
  // that process is older than the watch.
  bool first_status_read_ = false;
  platform::ProcessIdentity stale_process_;
  int failures_ = 0;
  int restarts_ = 0;
};

}  // namespace trelun::storage_service
