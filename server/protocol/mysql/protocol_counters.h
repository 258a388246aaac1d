#pragma once
// The server-wide counters of the MySQL protocol: only ever added to
// (relaxed: no other memory hangs on them) and read for reports.
#include <atomic>
#include <cstdint>

namespace trelun::mysql {

struct ProtocolCounters {
  std::atomic<uint64_t> commands{0};
  std::atomic<uint64_t> aborted_reads{0};
  std::atomic<uint64_t> bytes_received{0};
  std::atomic<uint64_t> bytes_sent{0};
};

// The process's one set.
ProtocolCounters& ServerProtocolCounters();
// Sets every counter of the set back to 0 (FLUSH STATUS, a new run).
void ResetProtocolCounters();

inline void CountUp(std::atomic<uint64_t>& counter, uint64_t n = 1) { counter.fetch_add(n, std::memory_order_relaxed); }

}  // namespace trelun::mysql
