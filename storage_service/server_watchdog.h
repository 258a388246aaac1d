#pragma once
// The persistence service's watch over the server: once the server has been
// seen running, it is queried at most every kServerWatchIntervalMs (the
// query opens files; the loop turns every millisecond), and a server found stopped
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
inline constexpr uint64_t kServerWatchIntervalMs = 50;

class ServerWatchdog {
 public:
  explicit ServerWatchdog(bool enabled, std::string service = kServerServiceName);

  // One step of the loop turn at `now_ms` (monotonic); it queries the
  // server only when the last query is kServerWatchIntervalMs old.
  void Step(const SystemFileImage& header, const formats::StatusBlockView& block, uint64_t now_ms);

  bool active() const { return active_; }
  bool seen_running() const { return seen_running_; }
  int restarts() const { return restarts_; }

 private:
  bool Registered() const;
  void Watch(const SystemFileImage& header, const formats::StatusBlockView& block);

  std::string service_;
  bool active_;
  bool registered_ = false;
  bool seen_running_ = false;
  bool queried_ = false;
  uint64_t last_query_ms_ = 0;
  int failures_ = 0;
  int restarts_ = 0;
};

}  // namespace trelun::storage_service
