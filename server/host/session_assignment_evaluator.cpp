#include "server/host/session_assignment_evaluator.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/binder_records.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/session_info.h"

namespace trelun {

SessionAssignmentEvaluator::SessionAssignmentEvaluator(SessionInfo& session, const ServiceStopFlags* stop,
                                                       const SystemFileImage* system_file)
    : view_(session, stop), services_(&session.core, &view_) {
  services_.SetSystemVariableSource(&session, system_file);
  evaluator_.services = &services_;
}

void SessionAssignmentEvaluator::Bind(CExecuteContext& context, const ObjectInfo* table) {
  evaluator_.context = &context;
  evaluator_.arena = context.arena;
  evaluator_.table = table;
}

int32_t SessionAssignmentEvaluator::EvaluateAssignment(const ColumnAssignment& assignment, RecordView current,
                                                       ValueCell& value) {
  if (current.bytes != nullptr) return kUnderDevelopment;
  if (evaluator_.arena == nullptr) return kNullArgument;
  // The assignment is the cell's bound record, read where it lies.
  BoundAssignment bound{};
  std::memcpy(&bound, &assignment, sizeof bound);
  return evaluator_.EvaluateExpression(bound.value, value);
}

}  // namespace trelun
