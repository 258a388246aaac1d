#pragma once
// A version counter that lets lock-free readers take a consistent reading of
// a few atomic fields that a writer changes in place. The writer (writers
// are serialised by the caller's own lock) makes the counter odd before it
// changes the fields and even again after; a reader notes the counter,
// loads the fields and accepts what it loaded only when the counter was
// even and has not moved since. A reader paused between its loads while the
// fields went through several changes therefore never accepts a mix of
// them, even when they came back to what they were.
#include <atomic>
#include <cstdint>

#include "core/common/dcheck.h"

namespace trelun {

class SeqVersion {
 public:
  // Reader side: the version to hand to ReadValid after the loads.
  uint32_t ReadBegin() const { return value_.load(std::memory_order_acquire); }

  // Reader side: true when every load since ReadBegin(start) saw the fields
  // of one stable version.
  bool ReadValid(uint32_t start) const {
    std::atomic_thread_fence(std::memory_order_acquire);
    return (start & 1) == 0 && value_.load(std::memory_order_relaxed) == start;
  }

  // Writer side: around the stores of one change.
  void WriteBegin() {
    TRELUN_DCHECK(!WriteOpen());
    value_.store(value_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
  }
  void WriteEnd() {
    TRELUN_DCHECK(WriteOpen());
    value_.store(value_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }

  // True between WriteBegin and WriteEnd. Under the writers' lock a version
  // left open is a writer that never finished (maps' invariant checks).
  bool WriteOpen() const { return (value_.load(std::memory_order_acquire) & 1) != 0; }

 private:
  std::atomic<uint32_t> value_{0};
};

static_assert(sizeof(SeqVersion) == 4);

}  // namespace trelun
