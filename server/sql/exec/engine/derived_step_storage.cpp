/*
 * Picks a step's row source by access kind: views and common tables are looked up in the derived
 * list, other kinds go to the host storage.
 */
#include "server/sql/exec/engine/derived_step_storage.h"

#include "core/common/result_codes.h"

namespace trelun {

int32_t DerivedStepStorage::StepRows(const PlanTableRecord& step, ExprEvaluator& evaluator, RowIterator*& rows,
                                     IRecordSource*& records) {
  // Both outputs are cleared first, so a derived step returns with records still null.
  rows = nullptr;
  records = nullptr;
  if (step.access_kind == kAccessView || step.access_kind == kAccessCommonTable) {
    for (const auto& [number, source] : derived_) {
      if (number != step.table_number) continue;
      rows = source;
      return kOk;
    }
    return kExecutionPlanDoesNotExist;  // a derived table or WITH entry that was not materialised
  }
  if (tables_ == nullptr) return kUnderDevelopment;
  return tables_->StepRows(step, evaluator, rows, records);
}

}  // namespace trelun
