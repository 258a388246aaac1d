#include "core/locks/lock_pair.h"

namespace trelun {

std::atomic<int32_t> LockContentionCount{0};

int32_t TakeLockContentionCount() { return LockContentionCount.exchange(0, std::memory_order_relaxed); }

bool TryEnterOnce(LockPair& lock) { return lock.cs_.TryEnter(); }

void EnterLockPair(LockPair& lock) {
  if (lock.cs_.TryEnter()) return;
  LockContentionCount.fetch_add(1, std::memory_order_relaxed);
  lock.waiters_.fetch_add(1, std::memory_order_seq_cst);
  // Try again once registered: a release that came before the registration
  // did not signal.
  while (!lock.cs_.TryEnter()) lock.event_.Wait(kLockPairWaitMs);
  lock.waiters_.fetch_sub(1, std::memory_order_relaxed);
}

void LeaveLockPair(LockPair& lock) {
  lock.cs_.Leave();
  // A waiter that registered after this load retries its try before it
  // sleeps, and a missed signal costs it at most one bounded wait.
  if (lock.waiters_.load(std::memory_order_seq_cst) > 0) lock.event_.Set();
}

bool TryEnterLockPair(LockPair& lock, int32_t tries) {
  for (int32_t i = 0; i < tries; ++i) {
    if (lock.cs_.TryEnter()) return true;
  }
  return false;
}

}  // namespace trelun
