#pragma once
// The lock of one block's free-space and slot-table fields (the slot
// table's end and slot count, the free-slot chain, the free and reserve
// ends, the recyclable and migrated bytes). Several sessions may place rows
// in one block at once (single inserts take no block lock, a statement's
// moved rows land in blocks others fill), so each change of those fields
// is made under this lock. It lives in the block object, never in the
// image, and is held only for a few loads and stores of one block's
// header: a thread that finds it taken spins briefly, then yields. Sessions
// filling different blocks never meet on it. Used through std::lock_guard.
#include <atomic>
#include <cstdint>
#include <thread>

namespace trelun {

class BlockSpaceLock {
 public:
  BlockSpaceLock() = default;
  BlockSpaceLock(const BlockSpaceLock&) = delete;
  BlockSpaceLock& operator=(const BlockSpaceLock&) = delete;

  void lock() {
    for (uint32_t round = 0; taken_.exchange(true, std::memory_order_acquire); ++round) {
      // Waits on plain loads, so the line stays shared until it is free.
      while (taken_.load(std::memory_order_relaxed)) {
        if (++round > kSpinsBeforeYield) {
          std::this_thread::yield();
        } else {
          Pause();
        }
      }
    }
  }
  void unlock() { taken_.store(false, std::memory_order_release); }

 private:
  static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  static constexpr uint32_t kSpinsBeforeYield = 64;
  std::atomic<bool> taken_{false};
};

}  // namespace trelun
