/*
 * Names, counts and resets the process-wide status figures. Counting functions add to the shared
 * record and, where a session is involved, to that session's own figures in the same call.
 * ResetStatusCounters does the common zeroing; FlushStatus adds the calling session's part, and
 * RestartStatusCounters adds what a new server run needs. The shared counters are independent
 * relaxed atomics, so a reset or a reader working beside other threads does not see one consistent
 * moment across them.
 */
#include "server/system/status_counters.h"

#include "server/system/sessions/session_info.h"

namespace trelun {
namespace {

using C = ComCounter;
// The order here is the order of the status view, so a new name belongs where the view should list
// it. Com_reset and Com_stmt_reset read the same counter.
constexpr NamedComCounter kComNames[] = {
    {"Com_alter_server", C::kAlterServer}, {"Com_alter_instance", C::kAlterInstance},
    {"Com_alter_table", C::kAlterTable}, {"Com_alter_tablespace", C::kAlterTablespace},
    {"Com_alter_user", C::kAlterUser}, {"Com_begin", C::kBegin}, {"Com_change_db", C::kChangeDb},
    {"Com_commit", C::kCommit}, {"Com_create_db", C::kCreateDb}, {"Com_create_event", C::kCreateEvent},
    {"Com_create_index", C::kCreateIndex}, {"Com_create_table", C::kCreateTable},
    {"Com_create_trigger", C::kCreateTrigger}, {"Com_create_user", C::kCreateUser},
    {"Com_create_view", C::kCreateView}, {"Com_dealloc_sql", C::kDeallocSql}, {"Com_delete", C::kDelete},
    {"Com_drop_db", C::kDropDb}, {"Com_drop_event", C::kDropEvent}, {"Com_drop_index", C::kDropIndex},
    {"Com_drop_table", C::kDropTable}, {"Com_drop_trigger", C::kDropTrigger}, {"Com_drop_user", C::kDropUser},
    {"Com_drop_view", C::kDropView}, {"Com_empty_query", C::kEmptyQuery}, {"Com_execute_sql", C::kExecuteSql},
    {"Com_flush", C::kFlush}, {"Com_grant", C::kGrant}, {"Com_insert", C::kInsert}, {"Com_kill", C::kKill},
    {"Com_rename_table", C::kRenameTable}, {"Com_rename_user", C::kRenameUser},
    {"Com_prepare_sql", C::kPrepareSql}, {"Com_reset", C::kStmtReset}, {"Com_revoke", C::kRevoke},
    {"Com_rollback", C::kRollback}, {"Com_select", C::kSelect}, {"Com_set_option", C::kSetOption},
    {"Com_show_binlog_events", C::kShowBinlogEvents}, {"Com_show_binlogs", C::kShowBinlogs},
    {"Com_show_charsets", C::kShowCharsets}, {"Com_show_collations", C::kShowCollations},
    {"Com_show_create_db", C::kShowCreateDb}, {"Com_show_create_event", C::kShowCreateEvent},
    {"Com_show_create_table", C::kShowCreateTable}, {"Com_show_create_trigger", C::kShowCreateTrigger},
    {"Com_show_create_user", C::kShowCreateUser}, {"Com_show_databases", C::kShowDatabases},
    {"Com_show_engine_mutex", C::kShowEngineMutex}, {"Com_show_engine_status", C::kShowEngineStatus},
    {"Com_show_errors", C::kShowErrors}, {"Com_show_events", C::kShowEvents}, {"Com_show_fields", C::kShowFields},
    {"Com_show_grants", C::kShowGrants}, {"Com_show_keys", C::kShowKeys},
    {"Com_show_privileges", C::kShowPrivileges}, {"Com_show_processlist", C::kShowProcesslist},
    {"Com_show_profile", C::kShowProfile}, {"Com_show_profiles", C::kShowProfiles},
    {"Com_show_status", C::kShowStatus}, {"Com_show_storage_engines", C::kShowStorageEngines},
    {"Com_show_table_status", C::kShowTableStatus}, {"Com_show_tables", C::kShowTables},
    {"Com_show_triggers", C::kShowTriggers}, {"Com_show_variables", C::kShowVariables},
    {"Com_show_warnings", C::kShowWarnings}, {"Com_stmt_close", C::kStmtClose},
    {"Com_stmt_execute", C::kStmtExecute}, {"Com_stmt_fetch", C::kStmtFetch},
    {"Com_stmt_prepare", C::kStmtPrepare}, {"Com_stmt_reset", C::kStmtReset},
    {"Com_stmt_send_long_data", C::kStmtSendLongData}, {"Com_truncate", C::kTruncate}, {"Com_update", C::kUpdate},
};
// There is one name more than there are counters because of the shared reset counter. Adding a
// command means extending the enum and the table and raising both numbers.
static_assert(std::size(kComNames) == 74);
static_assert(static_cast<int>(ComCounter::kCount) == 73);

// A template because the record mixes 32-bit, 64-bit and signed counters.
template <typename T>
void Zero(std::atomic<T>& counter) {
  counter.store(0, std::memory_order_relaxed);
}

}  // namespace

std::span<const NamedComCounter> ComCounterNames() { return kComNames; }

// The record is a function-local static, so all callers share it and it exists from the first call
// on.
ServerStatusCounters& ServerStatus() {
  static ServerStatusCounters status;
  return status;
}

// A count equal to the present maximum changes nothing, so the recorded time stays that of the
// first arrival at that height.
void NoteSessionCount(ServerStatusCounters& status, uint32_t sessions, int64_t now) {
  uint32_t seen = status.max_used_connections.load(std::memory_order_relaxed);
  while (sessions > seen) {
    // A failed exchange loads the current maximum into seen, and the loop then decides again.
    // Going from 10 to 12, a thread that finds another has already stored 15 leaves without
    // writing; a spurious failure just tries once more.
    if (status.max_used_connections.compare_exchange_weak(seen, sessions, std::memory_order_relaxed)) {
      status.max_used_connections_at.store(now, std::memory_order_relaxed);
      return;
    }
  }
}

// Lists its counters by hand, so a new field in the record is not reset until it is added here.
// The threads_connected figure is left out: it tells how many connections are open now, and
// zeroing it would put it out of step with them. The service start time also stays.
void ResetStatusCounters(ServerStatusCounters& s, int64_t now) {
  for (auto* counter : {&s.aborted_clients, &s.aborted_connects, &s.connections, &s.max_used_connections}) {
    Zero(*counter);
  }
  for (StatusCounter* counter :
       {&s.bytes_received, &s.bytes_sent, &s.handler_commit, &s.handler_delete, &s.handler_rollback,
        &s.handler_update, &s.handler_write, &s.key_read_requests, &s.key_reads, &s.key_writes,
        &s.table_read_requests, &s.table_reads, &s.table_writes, &s.queries, &s.questions, &s.slow_queries,
        &s.cache_load_waits, &s.cache_load_waits_expired, &s.cache_load_wakeups_lost}) {
    Zero(*counter);
  }
  // Com_change_db keeps its value through a flush; RestartStatusCounters clears it separately.
  for (int i = 0; i < static_cast<int>(ComCounter::kCount); ++i) {
    if (i != static_cast<int>(ComCounter::kChangeDb)) Zero(s.com[i]);
  }
  for (LockStatistics& lock : s.locks) {
    Zero(lock.immediate);
    Zero(lock.waited);
    Zero(lock.waited_ms);
    Zero(lock.longest_ms);
  }
  // The maximum itself was zeroed above and is not set to the present number of sessions; the next
  // NoteSessionCount call with a count above 0 raises it and stamps a new time.
  Zero(s.max_used_connections_at);
  s.flushed_at.store(now, std::memory_order_relaxed);
}

// The session's byte counts are kept with its login data, outside the status struct, and so need
// clearing on their own. Other sessions' own figures are not touched.
void FlushStatus(ServerStatusCounters& status, SessionInfo& session, int64_t now) {
  ResetStatusCounters(status, now);
  session.variables.status = SessionStatusCounters{};
  session.login.bytes_received = 0;
  session.login.bytes_sent = 0;
}

// Questions can't outgrow Queries through this function. One client statement that leads to three
// calls with from_client false adds 4 to Queries and 1 to Questions.
void CountStatementRun(ServerStatusCounters& status, SessionStatusCounters& own, bool from_client) {
  CountUp(status.queries);
  ++own.queries;
  if (!from_client) return;
  CountUp(status.questions);
  ++own.questions;
}

// Each case raises the shared and the session's counter as a pair. There is no default case, so a
// new enumerator counts nothing until it gets a case of its own.
void CountHandler(ServerStatusCounters& status, SessionStatusCounters& own, HandlerCounter counter) {
  switch (counter) {
    case HandlerCounter::kCommit: CountUp(status.handler_commit); ++own.handler_commit; return;
    case HandlerCounter::kDelete: CountUp(status.handler_delete); ++own.handler_delete; return;
    case HandlerCounter::kRollback: CountUp(status.handler_rollback); ++own.handler_rollback; return;
    case HandlerCounter::kUpdate: CountUp(status.handler_update); ++own.handler_update; return;
    case HandlerCounter::kWrite: CountUp(status.handler_write); ++own.handler_write; return;
  }
}

void RestartStatusCounters(ServerStatusCounters& status, int64_t now) {
  // Passing 0 as the time leaves flushed_at at 0, the value that means no flush has happened yet;
  // the real time goes into started_at below.
  ResetStatusCounters(status, 0);
  Zero(status.com[static_cast<int>(ComCounter::kChangeDb)]);
  status.started_at.store(now, std::memory_order_relaxed);
}

}  // namespace trelun
