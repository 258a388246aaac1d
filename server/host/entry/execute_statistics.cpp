/*
 * Feeds one finished statement to three independent consumers: the shared workload window, the
 * slow-statement sink and the statement log. Only the window is touched under the lock; the sink
 * and the log work from the caller's entry.
 */
#include "server/host/entry/execute_statistics.h"

#include <algorithm>
#include <string>

#include "core/messages/log_entries.h"
#include "core/session/statement_records.h"
#include "server/sql/front/mask_passwords.h"

namespace trelun {
void ExecuteStatistics::CountInWindow(int64_t end, int32_t elapsed_us, bool select) {
  std::lock_guard hold(lock_);
  // The opening time seeds both extremes but not the total, which is added below: a first
  // statement of 40 us leaves total, shortest and longest at 40.
  const auto open = [&] { window_ = WorkloadWindow{end, 0, elapsed_us, elapsed_us, 0, 0}; };
  if (window_.start == 0) {
    // The hand-over runs with the lock held, so the callback must not call Record or window(). If
    // it refuses, the old window keeps growing and is offered again at the next counted statement.
    open();
  } else if (end - window_.start > kWindowFileTime && parts_.take_window && parts_.take_window(window_, end)) {
    open();
  }
  ++(select ? window_.selects : window_.others);
  window_.total_us += elapsed_us;
  if (elapsed_us < window_.shortest_us) {
    window_.shortest_us = elapsed_us;
  } else if (elapsed_us > window_.longest_us) {
    window_.longest_us = elapsed_us;
  }
}

void ExecuteStatistics::Record(int64_t end, const StatementLogEntry& entry) {
  const auto elapsed = static_cast<int32_t>(std::min<uint64_t>(entry.elapsed_us, kLongestCountedUs));
  if (elapsed > 0) {
    CountInWindow(end, elapsed, entry.statement_class == static_cast<uint8_t>(StatementClass::kSelect));
  }
  if (parts_.slow != nullptr && parts_.slow->Takes(entry.elapsed_us)) {
    parts_.slow->Record(entry, MaskPasswords(entry.sql));
  }
  const bool traced = parts_.connection_trace && parts_.connection_trace() != 0;
  if (traced) {
    WriteStatementLog("SetExecuteStatistics", kLogStatementRun, entry);
  } else if (entry.elapsed_us >= kLoggedFromUs) {
    WriteStatementLog("SetExecuteStatistics", kLogSlowStatement, entry);
  }
}

WorkloadWindow ExecuteStatistics::window() const {
  std::lock_guard hold(lock_);
  return window_;
}

}  // namespace trelun
