#include "server/host/statement_engine.h"

#include <signal.h>

#include <cstdlib>

namespace trelun {

HostStatementEngine::HostStatementEngine() {
  if (const char* text = std::getenv(kCrashTestVariable); text != nullptr) crash_statement_ = text;
}

int32_t HostStatementEngine::RunQuery(mysql::CMySQLSession& session, mysql::StatementRun* run) {
  if (!crash_statement_.empty() && run->text == crash_statement_) raise(SIGSEGV);
  return UnbuiltStatementEngine::RunQuery(session, run);
}

}  // namespace trelun
