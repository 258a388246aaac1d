#include "server/sql/front/statement_counters.h"

namespace trelun {

StatementCounters& GetStatementCounters() {
  static StatementCounters counters;
  return counters;
}

namespace {
using C = StatementCounters;
constexpr NamedStatementCounter kNames[] = {
    {"Com_select", &C::select},
    {"Com_insert", &C::insert},
    {"Com_update", &C::update},
    {"Com_delete", &C::delete_rows},
    {"Com_create_table", &C::create_table},
    {"Com_create_index", &C::create_index},
    {"Com_create_db", &C::create_db},
    {"Com_create_user", &C::create_user},
    {"Com_create_trigger", &C::create_trigger},
    {"Com_drop_table", &C::drop_table},
    {"Com_drop_index", &C::drop_index},
    {"Com_drop_db", &C::drop_db},
    {"Com_drop_user", &C::drop_user},
    {"Com_alter_table", &C::alter_table},
    {"Com_alter_user", &C::alter_user},
    {"Com_alter_tablespace", &C::alter_tablespace},
    {"Com_alter_server", &C::alter_server},
    {"Com_set_option", &C::set_option},
    {"Com_grant", &C::grant},
    {"Com_revoke", &C::revoke},
    {"Com_truncate", &C::truncate},
    {"Com_begin", &C::begin},
    {"Com_commit", &C::commit},
    {"Com_rollback", &C::rollback},
    {"Com_prepare_sql", &C::prepare_sql},
    {"Com_execute_sql", &C::execute_sql},
    {"Com_dealloc_sql", &C::dealloc_sql},
    {"Com_flush", &C::flush},
    {"Com_empty_query", &C::empty_query},
};
}  // namespace

std::span<const NamedStatementCounter> StatementCounterNames() { return kNames; }

uint64_t ReadStatementCounter(std::string_view name) {
  for (const NamedStatementCounter& named : kNames) {
    if (named.name == name) return (GetStatementCounters().*named.counter).load(std::memory_order_relaxed);
  }
  return 0;
}

void ResetStatementCounters() {
  for (const NamedStatementCounter& named : kNames) {
    (GetStatementCounters().*named.counter).store(0, std::memory_order_relaxed);
  }
}

}  // namespace trelun
