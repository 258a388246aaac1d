#pragma once
// The statement engine of the server's MySQL sessions: the query handler
// (QueryStatementEngine) over the host's statement executor, whose
// transaction hooks roll back and release what a session holds when it
// ends, is reset or abandons a command.
//
// For the crash tests of the service, the environment variable
// TRELUN_CRASH_TEST_STATEMENT, when set at start-up, names a statement text
// whose arrival raises SIGSEGV on the session's thread.
#include <string>

#include "server/host/entry/host_statement_executor.h"
#include "server/host/statement_runs/table_copy_run.h"
#include "server/protocol/mysql/query_statement_engine.h"
#include "server/protocol/mysql/statement_engine.h"

namespace trelun {

inline constexpr const char* kCrashTestVariable = "TRELUN_CRASH_TEST_STATEMENT";

class HostStatementEngine final : public mysql::StatementEngine, public NestedStatementRunner {
 public:
  // Reads the crash-test variable.
  explicit HostStatementEngine(HostStatementExecutor& executor);

  [[nodiscard]] int32_t RunQuery(mysql::CMySQLSession& session, mysql::StatementRun* run) override;
  [[nodiscard]] int32_t Prepare(mysql::CMySQLSession& session, std::string_view text) override {
    return queries_.Prepare(session, text);
  }
  [[nodiscard]] int32_t Execute(mysql::CMySQLSession& session, const mysql::CommandArguments& arguments,
                                mysql::StatementRun* run) override {
    return queries_.Execute(session, arguments, run);
  }
  [[nodiscard]] int32_t ResetStatement(mysql::CMySQLSession& session, uint32_t id) override {
    return queries_.ResetStatement(session, id);
  }
  void CloseStatement(mysql::CMySQLSession& session, uint32_t id) override { queries_.CloseStatement(session, id); }
  void AppendLongData(mysql::CMySQLSession& session, const mysql::CommandArguments& arguments) override {
    queries_.AppendLongData(session, arguments);
  }
  [[nodiscard]] int32_t ListFields(mysql::CMySQLSession& session, std::string_view table) override {
    return queries_.ListFields(session, table);
  }
  [[nodiscard]] int32_t ListProcesses(mysql::CMySQLSession& session) override {
    return queries_.ListProcesses(session);
  }
  [[nodiscard]] int32_t SwitchLogs(mysql::CMySQLSession&) override { return executor_.SwitchLogs(); }
  bool InTransaction(const mysql::CMySQLSession& session) const override { return queries_.InTransaction(session); }
  [[nodiscard]] int32_t RunNested(mysql::CMySQLSession& session, std::string_view text,
                                  mysql::StatementRun* run) override;
  // Each rolls back the session's open transaction and releases its locks
  // and changed blocks.
  void RollbackTransaction(mysql::CMySQLSession& session) override;
  void ResetSession(mysql::CMySQLSession& session) override;
  void AbandonStatement(mysql::CMySQLSession& session) override;

 private:
  HostStatementExecutor& executor_;
  mysql::QueryStatementEngine queries_;
  std::string crash_statement_;
};

}  // namespace trelun
