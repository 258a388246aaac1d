#include "server/system/sessions/lock_statistics.h"

namespace trelun {

void LockStatistics::Add(LockFamily family, bool waited, uint64_t waited_ms) {
  LockFamilyCounters& counters = families_[static_cast<int>(family)];
  if (!waited) {
    counters.immediate.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  counters.waits.fetch_add(1, std::memory_order_relaxed);
  counters.wait_ms.fetch_add(waited_ms, std::memory_order_relaxed);
  uint64_t longest = counters.longest_ms.load(std::memory_order_relaxed);
  while (waited_ms > longest &&
         !counters.longest_ms.compare_exchange_weak(longest, waited_ms, std::memory_order_relaxed)) {
  }
}

}  // namespace trelun
