#include "server/sql/front/statement_counters.h"

namespace trelun {
namespace {

using C = StatementCounters;
constexpr NamedStatementCounter kNames[] = {
    {"Com_select", &C::select, ComCounter::kSelect},
    {"Com_insert", &C::insert, ComCounter::kInsert},
    {"Com_update", &C::update, ComCounter::kUpdate},
    {"Com_delete", &C::delete_rows, ComCounter::kDelete},
    {"Com_create_table", &C::create_table, ComCounter::kCreateTable},
    {"Com_create_index", &C::create_index, ComCounter::kCreateIndex},
    {"Com_create_db", &C::create_db, ComCounter::kCreateDb},
    {"Com_create_user", &C::create_user, ComCounter::kCreateUser},
    {"Com_create_trigger", &C::create_trigger, ComCounter::kCreateTrigger},
    {"Com_drop_table", &C::drop_table, ComCounter::kDropTable},
    {"Com_drop_index", &C::drop_index, ComCounter::kDropIndex},
    {"Com_drop_db", &C::drop_db, ComCounter::kDropDb},
    {"Com_drop_user", &C::drop_user, ComCounter::kDropUser},
    {"Com_alter_table", &C::alter_table, ComCounter::kAlterTable},
    {"Com_alter_user", &C::alter_user, ComCounter::kAlterUser},
    {"Com_alter_tablespace", &C::alter_tablespace, ComCounter::kAlterTablespace},
    {"Com_alter_server", &C::alter_server, ComCounter::kAlterServer},
    {"Com_set_option", &C::set_option, ComCounter::kSetOption},
    {"Com_grant", &C::grant, ComCounter::kGrant},
    {"Com_revoke", &C::revoke, ComCounter::kRevoke},
    {"Com_truncate", &C::truncate, ComCounter::kTruncate},
    {"Com_begin", &C::begin, ComCounter::kBegin},
    {"Com_commit", &C::commit, ComCounter::kCommit},
    {"Com_rollback", &C::rollback, ComCounter::kRollback},
    {"Com_prepare_sql", &C::prepare_sql, ComCounter::kPrepareSql},
    {"Com_execute_sql", &C::execute_sql, ComCounter::kExecuteSql},
    {"Com_dealloc_sql", &C::dealloc_sql, ComCounter::kDeallocSql},
    {"Com_flush", &C::flush, ComCounter::kFlush},
    {"Com_empty_query", &C::empty_query, ComCounter::kEmptyQuery},
    {"Com_show_databases", &C::show_databases, ComCounter::kShowDatabases},
    {"Com_show_tables", &C::show_tables, ComCounter::kShowTables},
    {"Com_show_fields", &C::show_fields, ComCounter::kShowFields},
    {"Com_show_variables", &C::show_variables, ComCounter::kShowVariables},
    {"Com_show_status", &C::show_status, ComCounter::kShowStatus},
};

}  // namespace

std::span<const NamedStatementCounter> StatementCounterNames() { return kNames; }

void CountStatement(StatementCounter StatementCounters::*counter) {
  for (const NamedStatementCounter& named : kNames) {
    if (named.counter == counter) return CountCom(named.com);
  }
}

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
