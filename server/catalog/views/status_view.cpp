#include "server/catalog/views/status_view.h"

#include <ctime>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/values/cell/value_cell_ops.h"
#include "server/system/sessions/session_info.h"
#include "server/system/status_counters.h"

namespace trelun {
namespace {

// Days since 1899-12-30 of 1970-01-01.
constexpr double kUnixEpochDay = 25569.0;
constexpr double kSecondsPerDay = 86400.0;

// Emits the rows one by one until the first failure.
class StatusRows {
 public:
  StatusRows(SystemViewRow& row, SystemViewScan& scan) : row_(row), scan_(scan) {}
  int32_t code() const { return code_; }

  void Int(std::string_view name, uint32_t value) {
    if (Begin(name)) SetValueInt(row_.cells[1], static_cast<int32_t>(value));
    Offer();
  }
  void Bigint(std::string_view name, uint64_t value) {
    if (Begin(name)) SetValueBigint(row_.cells[1], static_cast<int64_t>(value));
    Offer();
  }
  // A local date and time from Unix seconds; no value for 0.
  void DateTime(std::string_view name, int64_t unix_seconds) {
    if (Begin(name) && unix_seconds > 0) {
      const auto when = static_cast<std::time_t>(unix_seconds);
      std::tm local{};
      const double offset = localtime_r(&when, &local) != nullptr ? static_cast<double>(local.tm_gmtoff) : 0.0;
      row_.cells[1].SetDouble(kUnixEpochDay + (static_cast<double>(unix_seconds) + offset) / kSecondsPerDay,
                              ValueType::DateTime);
    }
    Offer();
  }

 private:
  bool Begin(std::string_view name) {
    if (code_ != kOk) return false;
    SetViewText(row_.cells[0], name);
    return true;
  }
  void Offer() {
    if (code_ == kOk) code_ = OfferViewRow(scan_, row_);
  }

  SystemViewRow& row_;
  SystemViewScan& scan_;
  int32_t code_ = kOk;
};

uint64_t Read(const StatusCounter& counter) { return counter.load(std::memory_order_relaxed); }
uint32_t Read(const std::atomic<uint32_t>& counter) { return counter.load(std::memory_order_relaxed); }

void EmitLockRows(StatusRows& rows, const ServerStatusCounters& status) {
  for (int kind = 0; kind < static_cast<int>(LockKind::kCount); ++kind) {
    const LockStatistics& lock = status.locks[kind];
    // Each name is the kind and a suffix, kept whole so cells refer to it.
    static constexpr std::string_view kNames[][4] = {
        {"Table_locks_immediate", "Table_locks_waited", "Table_locks_waited_time", "Table_locks_waited_time_max"},
        {"Tableblock_locks_immediate", "Tableblock_locks_waited", "Tableblock_locks_waited_time",
         "Tableblock_locks_waited_time_max"},
        {"Row_locks_immediate", "Row_locks_waited", "Row_locks_waited_time", "Row_locks_waited_time_max"},
        {"Index_locks_immediate", "Index_locks_waited", "Index_locks_waited_time", "Index_locks_waited_time_max"},
        {"Indexblock_locks_immediate", "Indexblock_locks_waited", "Indexblock_locks_waited_time",
         "Indexblock_locks_waited_time_max"},
    };
    rows.Int(kNames[kind][0], Read(lock.immediate));
    rows.Int(kNames[kind][1], Read(lock.waited));
    rows.Bigint(kNames[kind][2], Read(lock.waited_ms));
    rows.Bigint(kNames[kind][3], Read(lock.longest_ms));
  }
}

}  // namespace

int32_t FillStatusView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  if (context.session == nullptr) return kNullArgument;
  if (row.cell_count < 2) return kInvalidDataType;
  const ServerStatusCounters& status = ServerStatus();
  const SessionStatusCounters& own = context.session->variables.status;
  const bool global = context.global_scope;
  // A counter kept both per session and process-wide.
  auto scoped = [global](const StatusCounter& total, uint64_t session_value) {
    return global ? Read(total) : session_value;
  };
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  StatusRows rows(row, scan);
  rows.Int("Aborted_clients", Read(status.aborted_clients));
  rows.Int("Aborted_connects", Read(status.aborted_connects));
  rows.Bigint("Bytes_received", scoped(status.bytes_received, context.session->login.bytes_received));
  rows.Bigint("Bytes_sent", scoped(status.bytes_sent, context.session->login.bytes_sent));
  rows.Bigint("Cache_load_waits", Read(status.cache_load_waits));
  rows.Bigint("Cache_load_waits_expired", Read(status.cache_load_waits_expired));
  rows.Bigint("Cache_load_wakeups_lost", Read(status.cache_load_wakeups_lost));
  for (const NamedComCounter& com : ComCounterNames()) {
    rows.Bigint(com.name, Read(status.com[static_cast<int>(com.counter)]));
  }
  rows.Int("Connections", Read(status.connections));
  rows.Bigint("Handler_commit", scoped(status.handler_commit, own.handler_commit));
  rows.Bigint("Handler_delete", scoped(status.handler_delete, own.handler_delete));
  rows.Bigint("Handler_rollback", scoped(status.handler_rollback, own.handler_rollback));
  rows.Bigint("Handler_update", scoped(status.handler_update, own.handler_update));
  rows.Bigint("Handler_write", scoped(status.handler_write, own.handler_write));
  rows.Bigint("Key_read_requests", Read(status.key_read_requests));
  rows.Bigint("Key_reads", Read(status.key_reads));
  rows.Bigint("Key_writes", Read(status.key_writes));
  rows.Bigint("Table_read_requests", Read(status.table_read_requests));
  rows.Bigint("Table_reads", Read(status.table_reads));
  rows.Bigint("Table_writes", Read(status.table_writes));
  const uint32_t most_sessions = Read(status.max_used_connections);
  rows.Int("Max_used_connections", most_sessions);
  rows.DateTime("Max_used_connections_time",
                most_sessions > 0 ? status.max_used_connections_at.load(std::memory_order_relaxed) : 0);
  rows.Bigint("Queries", scoped(status.queries, own.queries));
  rows.Bigint("Questions", scoped(status.questions, own.questions));
  rows.Bigint("Slow_queries", scoped(status.slow_queries, own.slow_queries));
  EmitLockRows(rows, status);
  const int64_t started = status.started_at.load(std::memory_order_relaxed);
  const int64_t flushed = status.flushed_at.load(std::memory_order_relaxed);
  const auto since = [now](int64_t t) { return static_cast<uint64_t>(t > 0 && now > t ? now - t : 0); };
  rows.Int("Threads_connected", Read(status.threads_connected));
  rows.Bigint("Uptime", since(started));
  // Until the first FLUSH STATUS, counted from the service start.
  rows.Bigint("Uptime_since_flush_status", since(flushed > 0 ? flushed : started));
  return rows.code();
}

}  // namespace trelun
