#pragma once
// The index locks' modes and the index-block locks of the lock-wait layer,
// as the lock holders and the tree's key operations take them: each call waits at most wait_ms and then
// fails with its code (kLockWaitTimeout for a time-out).
#include <cstdint>

namespace trelun {

// The modes of an index lock (and of a leaf block's lock under it).
inline constexpr uint8_t kIndexShared = 1;
inline constexpr uint8_t kIndexExclusive = 2;

class IIndexBlockLocks {
 public:
  virtual ~IIndexBlockLocks() = default;
  [[nodiscard]] virtual int32_t LockBlock(uint32_t index_id, uint32_t block, uint8_t mode, uint32_t wait_ms) = 0;
  virtual void UnlockBlock(uint32_t index_id, uint32_t block, uint8_t mode) = 0;
};

}  // namespace trelun
