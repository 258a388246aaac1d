#pragma once
// Counts the lock-free readers of a block so that an in-place compaction
// can wait for them: the compaction points the block at a stable copy,
// waits until every reader that may still be inside the live image has
// left, rebuilds the live image, points back and waits again before the
// copy is returned. Readers count themselves in one of two phases; a wait
// flips the phase and waits for the old one to empty, so readers that keep
// arriving never hold it up.
#include <atomic>
#include <cstdint>
#include <thread>

namespace trelun {

class BlockReaderGate {
 public:
  // A reader's stay, from before it loads the image pointer until it no
  // longer touches the image.
  class Stay {
   public:
    explicit Stay(BlockReaderGate& gate) : gate_(gate), phase_(gate.Enter()) {}
    ~Stay() { gate_.Leave(phase_); }
    Stay(const Stay&) = delete;
    Stay& operator=(const Stay&) = delete;

   private:
    BlockReaderGate& gate_;
    uint32_t phase_;
  };

  // Returns once every reader that entered before the call has left.
  // Readers never wait for anything while inside, so this ends.
  void WaitForEarlierReaders() {
    const uint32_t old = phase_.fetch_add(1, std::memory_order_seq_cst) & 1;
    for (uint32_t round = 0; readers_[old].load(std::memory_order_seq_cst) != 0; ++round) {
      if (round > 64) std::this_thread::yield();
    }
  }

  // How many waits have begun: a wait that has begun counts only the
  // readers inside at its start.
  uint32_t WaitsBegun() const { return phase_.load(std::memory_order_seq_cst); }

 private:
  uint32_t Enter() {
    for (;;) {
      const uint32_t phase = phase_.load(std::memory_order_seq_cst);
      readers_[phase & 1].fetch_add(1, std::memory_order_seq_cst);
      // A flip between the two steps: this count may not be waited for.
      if (phase_.load(std::memory_order_seq_cst) == phase) return phase & 1;
      readers_[phase & 1].fetch_sub(1, std::memory_order_seq_cst);
    }
  }
  void Leave(uint32_t phase) { readers_[phase].fetch_sub(1, std::memory_order_seq_cst); }

  std::atomic<uint32_t> phase_{0};
  std::atomic<int32_t> readers_[2] = {};
};

}  // namespace trelun
