#pragma once
// The persistence service's watch over the server: once the server has been
// seen running, every loop turn queries it, and a server found stopped
// while the status block's restart byte is not 0 (it ended without an
// orderly stop, or stopped answering) is started again. The start does not
// wait for the server to report "running", so the loop never stalls;
// the next turns see how it went. "AutoStartService" = 0 turns it off.
#include <cstdint>
#include <string>

#include "formats/status_block_view.h"
#include "formats/system_file_image.h"

namespace trelun::storage_service {

inline constexpr const char* kServerServiceName = "TrelunService";

class ServerWatchdog {
 public:
  explicit ServerWatchdog(bool enabled, std::string service = kServerServiceName);

  // One step of the loop turn.
  void Step(const SystemFileImage& header, const formats::StatusBlockView& block);

  bool active() const { return active_; }
  bool seen_running() const { return seen_running_; }
  int restarts() const { return restarts_; }

 private:
  bool Registered() const;

  std::string service_;
  bool active_;
  bool registered_ = false;
  bool seen_running_ = false;
  int failures_ = 0;
  int restarts_ = 0;
};

}  // namespace trelun::storage_service
