#pragma once
// The server's connection limit (max_connections) counts logged-in client
// sessions only, of either protocol: a connection that has not proven who
// it is counts against its listener's own pre-login pool instead, so
// connections that never log in can never take a logged-in user's slot.
// One slot beyond the limit is kept for an account with SUPER, so an
// administrator can still log in to a full server (MySQL's extra
// connection).
#include <atomic>
#include <cstdint>

namespace trelun {

class LoginSlots {
 public:
  // Takes a slot: true when fewer than `limit` sessions hold one, or, with
  // `extra` (an account with SUPER), fewer than limit + 1. A limit of 0 or
  // less takes a slot whatever the count.
  [[nodiscard]] bool Take(int32_t limit, bool extra);
  // Gives back a slot Take gave.
  void Give();
  int32_t taken() const { return taken_.load(std::memory_order_acquire); }

 private:
  std::atomic<int32_t> taken_{0};
};

}  // namespace trelun
