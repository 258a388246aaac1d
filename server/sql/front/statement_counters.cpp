#include "server/sql/front/statement_counters.h"

namespace trelun {
namespace {

constexpr NamedStatementCounter kNames[] = {
    {"Com_select", ComCounter::kSelect},
    {"Com_insert", ComCounter::kInsert},
    {"Com_update", ComCounter::kUpdate},
    {"Com_delete", ComCounter::kDelete},
    {"Com_create_table", ComCounter::kCreateTable},
    {"Com_create_index", ComCounter::kCreateIndex},
    {"Com_create_db", ComCounter::kCreateDb},
    {"Com_create_user", ComCounter::kCreateUser},
    {"Com_create_trigger", ComCounter::kCreateTrigger},
    {"Com_drop_table", ComCounter::kDropTable},
    {"Com_drop_index", ComCounter::kDropIndex},
    {"Com_drop_db", ComCounter::kDropDb},
    {"Com_drop_user", ComCounter::kDropUser},
    {"Com_alter_table", ComCounter::kAlterTable},
    {"Com_alter_user", ComCounter::kAlterUser},
    {"Com_alter_tablespace", ComCounter::kAlterTablespace},
    {"Com_alter_server", ComCounter::kAlterServer},
    {"Com_set_option", ComCounter::kSetOption},
    {"Com_grant", ComCounter::kGrant},
    {"Com_revoke", ComCounter::kRevoke},
    {"Com_truncate", ComCounter::kTruncate},
    {"Com_begin", ComCounter::kBegin},
    {"Com_commit", ComCounter::kCommit},
    {"Com_rollback", ComCounter::kRollback},
    {"Com_prepare_sql", ComCounter::kPrepareSql},
    {"Com_execute_sql", ComCounter::kExecuteSql},
    {"Com_dealloc_sql", ComCounter::kDeallocSql},
    {"Com_flush", ComCounter::kFlush},
    {"Com_empty_query", ComCounter::kEmptyQuery},
    {"Com_show_databases", ComCounter::kShowDatabases},
    {"Com_show_tables", ComCounter::kShowTables},
    {"Com_show_fields", ComCounter::kShowFields},
    {"Com_show_variables", ComCounter::kShowVariables},
    {"Com_show_status", ComCounter::kShowStatus},
    {"Com_show_binlog_events", ComCounter::kShowBinlogEvents},
    {"Com_show_binlogs", ComCounter::kShowBinlogs},
    {"Com_show_charsets", ComCounter::kShowCharsets},
    {"Com_show_collations", ComCounter::kShowCollations},
    {"Com_show_create_db", ComCounter::kShowCreateDb},
    {"Com_show_create_event", ComCounter::kShowCreateEvent},
    {"Com_show_create_table", ComCounter::kShowCreateTable},
    {"Com_show_create_trigger", ComCounter::kShowCreateTrigger},
    {"Com_show_create_user", ComCounter::kShowCreateUser},
    {"Com_show_engine_mutex", ComCounter::kShowEngineMutex},
    {"Com_show_engine_status", ComCounter::kShowEngineStatus},
    {"Com_show_errors", ComCounter::kShowErrors},
    {"Com_show_events", ComCounter::kShowEvents},
    {"Com_show_grants", ComCounter::kShowGrants},
    {"Com_show_keys", ComCounter::kShowKeys},
    {"Com_show_privileges", ComCounter::kShowPrivileges},
    {"Com_show_processlist", ComCounter::kShowProcesslist},
    {"Com_show_profile", ComCounter::kShowProfile},
    {"Com_show_profiles", ComCounter::kShowProfiles},
    {"Com_show_storage_engines", ComCounter::kShowStorageEngines},
    {"Com_show_table_status", ComCounter::kShowTableStatus},
    {"Com_show_triggers", ComCounter::kShowTriggers},
    {"Com_show_warnings", ComCounter::kShowWarnings},
};

}  // namespace

std::span<const NamedStatementCounter> StatementCounterNames() { return kNames; }

uint64_t ReadStatementCounter(std::string_view name) {
  for (const NamedStatementCounter& named : kNames) {
    if (named.name == name) return ServerStatus().com[static_cast<int>(named.com)].load(std::memory_order_relaxed);
  }
  return 0;
}

void ResetStatementCounters() {
  for (const NamedStatementCounter& named : kNames) {
    ServerStatus().com[static_cast<int>(named.com)].store(0, std::memory_order_relaxed);
  }
}

}  // namespace trelun
