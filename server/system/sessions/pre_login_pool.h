#pragma once
// The connections of one listener that have not logged in yet: a bounded
// pool of their own, apart from the connection limit of logged-in
// sessions. When the pool is full a newcomer takes the place of the oldest
// connection still in it, which is told to end (its kill mark): connections
// that never log in can hold a slot only until that many newer ones have
// come, so a flood of them delays a real login instead of stopping it, and
// every one of them also has its own time bound.
//
// The pool never holds more than twice its size: past that (the ones told
// to end have not ended yet) a newcomer is refused.
#include <cstdint>
#include <deque>
#include <mutex>

namespace trelun {

// Connections that may be logging in at once on one port, unless the
// configuration says otherwise ("PreLoginConnections"): twice MySQL's
// default max_connections.
inline constexpr uint32_t kDefaultPreLoginConnections = 302;

class PreLoginPool {
 public:
  explicit PreLoginPool(uint32_t size = kDefaultPreLoginConnections) : size_(size == 0 ? 1 : size) {}

  struct Entry {
    bool admitted = false;  // false: refused, the pool holds twice its size
    uint32_t evict_id = 0;  // the session to end to make room, or 0
  };
  // Enters session `id`.
  Entry Enter(uint32_t id);
  // The session has logged in or ended (an id not in the pool is ignored).
  void Leave(uint32_t id);

  uint32_t size() const { return size_; }
  // Sessions in the pool, those told to end among them.
  uint32_t held() const;

 private:
  struct Member {
    uint32_t id;
    bool evicted;
  };
  const uint32_t size_;
  mutable std::mutex mutex_;
  std::deque<Member> members_;  // oldest first
  uint32_t evicted_ = 0;
};

}  // namespace trelun
