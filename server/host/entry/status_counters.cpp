/*
 * Clears the statement and protocol counters, each kept by its own module, then restarts the
 * server's status record from the current time.
 */
#include "server/host/entry/status_counters.h"

#include <ctime>

#include "server/protocol/mysql/protocol_counters.h"
#include "server/sql/front/statement_counters.h"
#include "server/system/status_counters.h"

namespace trelun {

void ResetStatusCounters() {
  ResetStatementCounters();
  mysql::ResetProtocolCounters();
  RestartStatusCounters(ServerStatus(), static_cast<int64_t>(std::time(nullptr)));
}

}  // namespace trelun
