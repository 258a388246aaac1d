#pragma once
// The statement counters ("Com_select", ...) the parser counts. They are
// the process-wide status record's (server/system/status_counters.h), which
// the status view shows and FLUSH STATUS sets back to 0; the parser names
// them by the members below. An increment is one relaxed atomic addition,
// nothing orders around it.
#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

#include "server/system/status_counters.h"

namespace trelun {

using StatementCounter = std::atomic<uint64_t>;

// The names the parser counts by; the counts themselves are the status
// record's.
struct StatementCounters {
  StatementCounter select{0};
  StatementCounter insert{0};
  StatementCounter update{0};
  StatementCounter delete_rows{0};
  StatementCounter create_table{0};
  StatementCounter create_index{0};
  StatementCounter create_db{0};
  StatementCounter create_user{0};
  StatementCounter create_trigger{0};
  StatementCounter drop_table{0};
  StatementCounter drop_index{0};
  StatementCounter drop_db{0};
  StatementCounter drop_user{0};
  StatementCounter alter_table{0};
  StatementCounter alter_user{0};
  StatementCounter alter_tablespace{0};
  StatementCounter alter_server{0};
  StatementCounter set_option{0};
  StatementCounter grant{0};
  StatementCounter revoke{0};
  StatementCounter truncate{0};
  StatementCounter begin{0};
  StatementCounter commit{0};
  StatementCounter rollback{0};
  StatementCounter prepare_sql{0};
  StatementCounter execute_sql{0};
  StatementCounter dealloc_sql{0};
  StatementCounter flush{0};
  StatementCounter empty_query{0};
  StatementCounter show_databases{0};
  StatementCounter show_tables{0};
  StatementCounter show_fields{0};
  StatementCounter show_variables{0};
  StatementCounter show_status{0};
};

// Adds one to the status record's counter of that name.
void CountStatement(StatementCounter StatementCounters::*counter);

// A counter with the name the status view shows.
struct NamedStatementCounter {
  std::string_view name;
  StatementCounter StatementCounters::*counter;
  ComCounter com;  // the status record's counter
};
std::span<const NamedStatementCounter> StatementCounterNames();

// The value of a named counter, 0 for an unknown name.
uint64_t ReadStatementCounter(std::string_view name);
// FLUSH STATUS.
void ResetStatementCounters();

}  // namespace trelun
