#pragma once
// The lock that guards every structure shared by threads of one process: a
// recursive lock on one 32-bit word. A thread first tries to take the word;
// when that fails it counts one contention, spins a short while (most
// sections it waits for are shorter than a sleep and a wake), and only then
// marks the word as having sleepers and sleeps on it with a private futex
// until a release wakes it. An uncontended enter and leave are one
// compare-and-swap and one exchange, without a system call.
#include <atomic>
#include <cstdint>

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

  // The contended enter: spins, then sleeps until the word is taken.
  void TakeContended();

  // kFree, kHeld, or kHeldWithSleepers: a release of the last only then
  // makes the wake call.
  // Read and written through std::atomic_ref, so the futex sees the word.
  alignas(4) uint32_t word_ = 0;
  // The thread id of the owner, 0 when free. Only the owner writes its own
  // id here, so another thread never reads its own id by mistake.
  std::atomic<uint32_t> owner_{0};
  // Entries of the owner; touched by the owner alone.
  uint32_t depth_ = 0;
};

// Spins of a contended enter before it sleeps.
inline constexpr int32_t kLockPairSpins = 100;

// Process-wide count of acquisitions whose first try failed (one per
// acquisition, not per wait). A statistic: relaxed increments.
extern std::atomic<int32_t> LockContentionCount;

// Reads the contention count and sets it back to 0 in one step, for the
// end of a statistics interval.
int32_t TakeLockContentionCount();

// Returns once the calling thread owns the lock (recursively).
void EnterLockPair(LockPair& lock);
// Leaves the lock once; the last leave wakes one sleeper, if any. A thread
// that does not own the lock leaves nothing.
void LeaveLockPair(LockPair& lock);
// Up to `tries` non-blocking attempts, no waiting and no contention count.
// Tries of 0 or less give false at once.
bool TryEnterLockPair(LockPair& lock, int32_t tries);
// One non-blocking attempt.
bool TryEnterOnce(LockPair& lock);

}  // namespace trelun
