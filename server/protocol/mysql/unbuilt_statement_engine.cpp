#include "core/common/result_codes.h"
#include "server/protocol/mysql/statement_engine.h"

namespace trelun::mysql {

int32_t UnbuiltStatementEngine::RunQuery(CMySQLSession&, StatementRun* run) {
  run->next_offset = run->text.size();
  return kUnderDevelopment;
}
int32_t UnbuiltStatementEngine::Prepare(CMySQLSession&, std::string_view) { return kUnderDevelopment; }
int32_t UnbuiltStatementEngine::Execute(CMySQLSession&, const CommandArguments&, StatementRun*) {
  return kUnderDevelopment;
}
int32_t UnbuiltStatementEngine::ResetStatement(CMySQLSession&, uint32_t) { return kUnderDevelopment; }
void UnbuiltStatementEngine::CloseStatement(CMySQLSession&, uint32_t) {}
void UnbuiltStatementEngine::AppendLongData(CMySQLSession&, const CommandArguments&) {}
int32_t UnbuiltStatementEngine::ListFields(CMySQLSession&, std::string_view) { return kUnderDevelopment; }
int32_t UnbuiltStatementEngine::ListProcesses(CMySQLSession&) { return kUnderDevelopment; }
int32_t StatementEngine::SwitchLogs(CMySQLSession&) { return kUnderDevelopment; }
bool UnbuiltStatementEngine::InTransaction(const CMySQLSession&) const { return false; }
void UnbuiltStatementEngine::RollbackTransaction(CMySQLSession&) {}
void UnbuiltStatementEngine::ResetSession(CMySQLSession&) {}
void UnbuiltStatementEngine::AbandonStatement(CMySQLSession&) {}

}  // namespace trelun::mysql
