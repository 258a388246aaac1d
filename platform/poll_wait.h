#pragma once
// poll() with a time-out that holds across interruptions: the time-out is
// turned into a deadline, so a wait resumed after EINTR or a partial
// transfer only waits for what is left.
#include <poll.h>

#include <cstddef>
#include <cstdint>

#include "platform/clock.h"
#include "platform/event.h"  // kWaitForever
#include "platform/socket_status.h"

namespace trelun::platform {

class PollDeadline {
 public:
  explicit PollDeadline(uint32_t timeout_ms)
      : forever_(timeout_ms == kWaitForever), end_ms_(MonotonicMs() + timeout_ms) {}

  // The poll() time-out for what is left: -1 for no limit, else 0 or more.
  int RemainingForPoll() const {
    if (forever_) return -1;
    uint64_t now = MonotonicMs();
    uint64_t left = now >= end_ms_ ? 0 : end_ms_ - now;
    return left > 0x7fffffff ? 0x7fffffff : static_cast<int>(left);
  }

 private:
  bool forever_;
  uint64_t end_ms_;
};

// Polls entries until one is ready (kOk, *ready = how many) or the deadline
// passes: kTimeout, or kWouldBlock when look_only (a time-out of 0).
[[nodiscard]] SocketStatus PollUntil(pollfd* entries, size_t count, const PollDeadline& deadline, bool look_only,
                                     size_t* ready);

}  // namespace trelun::platform
