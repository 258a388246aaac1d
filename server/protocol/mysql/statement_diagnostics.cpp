/*
 * Ties a session's statements to its diagnostics area: opens it for each statement, adds the error
 * of a failed one, and narrows its count to the 16 bits a packet has for it.
 */
#include "server/protocol/mysql/statement_diagnostics.h"

#include "core/common/diagnostics_area.h"
#include "server/protocol/mysql/diagnostic_statement.h"
#include "server/protocol/mysql/error_numbers.h"
#include "server/protocol/mysql/mysql_session.h"
#include "server/protocol/mysql/response_packets.h"
#include "server/system/sessions/session_info.h"

namespace trelun::mysql {
namespace {

// A plain cast would turn 65536 into 0 and report no warnings; here it gives 65535.
uint16_t Clamped(uint32_t count) { return count < UINT16_MAX ? static_cast<uint16_t>(count) : UINT16_MAX; }

}  // namespace

void BeginStatementDiagnostics(CMySQLSession& session, std::string_view text, bool parsed) {
  SessionInfo& record = session.record();
  // A text that did not parse is not put to ReadsDiagnostics at all.
  const bool clears = !parsed || !ReadsDiagnostics(text);
  record.diagnostics.BeginStatement(clears, record.variables.max_error_count, record.variables.sql_notes != 0);
}

void RecordStatementError(CMySQLSession& session, int32_t code) {
  char message[kErrMessageLimit + 1];
  // The returned text may lie in message, so it must not be used after this function returns.
  const std::string_view text = FormatErrorMessage(code, session.error_argument(), message, session.error_suffix());
  session.record().diagnostics.Add(ConditionLevel::kError, MySqlErrorNumberOf(code), text);
}

uint16_t WarningCountOf(CMySQLSession& session) { return Clamped(session.record().diagnostics.statement_count()); }

uint16_t CurrentWarningCount() {
  const DiagnosticsArea* area = CurrentDiagnostics();
  return area != nullptr ? Clamped(area->statement_count()) : 0;
}

}  // namespace trelun::mysql
