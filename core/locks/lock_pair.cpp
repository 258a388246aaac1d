#include "core/locks/lock_pair.h"

#include "platform/futex.h"
#include "platform/thread.h"

namespace trelun {
namespace {

constexpr uint32_t kFree = 0;
constexpr uint32_t kHeld = 1;
constexpr uint32_t kHeldWithSleepers = 2;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

std::atomic<int32_t> LockContentionCount{0};

int32_t TakeLockContentionCount() { return LockContentionCount.exchange(0, std::memory_order_relaxed); }

bool TryEnterOnce(LockPair& lock) {
  const uint32_t self = platform::CurrentThreadId();
  if (lock.owner_.load(std::memory_order_relaxed) == self) {
    ++lock.depth_;
    return true;
  }
  uint32_t expected = kFree;
  if (!std::atomic_ref<uint32_t>(lock.word_).compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                                                      std::memory_order_relaxed)) {
    return false;
  }
  lock.owner_.store(self, std::memory_order_relaxed);
  lock.depth_ = 1;
  return true;
}

// The contended path: spin while the word is held, then sleep. A thread that
// wakes takes the word as kHeldWithSleepers, since it cannot know whether
// others still sleep; that costs at most one needless wake call.
void LockPair::TakeContended() {
  std::atomic_ref<uint32_t> word(word_);
  for (int32_t i = 0; i < kLockPairSpins; ++i) {
    CpuRelax();
    uint32_t expected = kFree;
    if (word.load(std::memory_order_relaxed) == kFree &&
        word.compare_exchange_weak(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed)) {
      return;
    }
  }
  while (word.exchange(kHeldWithSleepers, std::memory_order_acquire) != kFree) {
    (void)platform::PrivateFutexWait(&word_, kHeldWithSleepers);
  }
}

void EnterLockPair(LockPair& lock) {
  if (TryEnterOnce(lock)) return;
  LockContentionCount.fetch_add(1, std::memory_order_relaxed);
  lock.TakeContended();
  lock.owner_.store(platform::CurrentThreadId(), std::memory_order_relaxed);
  lock.depth_ = 1;
}

void LeaveLockPair(LockPair& lock) {
  // A leave by a thread that does not own the lock changes nothing, as the
  // recursive mutex this replaced refused it.
  if (lock.owner_.load(std::memory_order_relaxed) != platform::CurrentThreadId()) return;
  if (--lock.depth_ > 0) return;
  lock.owner_.store(0, std::memory_order_relaxed);
  if (std::atomic_ref<uint32_t>(lock.word_).exchange(kFree, std::memory_order_release) == kHeldWithSleepers) {
    platform::PrivateFutexWake(&lock.word_, 1);
  }
}

bool TryEnterLockPair(LockPair& lock, int32_t tries) {
  for (int32_t i = 0; i < tries; ++i) {
    if (TryEnterOnce(lock)) return true;
  }
  return false;
}

}  // namespace trelun
