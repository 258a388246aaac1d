#pragma once
// A bounded stand-in for the index-block locks of the lock-wait layer:
// block numbers share a fixed set of reader-writer locks, each wait ends
// after its bound with the lock-wait time-out code.
#include <chrono>
#include <cstdint>
#include <shared_mutex>
#include <thread>

#include "core/common/result_codes.h"
#include "server/storage/btree/key_lock_set.h"

namespace trelun::testing {

class StripedBlockLocks final : public IIndexBlockLocks {
 public:
  int32_t LockBlock(uint32_t /*index_id*/, uint32_t block, uint8_t mode, uint32_t wait_ms) override {
    // Polled try-locks rather than timed waits: the thread checker follows
    // these, and the bound holds all the same.
    std::shared_mutex& lock = locks_[block % kStripes];
    auto take = [&] { return mode == kIndexExclusive ? lock.try_lock() : lock.try_lock_shared(); };
    // The clock is read only once the lock is found taken.
    if (take()) return kOk;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
      if (take()) return kOk;
      if (std::chrono::steady_clock::now() >= deadline) return kLockWaitTimeout;
      std::this_thread::yield();
    }
  }
  void UnlockBlock(uint32_t /*index_id*/, uint32_t block, uint8_t mode) override {
    std::shared_mutex& lock = locks_[block % kStripes];
    if (mode == kIndexExclusive) {
      lock.unlock();
    } else {
      lock.unlock_shared();
    }
  }

 private:
  static constexpr uint32_t kStripes = 257;
  std::shared_mutex locks_[kStripes];
};

}  // namespace trelun::testing
