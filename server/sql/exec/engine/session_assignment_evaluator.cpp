#include "server/sql/exec/engine/session_assignment_evaluator.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/encoding/log_field_value.h"
#include "core/session/binder_records.h"
#include "core/session/service_bson.h"
#include "core/session/update_delete_records.h"
#include "server/sql/exec/engine/document_path_assignment.h"
#include "server/sql/exec/engine/query_target_rows.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/session_info.h"
#include "server/system/system_parameters.h"

namespace trelun {

SessionAssignmentEvaluator::SessionAssignmentEvaluator(SessionInfo& session, const ServiceStopFlags* stop,
                                                       const SystemFileImage* system_file,
                                                       CoreSessionContext* user_variables)
    : view_(session, stop), services_(user_variables != nullptr ? user_variables : &session.core, &view_) {
  services_.SetSystemVariableSource(&session, system_file);
  view_.SetLargestResultText(static_cast<uint64_t>(MaxAllowedPacket(system_file)));
  evaluator_.services = &services_;
}

void SessionAssignmentEvaluator::Bind(CExecuteContext& context, const ObjectInfo* table) {
  evaluator_.context = &context;
  evaluator_.arena = context.arena;
  evaluator_.table = table;
}

void SessionAssignmentEvaluator::SetInsertedRow(RecordView row) {
  inserted_ = RowSlot{};
  if (row.bytes == nullptr) {
    evaluator_.inserted_row = nullptr;
    return;
  }
  inserted_.kind = RowKind::kStoredRecord;
  inserted_.length = static_cast<int32_t>(row.length);
  inserted_.data = row.bytes;
  evaluator_.inserted_row = &inserted_;
}

void SessionAssignmentEvaluator::SetTargetRow(uint64_t data_id) {
  joined_ = RowSlot{};
  if (joined_rows_ == nullptr) return;
  joined_.data = joined_rows_->JoinedCells(data_id);
  joined_.kind = joined_.data != nullptr ? RowKind::kGroupedCells : RowKind::kNone;
}

int32_t SessionAssignmentEvaluator::EvaluateAssignment(const ColumnAssignment& assignment, RecordView current,
                                                       ValueCell& value) {
  if (evaluator_.arena == nullptr) return kNullArgument;
  // The assignment is the cell's bound record, read where it lies.
  BoundAssignment bound{};
  std::memcpy(&bound, &assignment, sizeof bound);
  const int32_t code = EvaluateValue(bound, current, value);
  // A value for a place inside the extra JSON document makes the row's
  // whole new document.
  if (code != kOk || bound.json_document != kAssignJsonDocument ||
      !NamesPlaceInDocument(*evaluator_.arena, bound.name)) {
    return code;
  }
  if (evaluator_.table == nullptr) return kNullArgument;
  const ValueCell* assigned =
      evaluator_.assigned_values != nullptr ? evaluator_.assigned_values[kExtraJsonColumn] : nullptr;
  return SetValueInRowDocument(*evaluator_.arena, bound.name, *evaluator_.table, current, assigned, *evaluator_.pool,
                               value);
}

int32_t SessionAssignmentEvaluator::EvaluateValue(const BoundAssignment& bound, RecordView current, ValueCell& value) {
  if (joined_rows_ != nullptr) {
    // Every column a joined UPDATE's value reads is a select position of
    // the row query (table 1).
    if (bound.column_references != 0 && joined_.kind == RowKind::kNone) return kBadArgument;
    evaluator_.current_row = &joined_;
    const int32_t code = evaluator_.EvaluateExpression(bound.value, value);
    evaluator_.current_row = nullptr;
    return code;
  }
  // The columns the value reads are the row's previous version (a fresh
  // row has none: its column reads give no row). The table is the
  // statement's only one, whatever number the reference gives it.
  RowSlot row;
  if (current.bytes != nullptr) {
    row.kind = RowKind::kStoredRecord;
    row.length = static_cast<int32_t>(current.length);
    row.data = current.bytes;
  }
  evaluator_.current_row = current.bytes != nullptr ? &row : nullptr;
  const int32_t code = evaluator_.EvaluateExpression(bound.value, value);
  evaluator_.current_row = nullptr;  // the row's bytes are the caller's
  return code;
}

}  // namespace trelun
