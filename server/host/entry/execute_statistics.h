#pragma once
// What happens after every statement: its time goes into the workload
// window (handed to the system manager once the window is a minute old),
// the statement with its masked text goes to the slow-statement record,
// which applies its own threshold, and the statement log line is written:
// for every statement while the connection trace is on (system parameter
// 7), else for a statement that ran longer than five seconds.
//
// Every executing thread records into the one window under its lock, so a
// window's figures always belong together.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>

#include "server/host/entry/statement_log.h"

namespace trelun {

// The slow-statement record. Every statement is offered; only one it
// takes has its text masked and handed over, so that a statement below
// the record's threshold pays one comparison.
class SlowStatementSink {
 public:
  virtual ~SlowStatementSink() = default;
  virtual bool Takes(uint64_t elapsed_us) const = 0;
  // `masked_sql` replaces the entry's text, which may show a password.
  virtual void Record(const StatementLogEntry& entry, std::string_view masked_sql) = 0;
};

struct WorkloadWindow {
  int64_t start = 0;     // file time; 0: no window yet
  int64_t total_us = 0;
  int32_t shortest_us = 0;
  int32_t longest_us = 0;
  int32_t selects = 0;
  int32_t others = 0;
};

struct ExecuteStatisticsParts {
  // Hands a finished window (and the end of the statement that ends it) to
  // the system manager: true when taken. Empty: windows are never handed.
  std::function<bool(const WorkloadWindow&, int64_t end)> take_window;
  SlowStatementSink* slow = nullptr;
  // System parameter 7: every statement is logged while non-zero.
  std::function<int32_t()> connection_trace;
};

class ExecuteStatistics {
 public:
  static constexpr int64_t kWindowFileTime = 600000000;  // 60 s in 100-ns units
  static constexpr uint64_t kLoggedFromUs = 5000001;      // without the connection trace
  static constexpr int32_t kLongestCountedUs = 2147483647;

  explicit ExecuteStatistics(ExecuteStatisticsParts parts) : parts_(std::move(parts)) {}

  // After a statement that ended at file time `end`.
  void Record(int64_t end, const StatementLogEntry& entry);
  WorkloadWindow window() const;

 private:
  void CountInWindow(int64_t end, int32_t elapsed_us, bool select);

  ExecuteStatisticsParts parts_;
  mutable std::mutex lock_;
  WorkloadWindow window_;
};

}  // namespace trelun
