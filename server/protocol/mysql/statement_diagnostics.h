#pragma once
// The session's diagnostics area as the query handler keeps it: cleared as
// each statement begins (unless the statement reads it), the error of a
// failed statement added as its ERR packet says it, and the count the OK
// and EOF packets carry.
#include <cstdint>
#include <string_view>

namespace trelun::mysql {

class CMySQLSession;

// A statement of `text` begins; `parsed` false when it did not parse (it
// clears the area whatever it is).
void BeginStatementDiagnostics(CMySQLSession& session, std::string_view text, bool parsed);
// The error `code` (with the session's message argument and suffix) as the
// client is told it.
void RecordStatementError(CMySQLSession& session, int32_t code);
// The warning count of an OK or EOF packet: the conditions the statement
// raised, at most 65535.
uint16_t WarningCountOf(CMySQLSession& session);
// The same for the statement this thread runs (0 outside one).
uint16_t CurrentWarningCount();

}  // namespace trelun::mysql
