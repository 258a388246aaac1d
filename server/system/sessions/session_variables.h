#pragma once
// The session values that SET writes and @@name and SHOW VARIABLES read,
// beside the values copied from the system parameters (SessionSettings).
// They belong to the session's own thread.
#include <cstddef>
#include <cstdint>

#include "core/text/optimizer_switch.h"

namespace trelun {

// Character-set codes are MySQL collation numbers (33 utf8, 45 utf8mb4).
inline constexpr uint8_t kDefaultSessionCharset = 33;
inline constexpr size_t kSessionTimeZoneBytes = 16;
inline constexpr uint64_t kNewSessionGroupConcatLength = 1024;
// How many runs of its recursive part a WITH RECURSIVE entry may take.
inline constexpr uint32_t kNewSessionCteRecursionDepth = 1000;
// What one statement may hold while it runs when neither the session
// (statement_memory_limit, bytes) nor the server (pga_max_size, MB) says.
inline constexpr uint64_t kDefaultStatementMemoryLimit = uint64_t{256} << 20;
// The statement's limit: the session's own when set (above 0), else the
// server's default when set, else kDefaultStatementMemoryLimit.
inline constexpr uint64_t StatementMemoryLimitOf(uint64_t session_bytes, uint32_t server_megabytes) {
  if (session_bytes != 0) return session_bytes;
  return server_megabytes != 0 ? uint64_t{server_megabytes} << 20 : kDefaultStatementMemoryLimit;
}

// The session's own status counters (SHOW SESSION STATUS); its byte
// counts are the login part's.
struct SessionStatusCounters {
  uint64_t handler_commit = 0;
  uint64_t handler_delete = 0;
  uint64_t handler_rollback = 0;
  uint64_t handler_update = 0;
  uint64_t handler_write = 0;
  uint64_t queries = 0;
  uint64_t questions = 0;
  uint64_t slow_queries = 0;
};

struct SessionVariables {
  uint8_t client_charset = kDefaultSessionCharset;
  uint8_t connection_charset = kDefaultSessionCharset;
  uint8_t results_charset = kDefaultSessionCharset;
  uint8_t connection_collation = kDefaultSessionCharset;
  uint8_t isolation_level = 0;  // 0 repeatable read, 1 read committed, 2 serializable, 3 read uncommitted
  uint8_t foreign_key_checks = 1;
  uint8_t profiling = 1;
  uint8_t sql_big_selects = 1;
  uint8_t sql_auto_is_null = 0;
  uint8_t sql_notes = 1;
  uint8_t sql_quote_show_create = 1;  // names in SHOW CREATE are always quoted; kept for what reads it back
  uint8_t sql_safe_updates = 0;
  uint8_t cluster_slave = 0;
  int64_t sql_select_limit = -1;
  int64_t last_insert_id = 0;
  // FOUND_ROWS() and ROW_COUNT(): what the last finished statement left.
  // The statement executor writes them as a statement ends, so a statement
  // reads its predecessor's. A new session has sent no rows and changed
  // none.
  int64_t found_rows = 0;
  int64_t row_count = -1;
  int32_t last_error = 0;
  // "SYSTEM" or the zone SET time_zone gave ("+08:00", a zone name).
  char time_zone[kSessionTimeZoneBytes] = "SYSTEM";
  SessionStatusCounters status;
  // Where GROUP_CONCAT cuts its text, in bytes.
  uint64_t group_concat_max_len = kNewSessionGroupConcatLength;
  uint32_t cte_max_recursion_depth = kNewSessionCteRecursionDepth;
  // SET statement_memory_limit, in bytes; 0 takes the server's default.
  uint64_t statement_memory_limit = 0;
  // How many conditions of a statement SHOW WARNINGS keeps.
  uint32_t max_error_count = 64;
  // SET character_set_database or collation_database: what stands for the
  // current database's until the next USE; 0 follows the database.
  uint8_t database_charset = 0;
  uint8_t database_collation = 0;
  // SET sql_log_off; read back as set (the server keeps no general query
  // log that it would leave the session's statements out of).
  uint8_t sql_log_off = 0;
  uint32_t optimizer_switch = kDefaultOptimizerSwitch;
};

}  // namespace trelun
