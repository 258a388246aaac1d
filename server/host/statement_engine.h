#pragma once
// The statement engine the server's MySQL sessions use until the statement
// executors are built: every statement answers "under development".
//
// For the crash tests of the service, the environment variable
// TRELUN_CRASH_TEST_STATEMENT, when set at start-up, names a statement text
// whose arrival raises SIGSEGV on the session's thread.
#include <string>

#include "server/protocol/mysql/statement_engine.h"

namespace trelun {

inline constexpr const char* kCrashTestVariable = "TRELUN_CRASH_TEST_STATEMENT";

class HostStatementEngine final : public mysql::UnbuiltStatementEngine {
 public:
  // Reads the crash-test variable.
  HostStatementEngine();
  [[nodiscard]] int32_t RunQuery(mysql::CMySQLSession& session, mysql::StatementRun* run) override;

 private:
  std::string crash_statement_;
};

}  // namespace trelun
