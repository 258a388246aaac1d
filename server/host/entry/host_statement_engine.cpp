/*
 * Passes the session's commands to the query handler and its clean-up to the executor, which it
 * also serves as runner of nested statements. Clean-up reaches the executor first, then the query
 * handler's own state.
 */
#include "server/host/entry/host_statement_engine.h"

#include <signal.h>

#include <cstdlib>

#include "core/text/column_charset.h"
#include "server/protocol/mysql/mysql_session.h"
#include "server/system/sessions/session_info.h"

namespace trelun {

HostStatementEngine::HostStatementEngine(HostStatementExecutor& executor) : executor_(executor), queries_(executor) {
  // The variable is read once, so a later change has no effect. The executor keeps a pointer to
  // this engine, which must outlive every nested run.
  if (const char* text = std::getenv(kCrashTestVariable); text != nullptr) crash_statement_ = text;
  executor_.SetNestedStatements(this);
}

int32_t HostStatementEngine::RunNested(mysql::CMySQLSession& session, std::string_view text, mysql::StatementRun* run) {
  run->text = text;
  run->offset = 0;
  if (!crash_statement_.empty() && text == crash_statement_) raise(SIGSEGV);
  // The server writes its statements in UTF-8, whatever set the client's
  // own statements come in.
  uint8_t& client_charset = session.record().variables.client_charset;
  // HostParseSession::Collation reads this field while the text is parsed, so it is switched for
  // the run and then put back for the client's next statement.
  const uint8_t kept = client_charset;
  client_charset = kUtf8mb4CharsetId;
  const int32_t code = queries_.RunQuery(session, run);
  client_charset = kept;
  return code;
}

int32_t HostStatementEngine::RunQuery(mysql::CMySQLSession& session, mysql::StatementRun* run) {
  if (!crash_statement_.empty() && run->text == crash_statement_) raise(SIGSEGV);
  return queries_.RunQuery(session, run);
}

void HostStatementEngine::RollbackTransaction(mysql::CMySQLSession& session) {
  executor_.RollbackTransaction(session);
}

void HostStatementEngine::ResetSession(mysql::CMySQLSession& session) {
  // The rollback goes first, so that uncommitted changes are undone while the session's table
  // locks still keep others out.
  executor_.RollbackTransaction(session);
  executor_.ReleaseTableLocks(session);
  executor_.DropTemporaryTables(session);
  queries_.ResetSession(session);
}

void HostStatementEngine::AbandonStatement(mysql::CMySQLSession& session) {
  // Unlike a reset, this does not ask the executor to release LOCK TABLES locks or drop temporary
  // tables.
  executor_.RollbackTransaction(session);
  queries_.AbandonStatement(session);
}

}  // namespace trelun
