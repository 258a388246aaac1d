#pragma once
// A bounded stand-in for the index-block locks of the lock-wait layer:
// block numbers share a fixed set of reader-writer locks, each wait ends
// after its bound with the lock-wait time-out code.
#include <chrono>
#include <cstdint>
#include <shared_mutex>

#include "core/common/result_codes.h"
#include "server/storage/btree/key_lock_set.h"

namespace trelun::testing {

class StripedBlockLocks final : public IIndexBlockLocks {
 public:
  int32_t LockBlock(uint32_t /*index_id*/, uint32_t block, uint8_t mode, uint32_t wait_ms) override {
    std::shared_timed_mutex& lock = locks_[block % kStripes];
    auto wait = std::chrono::milliseconds(wait_ms);
    bool taken = mode == kIndexExclusive ? lock.try_lock_for(wait) : lock.try_lock_shared_for(wait);
    return taken ? kOk : kLockWaitTimeout;
  }
  void UnlockBlock(uint32_t /*index_id*/, uint32_t block, uint8_t mode) override {
    std::shared_timed_mutex& lock = locks_[block % kStripes];
    if (mode == kIndexExclusive) {
      lock.unlock();
    } else {
      lock.unlock_shared();
    }
  }

 private:
  static constexpr uint32_t kStripes = 257;
  std::shared_timed_mutex locks_[kStripes];
};

}  // namespace trelun::testing
