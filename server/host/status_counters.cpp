/*
 * Resets the server's status counts, the statement layer's and the MySQL protocol's.
 */
#include "server/host/status_counters.h"

#include "server/protocol/mysql/protocol_counters.h"
#include "server/sql/front/statement_counters.h"

namespace trelun {

void ResetStatusCounters() {
  ResetStatementCounters();
  mysql::ResetProtocolCounters();
}

}  // namespace trelun
