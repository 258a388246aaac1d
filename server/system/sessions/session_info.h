#pragma once
// SessionInfo: the one record of a client connection, cluster link or
// system thread. It embeds the parts that lower layers work on: the
// transaction part (its wait records first, as the lock queues expect), the
// core library's part and the part the MySQL login fills. The session table
// links it; released records are retired through epoch reclamation, so a
// reader holding an EpochGuard may keep reading one after its release.
//
// Fields other threads read or write (kill state, activity, command, stamps,
// waited-by and waiting-for ids, statement text, start times, statistics)
// are atomics; the rest belongs to the owning thread, but for the open
// transaction of a client session between commands, which a thread holding
// the session's command_guard may end.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/common/diagnostics_area.h"
#include "core/locks/core_session_context.h"
#include "core/maps/map_data.h"
#include "core/maps/map_data_modify.h"
#include "core/text/published_text.h"
#include "platform/event.h"
#include "server/system/mysql_login_part.h"
#include "server/system/redo_span.h"
#include "server/system/session_transaction.h"
#include "server/system/sessions/session_sequence_values.h"
#include "server/system/sessions/session_variables.h"

namespace trelun {

struct DatabaseInfo;
class CUndoChain;
class QueryProfileRing;

// Session kinds.
inline constexpr uint8_t kSessionMySql = 0;
inline constexpr uint8_t kSessionNative = 1;  // native connection, cluster link or worker
inline constexpr uint8_t kSessionSystem = 2;

// Kill marks; a mark is only ever raised.
inline constexpr uint8_t kKillNone = 0;
inline constexpr uint8_t kKillConnection = 1;
inline constexpr uint8_t kKillStatement = 2;
inline constexpr uint8_t kKillDeadlockVictim = 253;
// Whether a kill mark ends the session: KILL QUERY's and a deadlock
// victim's marks end only the statement running, as MySQL's KILL QUERY.
inline constexpr bool EndsSession(uint8_t mark) { return mark == kKillConnection; }
// Lowers a kill mark that ends only a statement once that statement is over
// (or, for KILL QUERY, when the next command begins); a mark that ends the
// session, or another one, stays.
inline void ClearKillMark(std::atomic<uint8_t>& kill_state, uint8_t mark) {
  (void)kill_state.compare_exchange_strong(mark, kKillNone, std::memory_order_acq_rel);
}

// The command number of a system thread.
inline constexpr uint32_t kSystemThreadCommand = 32;
// A client session between commands has the same number ("Sleep").
inline constexpr uint32_t kBetweenCommands = kSystemThreadCommand;
// An activity value of a cluster link that is never probed.
inline constexpr uint8_t kActivityClusterLink = 34;

inline constexpr size_t kSessionDatabaseNameBytes = 65;  // a database name and its NUL
inline constexpr size_t kSessionThreadNameBytes = 24;
inline constexpr int kHeldIndexLockLimit = 32;
inline constexpr size_t kSessionWorkBufferBytes = 46680;

// Families of the session's lock-wait time counters (microseconds).
enum class LockTimeFamily : int { kMemoryRow = 0, kIndex, kTable, kRowWait, kCount };

// The per-session values copied from the system parameters at creation.
struct SessionSettings {
  uint8_t autocommit = 1;
  uint8_t unique_checks = 1;
  uint8_t read_write_mode = 0;
  uint8_t native_json = 1;
  uint8_t table_name_case = 0;
  uint8_t two_phase_commit = 0;
  uint8_t develop_mode = 0;
  uint32_t wait_timeout = 28800;
  uint32_t interactive_timeout = 28800;
  uint32_t lock_wait_timeout = 180;
  uint32_t net_read_timeout = 30;
  uint32_t net_write_timeout = 60;
  uint32_t net_retry_count = 10;
  uint32_t private_memory_limit = 0;
  uint32_t sql_mode = 0;
};

// The values of SessionInfo::stamp_may_lapse.
inline constexpr uint8_t kStampKept = 0;
inline constexpr uint8_t kStampMayLapse = 1;
inline constexpr uint8_t kStampLapseHeldOff = 2;

struct SessionInfo {
  SessionInfo();
  ~SessionInfo();
  SessionInfo(const SessionInfo&) = delete;
  SessionInfo& operator=(const SessionInfo&) = delete;

  uint32_t id() const { return static_cast<uint32_t>(transaction.session_id); }

  // ---- Embedded parts ----
  SessionTransaction transaction;
  CoreSessionContext core;
  MySqlLoginPart login;

  // ---- Identity ----
  uint8_t kind = kSessionMySql;
  std::atomic<int32_t> thread_id{0};
  std::atomic<uint8_t> has_thread{0};  // a thread still runs for the session
  char thread_name[kSessionThreadNameBytes] = {};
  uint32_t client_address = 0;  // IPv4, host byte order
  uint16_t client_port = 0;
  int socket_fd = -1;           // -1 for system sessions
  uint8_t protocol_serial = 0;  // echoed in byte 2 of every native header
  int64_t cluster_token = 0;

