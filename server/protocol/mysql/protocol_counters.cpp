/*
 * Keeps the counters in a function-local static, so the first caller, even a reset, creates them.
 */
#include "server/protocol/mysql/protocol_counters.h"

namespace trelun::mysql {

ProtocolCounters& ServerProtocolCounters() {
  static ProtocolCounters counters;
  return counters;
}

void ResetProtocolCounters() {
  ProtocolCounters& counters = ServerProtocolCounters();
  // A new counter must be listed here too; a concurrent reader may see commands cleared before
  // aborted_reads.
  for (std::atomic<uint64_t>* counter : {&counters.commands, &counters.aborted_reads}) {
    counter->store(0, std::memory_order_relaxed);
  }
}

}  // namespace trelun::mysql
