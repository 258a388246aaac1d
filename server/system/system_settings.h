#pragma once
// The waits and bounds of the attach and of the writers. The defaults are
// the service's; tests shorten the intervals and inject the clock and the
// liveness check so that long waits run in milliseconds.
#include <cstdint>
#include <functional>
#include <string>

#include "formats/status_block_view.h"
#include "server/system/redo_writer.h"
#include "server/system/trace_ring_writer.h"

namespace trelun {

struct SystemManageSettings {
  // Opening the trace ring and the system file: tries, the pause after a
  // failed try, and the one try whose open failures are logged.
  int32_t open_tries = 300;
  uint32_t retry_interval_ms = 1000;
  int32_t logged_try = 180;
  // The wait while the persistence service loads: poll interval, and the
  // bound after which a load area that has not moved ends the attach.
  uint32_t load_poll_ms = 100;
  int64_t load_stall_limit_s = 600;
  // Wall-clock seconds for the load wait's log lines and bound; empty: the
  // system clock.
  std::function<int64_t()> clock_seconds;
  // Whether the status block names a running TrelunStorage; empty:
  // TrelunStorageRuns.
  std::function<bool(const formats::StatusBlockView&)> storage_alive;
  // Installs the trace-ring writer as the log call's ring once the ring is
  // attached (tests that capture the log turn this off).
  bool install_trace_ring = true;
  // The monotonic clock (ms) and the sleep of the bounded waits for the
  // persistence service; empty: the platform's.
  std::function<uint64_t()> monotonic_ms;
  std::function<void(uint32_t)> sleep_ms;
  // The pause between the tries of the attach's waits (the trace ring, the
  // system file, the load): waits at most the given ms and answers true as
  // soon as the service is asked to stop, which ends the attach with
  // kAttachStopped. Empty: a plain sleep that nothing ends.
  std::function<bool(uint32_t)> wait_for_stop;
  // The bound of FlushAllToDisk's and WaitRedoFlushed's waits.
  uint64_t flush_bound_ms = 600000;
  // Backups and archive logs are deleted only inside it; empty: the
  // program folder.
  std::string instance_folder;
  TraceRingOptions trace;
  RedoWriterOptions redo;  // its storage_alive is filled in by the attach
};

}  // namespace trelun