  // ---- State other threads read ----
  std::atomic<uint8_t> kill_state{kKillNone};
  std::atomic<uint8_t> activity{0};
  std::atomic<uint32_t> command{0};        // MySQL command number; 32 for a system thread
  std::atomic<uint8_t> native_command{0};  // native command in progress, 0 when idle
  std::atomic<uint8_t> standby_link{0};
  std::atomic<uint64_t> explicit_transaction_key{0};
  std::atomic<int64_t> statement_stamp{0};
  std::atomic<int64_t> oldest_stamp{0};  // minimum stamp the session's work still needs
  // What the session runs, passwords masked, for the process list and
  // the deadlock trace of other sessions; none between commands.
  PublishedText statement_text;
  std::atomic<uint64_t> created_at{0};
  std::atomic<uint64_t> command_started_at{0};
  std::atomic<uint64_t> last_client_message_at{0};
  std::atomic<uint64_t> lock_time_us[static_cast<int>(LockTimeFamily::kCount)] = {};
  // The account a MySQL session is logged in as (0 before its login), for
  // the right to kill it.
  std::atomic<uint32_t> login_user_id{0};

  // ---- Owner's settings ----
  SessionSettings settings;
  SessionVariables variables;
  // What the session's NEXTVALs took, for its CURRVAL.
  SessionSequenceValues sequence_values;
  // The conditions of the last statement (SHOW WARNINGS, SHOW ERRORS).
  DiagnosticsArea diagnostics;
  char database_name[kSessionDatabaseNameBytes] = {};
  // Cleared by other threads when the database goes.
  std::atomic<DatabaseInfo*> database{nullptr};
  std::atomic<uint8_t> database_number{0};

  // ---- Owner's resources ----
  std::unique_ptr<CMapDataModify> own_modified;
  CMapDataModify* current_modified = nullptr;  // own_modified unless a transaction lends another
  std::unique_ptr<CMapData> locked_tables;
  std::unique_ptr<uint8_t[]> work_buffer;
  platform::Event second_event{platform::ResetMode::kAuto};
  // What the session's statements changed, for their rollback; owned by
  // the connection's session object, null while none is attached.
  CUndoChain* undo_chain = nullptr;
  // The profiles of the session's last statements (the profile views read
  // them); owned by the connection's session object, null while none is
  // attached.
  QueryProfileRing* profiles = nullptr;

  // The open transaction: its stamp (0 none) and the last number given to
  // one of its statements or savepoints (a rollback to number n undoes the
  // statements numbered n or later).
  int64_t open_transaction = 0;
  uint16_t savepoint_sequence = 0;
  // The stamp BEGIN took when it opened the transaction as a reading one
  // (0 otherwise). It holds the transaction's snapshot to its end; until
  // the first change it is also open_transaction, from then on the changes
  // go under a stamp of their own, so the reading stamp never holds back
  // the checkpoint or the redo log.
  int64_t reading_transaction = 0;
  // The redo the session's current transaction has written so far.
  RedoSpan redo_span;
  // Held by a client session's thread for each command it runs. Another
  // thread that takes it finds the session between commands and may end
  // its transaction: nothing of the session's can start meanwhile.
  std::mutex command_guard;
  // Set under command_guard by a client session's command loop (MySQL or
  // native), which holds the guard for each command it runs: only such a
  // session is between commands when another thread takes the guard.
  uint8_t commands_guarded = 0;
  // Set under command_guard when another thread rolled the open transaction
  // back because it held the redo log while idle; the session's next
  // statement answers that and lowers it.
  uint8_t rolled_back_while_idle = 0;
  // kStampMayLapse while a statement of its own runs that is run again
  // when it must give up its stamp: its row waits may let the stamp go
  // while it holds nothing under it (waiting_stamp.h). Lowered to
  // kStampKept for good once it locks a row; kStampLapseHeldOff while a
  // statement run inside it runs.
  uint8_t stamp_may_lapse = 0;
  // READ ONLY / READ WRITE of the open transaction, or of the statement
  // that is a transaction of its own (kTransactionAccessUnset: the
  // session's tx_read_only decides), and what SET TRANSACTION without a
  // scope chose for the next transaction.
  uint8_t transaction_access = 0;
  uint8_t next_transaction_access = 0;
  // Above 0 while a trigger or routine statement runs inside another.
  int32_t statement_depth = 0;
  // Index locks held through the index-lock try; count is one past the last used slot.
  int32_t held_indexes[kHeldIndexLockLimit] = {};
  int32_t held_index_count = 0;
  // 1 when the session's last SELECT read a table of its own by a full scan
  // (no index served any of its steps), else 0.
  std::atomic<uint8_t> no_index_used{0};

  // ---- Links, under the owners' locks ----
  std::atomic<SessionInfo*> next{nullptr};  // live or closed list; walkers read it without the lock
  SessionInfo* previous = nullptr;
  std::atomic<SessionInfo*> id_chain{nullptr};  // read without the lock by FindSession
  SessionInfo* thread_chain = nullptr;
  uint64_t released_at = 0;
  uint8_t table_state = 0;  // 0 new, 1 live, 2 released
};

// The session record whose transaction part this is.
SessionInfo* SessionOf(SessionTransaction* transaction);

// A session's statement as messages print it: terminated, "" when it runs
// none.
struct StatementTextCopy {
  char text[PublishedText::kCapacity + 1];
};
const char* StatementTextOf(const SessionInfo& session, StatementTextCopy* copy);

// Adds a wait's duration to a lock-time counter (relaxed: a statistic).
inline void AddLockTime(SessionInfo& session, LockTimeFamily family, uint64_t microseconds) {
  session.lock_time_us[static_cast<int>(family)].fetch_add(microseconds, std::memory_order_relaxed);
}

}  // namespace trelun
