#pragma once
// The server's watch over the persistence service ("AutoStartService" on):
// at most every `every_ms` the service is queried, and found stopped it is
// started again without waiting for it to run. After three failed queries
// in a row the registration is read again; without one the watch ends.
#include <cstdint>
#include <string>

namespace trelun {

inline constexpr const char* kStorageServiceName = "TrelunStorage";

class StorageWatchdog {
 public:
  StorageWatchdog(bool enabled, uint32_t every_ms, std::string service = kStorageServiceName);

  // One main-loop turn; `now_ms` on the monotonic clock.
  void Step(uint64_t now_ms);
  bool active() const { return active_; }
  int restarts() const { return restarts_; }

 private:
  bool Registered() const;

  std::string service_;
  uint32_t every_ms_;
  bool active_;
  uint64_t next_ms_ = 0;
  int failures_ = 0;
  int restarts_ = 0;
};

}  // namespace trelun
