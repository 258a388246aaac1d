#pragma once
// The lock state of one index, embedded in the index's descriptor so that
// a lock call reaches it through the descriptor it already holds, with no
// lookup and no lock besides the state's own guard (index_lock.h).
#include <atomic>
#include <cstdint>

#include "core/locks/lock_pair.h"

namespace trelun {

inline constexpr uint8_t kIndexLockFree = 0;
inline constexpr uint8_t kIndexLockShare = 1;
inline constexpr uint8_t kIndexLockMutex = 2;

struct IndexLockState {
  LockPair guard;
  uint8_t state = kIndexLockFree;         // under the guard
  std::atomic<int32_t> shared_count{0};   // also dropped without the guard
  int64_t newest_shared = 0;              // stamp of the newest sharer
  int64_t exclusive_holder = 0;           // stamp of the exclusive holder
  // Exclusive requests waiting now; read without the guard by long scans
  // between leaves, which give way while it is above 0.
  std::atomic<int32_t> exclusive_waiters{0};
};

// Whether a writer waits for the index exclusively: one atomic load, no
// lock, cheap enough for a scan to ask between every two leaves.
inline bool ExclusiveWaiterQueued(const IndexLockState& lock) {
  return lock.exclusive_waiters.load(std::memory_order_acquire) > 0;
}

}  // namespace trelun
