#pragma once
// The values an INSERT assigns, evaluated for the statement's session: each
// assignment is a bound cell of the statement document whose value tree
// the expression evaluator walks with the session's variables, functions
// and system variables. An UPDATE's values read the columns of the row's
// previous version (`SET n = n + 1`).
#include <cstdint>

#include "server/sql/evaluator/execution_services.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/exec/session_record_view.h"
#include "server/sql/statement_rows/insert_rows.h"
#include "server/storage/records/record_builder_seams.h"

namespace trelun {

struct BoundAssignment;

struct ServiceStopFlags;
struct SessionInfo;
class SystemFileImage;

class IJoinedRowCells;

class SessionAssignmentEvaluator final : public IAssignmentEvaluator, public IInsertedRowScope {
 public:
  // `stop` and `system_file` may be null; values read the user variables
  // of `user_variables` (null: the session record's own).
  SessionAssignmentEvaluator(SessionInfo& session, const ServiceStopFlags* stop, const SystemFileImage* system_file,
                             CoreSessionContext* user_variables = nullptr);
  SessionAssignmentEvaluator(const SessionAssignmentEvaluator&) = delete;
  SessionAssignmentEvaluator& operator=(const SessionAssignmentEvaluator&) = delete;

  // Binds the evaluator to the statement and its target table.
  void Bind(CExecuteContext& context, const ObjectInfo* table);

  [[nodiscard]] int32_t EvaluateAssignment(const ColumnAssignment& assignment, RecordView current,
                                           ValueCell& value) override;

  // A joined UPDATE's values read the select cells of the joined row
  // behind each target row, from `rows` (null: the row's previous version).
  void ReadJoinedRows(IJoinedRowCells* rows) { joined_rows_ = rows; }
  void SetTargetRow(uint64_t data_id) override;
  // A joined UPDATE reads the joined row's select cells, which the values
  // of another table's columns never stand for.
  void UseAssignedValues(const ValueCell* const* by_column) override {
    evaluator_.assigned_values = joined_rows_ == nullptr ? by_column : nullptr;
  }

  // ON DUPLICATE KEY UPDATE: the new row VALUES(column) reads while the
  // update's values are evaluated (an empty view: none, VALUES() is NULL).
  void SetInsertedRow(RecordView row) override;

  // Where NEXTVAL takes its values (null: none).
  void SetSequences(const SchemaServices* schema) { view_.SetSequences(schema); }

  // Where the lock functions of values take the session's named locks.
  void UseNamedLocks(CUserLockTable* table, const LockWaitServices* waits) { view_.UseNamedLocks(table, waits); }

  // Who runs the sub-queries of values (null: they answer kUnderDevelopment).
  void SetSubqueries(ISubqueryRunner* runner) { evaluator_.subqueries = runner; }

  // The session's services, for other evaluations of the statement.
  ExecutionServices& services() { return services_; }

 private:
  // The value the assignment's expression gives for the row.
  [[nodiscard]] int32_t EvaluateValue(const BoundAssignment& bound, RecordView current, ValueCell& value);
  SessionRecordView view_;
  ContextServices services_;
  ExprEvaluator evaluator_;
  RowSlot inserted_;
  IJoinedRowCells* joined_rows_ = nullptr;
  RowSlot joined_;  // the target row's joined row
};

}  // namespace trelun
