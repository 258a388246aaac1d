#pragma once
// The lock that guards every structure shared by threads of one process: a
// recursive critical section paired with an auto-reset event. A thread first
// tries the section without blocking; only when that fails does it count one
// contention and sleep on the event (at most 64 ms per wait) until a release
// wakes it or the bound passes, then tries again.
#include <atomic>
#include <cstdint>

#include "platform/critical_section.h"
#include "platform/event.h"

namespace trelun {

class LockPair {
 public:
  LockPair() = default;
  LockPair(const LockPair&) = delete;
  LockPair& operator=(const LockPair&) = delete;

 private:
  friend void EnterLockPair(LockPair& lock);
  friend void LeaveLockPair(LockPair& lock);
  friend bool TryEnterLockPair(LockPair& lock, int32_t tries);
  friend bool TryEnterOnce(LockPair& lock);

  platform::Event event_{platform::ResetMode::kAuto};
  platform::CriticalSection cs_;
  // Threads between their first failed try and their entry. A release only
  // signals the event when somebody may wait on it, so an uncontended release
  // is one unlock and one load.
  std::atomic<int32_t> waiters_{0};
};

// The longest single sleep of a waiting thread before it tries again.
inline constexpr uint32_t kLockPairWaitMs = 64;

// Process-wide count of acquisitions whose first try failed (one per
// acquisition, not per wait). A statistic: relaxed increments.
extern std::atomic<int32_t> LockContentionCount;

// Reads the contention count and sets it back to 0 in one step, for the
// end of a statistics interval.
int32_t TakeLockContentionCount();

// Returns once the calling thread owns the lock (recursively).
void EnterLockPair(LockPair& lock);
// Leaves the lock once and wakes one waiter.
void LeaveLockPair(LockPair& lock);
// Up to `tries` non-blocking attempts, no waiting and no contention count.
// Tries of 0 or less give false at once.
bool TryEnterLockPair(LockPair& lock, int32_t tries);
// One non-blocking attempt.
bool TryEnterOnce(LockPair& lock);

}  // namespace trelun
