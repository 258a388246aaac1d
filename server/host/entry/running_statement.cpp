/*
 * Keeps one record per thread of the statement in progress. Each scope saves the record it
 * replaces and puts it back, so nested scopes must end innermost first.
 */
#include "server/host/entry/running_statement.h"

namespace trelun {
namespace {

thread_local RunningStatement running;

}  // namespace

RunningStatementScope::RunningStatementScope(mysql::CMySQLSession& session, CExecuteContext& context)
    : previous_(running) {
  running = RunningStatement{&session, &context};
}

RunningStatementScope::~RunningStatementScope() { running = previous_; }

const RunningStatement& CurrentStatement() { return running; }

}  // namespace trelun
