#pragma once
// The statement counters ("Com_select", ...) the parser counts. They are
// the process-wide status record's (server/system/status_counters.h), which
// the status view shows and FLUSH STATUS sets back to 0; the parser adds to
// them with CountCom. An increment is one relaxed atomic addition, nothing
// orders around it.
#include <cstdint>
#include <span>
#include <string_view>

#include "server/system/status_counters.h"

namespace trelun {

// A counter the parser counts, with the name the status view shows.
struct NamedStatementCounter {
  std::string_view name;
  ComCounter com;  // the status record's counter
};
std::span<const NamedStatementCounter> StatementCounterNames();

// The value of a named counter, 0 for an unknown name.
uint64_t ReadStatementCounter(std::string_view name);
// FLUSH STATUS.
void ResetStatementCounters();

}  // namespace trelun
