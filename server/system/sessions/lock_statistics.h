#pragma once
// Lock statistics of the server, one set per family: locks granted without
// waiting, waits, their total and longest duration. Statistics only:
// relaxed counters, no lock.
#include <atomic>
#include <cstdint>

namespace trelun {

enum class LockFamily : int { kTable = 0, kMemoryRow, kCacheRow, kIndex, kIndexBlock, kRowWait, kCount };

struct LockFamilyCounters {
  std::atomic<uint64_t> immediate{0};
  std::atomic<uint64_t> waits{0};
  std::atomic<uint64_t> wait_ms{0};
  std::atomic<uint64_t> longest_ms{0};
};

class LockStatistics {
 public:
  // One grant; `waited_ms` counts only when the call waited.
  void Add(LockFamily family, bool waited, uint64_t waited_ms);
  const LockFamilyCounters& Of(LockFamily family) const { return families_[static_cast<int>(family)]; }

 private:
  LockFamilyCounters families_[static_cast<int>(LockFamily::kCount)];
};

}  // namespace trelun
