#pragma once
// The waits on the state word that clients, tools and the server use after
// starting a service: "storage ready" returns once the persistence service
// has loaded the data (state 2, 3 or 0), "server ready" once the server has
// started (state 0). They only open the status block, never create it (the
// persistence service owns it), and retry while it is missing. A block whose
// persistence service no longer runs is a leftover and never reads as ready.
#include <cstdint>
#include <functional>

namespace trelun::formats {

// State word values that satisfy each wait.
bool StorageIsReady(uint8_t state);
bool ServerIsReady(uint8_t state);

struct StateWaitOptions {
  uint32_t deadline_ms = 0;
  uint32_t poll_ms = 16;
  // Whether the awaited service still runs (asked once per poll); false ends
  // the wait at once. Left empty, the wait relies on its deadline alone.
  std::function<bool()> service_running;
};

// 0 when the state is reached, kServiceNotRunning when service_running
// reports the service stopped, kServiceWaitTimedOut at the deadline.
[[nodiscard]] int32_t WaitForStorageReady(const StateWaitOptions& options);
[[nodiscard]] int32_t WaitForServerReady(const StateWaitOptions& options);

}  // namespace trelun::formats
