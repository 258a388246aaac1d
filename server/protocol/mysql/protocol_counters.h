#pragma once
// The server-wide counters of the MySQL protocol: only ever added to
// (relaxed: no other memory hangs on them) and read for reports. The bytes
// of every packet read and sent are counted in the server's status record
// (Bytes_received, Bytes_sent).
#include <atomic>
#include <cstdint>

#include "server/system/status_counters.h"

namespace trelun::mysql {

struct ProtocolCounters {
  std::atomic<uint64_t> commands{0};
  std::atomic<uint64_t> aborted_reads{0};
};

// The process's one set.
ProtocolCounters& ServerProtocolCounters();
// Sets every counter of the set back to 0 (FLUSH STATUS, a new run).
void ResetProtocolCounters();

}  // namespace trelun::mysql
