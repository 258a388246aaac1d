#include "server/host/host_system_kind.h"

#include <cstdio>
#include <string>

#include "core/common/result_codes.h"
#include "server/host/running_statement.h"
#include "server/host/server_runtime.h"
#include "server/host/statement_table_lock.h"
#include "server/protocol/mysql/mysql_session.h"
#include "server/sql/evaluator/execution_services.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/exec/set_session_variables.h"
#include "server/storage/tablekinds/system_file_commands.h"
#include "server/system/accounts/privilege_bits.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/session_info.h"

namespace trelun {

namespace {

SessionInfo* RecordOf(CExecuteContext& context) {
  return context.session != nullptr ? SessionOf(context.session) : nullptr;
}

bool HasSuper(ServerRuntime& runtime, CExecuteContext& context) {
  const SessionInfo* record = RecordOf(context);
  CSystemManage* manage = runtime.manage();
  if (record == nullptr || manage == nullptr || record->login.user_id == 0) return false;
  int32_t through = 0;
  return manage->accounts().CheckUserPrivilege(record->login.user_id, kPrivilegeSuper, &through);
}

}  // namespace

int32_t RunSetStatement(ServerRuntime& runtime, CExecuteContext& context, uint32_t first,
                        CoreSessionContext* user_variables) {
  SessionInfo* record = RecordOf(context);
  if (record == nullptr || context.arena == nullptr) return kNullArgument;
  CSystemManage* manage = runtime.manage();
  // Values read user variables from the ring they are assigned into, and
  // @@names from the session as it is before the statement.
  ContextServices values(user_variables != nullptr ? user_variables : &record->core, nullptr);
  values.SetSystemVariableSource(record, manage != nullptr ? manage->system_file() : nullptr);
  ExprEvaluator evaluator;
  evaluator.services = &values;
  evaluator.context = &context;
  evaluator.arena = context.arena;
  const EvaluateSetValue evaluate = [&evaluator](uint32_t expression, ValueCell& value) {
    return evaluator.EvaluateExpression(expression, value);
  };
  SystemParameterWriter write;
  if (manage != nullptr) {
    write = [manage, stamp = context.stamp](int32_t parameter, int32_t value) {
      return manage->SetParameterValue(stamp, parameter, value);
    };
  }
  std::string refused;
  const int32_t code = ApplySetAssignments(*context.arena, first, *record, evaluate, write, user_variables, &refused);
  // The refused variable's name completes the error text ("Variable '%s' …").
  if (code != kOk && !refused.empty() && context.message_text != nullptr && context.message_size > 0) {
    std::snprintf(context.message_text, context.message_size, "%s", refused.c_str());
  }
  // The transaction rules and every reply's status read the login's copy.
  if (code == kOk) record->login.autocommit = record->settings.autocommit;
  return code;
}

int32_t RunAlterSystemSet(ServerRuntime& runtime, CExecuteContext& context, uint32_t first) {
  CSystemManage* manage = runtime.manage();
  if (manage == nullptr || context.arena == nullptr) return kNullArgument;
  ExprEvaluator evaluator;
  evaluator.context = &context;
  evaluator.arena = context.arena;
  const EvaluateSetValue evaluate = [&evaluator](uint32_t expression, ValueCell& value) {
    return evaluator.EvaluateExpression(expression, value);
  };
  const SystemParameterWriter write = [manage, stamp = context.stamp](int32_t parameter, int32_t value) {
    return manage->SetParameterValue(stamp, parameter, value);
  };
  return ApplySystemParameters(*context.arena, first, evaluate, write);
}

HostSystemKind::HostSystemKind(ServerRuntime& runtime)
    : runtime_(runtime), lock_(std::make_unique<StatementTableLock>(runtime.lock_queues(), runtime.stop_flags().stopping)),
      auto_increment_(runtime.stamp_source()),
      log_([&runtime] { return runtime.manage(); }) {}

HostSystemKind::~HostSystemKind() { Withdraw(); }

void HostSystemKind::Register() {
  CSystemManage* manage = runtime_.manage();
  if (manage == nullptr) return;
  files_ = std::make_unique<ManagerFileCommands>(manage->file_commands());
  services_.schema = runtime_.schema_services();
  services_.schema.auto_increment = &auto_increment_;
  services_.schema.emptied_log = &emptied_;
  services_.sessions = &runtime_.sessions();
  services_.object_lock = lock_.get();
  services_.files = files_.get();
  services_.accounts = &manage->accounts();
  services_.run_set = [this](CExecuteContext& context, uint32_t first) {
    mysql::CMySQLSession* session = CurrentStatement().session;
    return RunSetStatement(runtime_, context, first, session != nullptr ? &session->core() : nullptr);
  };
  services_.run_parameters = [this](CExecuteContext& context, uint32_t first) {
    return RunAlterSystemSet(runtime_, context, first);
  };
  services_.has_super = [this](CExecuteContext& context) { return HasSuper(runtime_, context); };
  SetSystemKindServices(&services_);
  registered_ = true;
}

void HostSystemKind::Withdraw() {
  if (!registered_) return;
  SetSystemKindServices(nullptr);
  registered_ = false;
}

}  // namespace trelun
