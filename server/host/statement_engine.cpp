#include "server/host/statement_engine.h"

#include <signal.h>

#include <cstdlib>

namespace trelun {

HostStatementEngine::HostStatementEngine(HostStatementExecutor& executor) : executor_(executor), queries_(executor) {
  if (const char* text = std::getenv(kCrashTestVariable); text != nullptr) crash_statement_ = text;
  executor_.SetNestedStatements(this);
}

int32_t HostStatementEngine::RunNested(mysql::CMySQLSession& session, std::string_view text, mysql::StatementRun* run) {
  run->text = text;
  run->offset = 0;
  if (!crash_statement_.empty() && text == crash_statement_) raise(SIGSEGV);
  return queries_.RunQuery(session, run);
}

int32_t HostStatementEngine::RunQuery(mysql::CMySQLSession& session, mysql::StatementRun* run) {
  if (!crash_statement_.empty() && run->text == crash_statement_) raise(SIGSEGV);
  return queries_.RunQuery(session, run);
}

void HostStatementEngine::RollbackTransaction(mysql::CMySQLSession& session) {
  executor_.RollbackTransaction(session);
}

void HostStatementEngine::ResetSession(mysql::CMySQLSession& session) {
  executor_.RollbackTransaction(session);
  executor_.ReleaseTableLocks(session);
  queries_.ResetSession(session);
}

void HostStatementEngine::AbandonStatement(mysql::CMySQLSession& session) {
  executor_.RollbackTransaction(session);
  queries_.AbandonStatement(session);
}

}  // namespace trelun
