#pragma once
// The process-wide status counters SHOW STATUS reports. Many threads add
// to them; every update is a relaxed atomic operation (a statistic, nothing
// is ordered around it). FLUSH STATUS sets them back to 0.
#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

namespace trelun {

struct SessionInfo;
struct SessionStatusCounters;

// The statement and command counters, one per Com_ name (Com_reset shows
// Com_stmt_reset's).
enum class ComCounter : uint8_t {
  kAlterServer, kAlterInstance, kAlterTable, kAlterTablespace, kAlterUser, kBegin, kChangeDb, kCommit,
  kCreateDb, kCreateEvent, kCreateIndex, kCreateTable, kCreateTrigger, kCreateUser, kCreateView, kDeallocSql,
  kDelete, kDropDb, kDropEvent, kDropIndex, kDropTable, kDropTrigger, kDropUser, kDropView,
  kEmptyQuery, kExecuteSql, kFlush, kGrant, kInsert, kKill, kRenameTable, kRenameUser,
  kPrepareSql, kRevoke, kRollback, kSelect, kSetOption,
  kShowBinlogEvents, kShowBinlogs, kShowCharsets, kShowCollations, kShowCreateDb, kShowCreateEvent,
  kShowCreateTable, kShowCreateTrigger, kShowCreateUser, kShowDatabases, kShowEngineMutex, kShowEngineStatus,
  kShowErrors, kShowEvents, kShowFields, kShowGrants, kShowKeys, kShowPrivileges, kShowProcesslist,
  kShowProfile, kShowProfiles, kShowStatus, kShowStorageEngines, kShowTableStatus, kShowTables,
  kShowTriggers, kShowVariables, kShowWarnings,
  kStmtClose, kStmtExecute, kStmtFetch, kStmtPrepare, kStmtReset, kStmtSendLongData, kTruncate, kUpdate,
  kCount
};

struct NamedComCounter {
  std::string_view name;
  ComCounter counter;
};
// The 74 Com_ names in the order the status view lists them.
std::span<const NamedComCounter> ComCounterNames();

// The lock kinds whose waits are counted, in the view's order.
enum class LockKind : uint8_t { kTable, kTableBlock, kRow, kIndex, kIndexBlock, kCount };

struct LockStatistics {
  std::atomic<uint32_t> immediate{0};  // granted at once
  std::atomic<uint32_t> waited{0};
  std::atomic<uint64_t> waited_ms{0};  // total
  std::atomic<uint64_t> longest_ms{0};
};

using StatusCounter = std::atomic<uint64_t>;

struct ServerStatusCounters {
  std::atomic<uint32_t> aborted_clients{0};
  std::atomic<uint32_t> aborted_connects{0};
  std::atomic<uint32_t> connections{0};
  StatusCounter bytes_received{0};
  StatusCounter bytes_sent{0};
  StatusCounter handler_commit{0};
  StatusCounter handler_delete{0};
  StatusCounter handler_rollback{0};
  StatusCounter handler_update{0};
  StatusCounter handler_write{0};
  StatusCounter key_read_requests{0};
  StatusCounter key_reads{0};
  StatusCounter key_writes{0};
  StatusCounter table_read_requests{0};
  StatusCounter table_reads{0};
  StatusCounter table_writes{0};
  StatusCounter queries{0};
  StatusCounter questions{0};
  StatusCounter slow_queries{0};
  // Waits of sessions for a block read they asked for; those that reached
  // their bound; and of these, the ones whose answer had come without
  // waking them (a lost wake-up).
  StatusCounter cache_load_waits{0};
  StatusCounter cache_load_waits_expired{0};
  StatusCounter cache_load_wakeups_lost{0};
  StatusCounter com[static_cast<int>(ComCounter::kCount)] = {};
  std::atomic<uint32_t> max_used_connections{0};
  std::atomic<uint32_t> threads_connected{0};  // client connections open now
  std::atomic<int64_t> max_used_connections_at{0};  // Unix seconds
  LockStatistics locks[static_cast<int>(LockKind::kCount)];
  std::atomic<int64_t> started_at{0};  // Unix seconds of the service start
  std::atomic<int64_t> flushed_at{0};  // of the last FLUSH STATUS, 0 before the first
};

// The process's one record.
ServerStatusCounters& ServerStatus();

inline void CountUp(StatusCounter& counter, uint64_t n = 1) { counter.fetch_add(n, std::memory_order_relaxed); }
inline void CountCom(ComCounter counter) { CountUp(ServerStatus().com[static_cast<int>(counter)]); }
// Raises the most-sessions figure when `sessions` passes it.
void NoteSessionCount(ServerStatusCounters& status, uint32_t sessions, int64_t now);

// FLUSH STATUS: every counter back to 0 except Com_change_db, and the
// flush time restarted at `now`.
void ResetStatusCounters(ServerStatusCounters& status, int64_t now);
// FLUSH STATUS from a session: the process-wide counters and the
// session's own (its statement, handler and byte counts).
void FlushStatus(ServerStatusCounters& status, SessionInfo& session, int64_t now);

// One statement a session runs: Queries always, Questions when the client
// sent it (not for one a stored program runs), process-wide and the
// session's own. The statement's Com_ counter is the parser's.
void CountStatementRun(ServerStatusCounters& status, SessionStatusCounters& own, bool from_client);

// The storage path's row and transaction counts (Handler_*), process-wide
// and the session's own.
enum class HandlerCounter : uint8_t { kCommit, kDelete, kRollback, kUpdate, kWrite };
void CountHandler(ServerStatusCounters& status, SessionStatusCounters& own, HandlerCounter counter);

// A new run of the server: every counter at 0, Com_change_db too, started
// at `now` and not yet flushed.
void RestartStatusCounters(ServerStatusCounters& status, int64_t now);

}  // namespace trelun
