#include "server/host/where_recheck.h"

#include "core/common/result_codes.h"
#include "server/sql/evaluator/value_compare.h"
#include "server/system/execute_context.h"

namespace trelun {

void WhereRecheck::Bind(ExecutionServices* services, CExecuteContext& context, const ObjectInfo* table,
                        uint32_t where, ISubqueryRunner* subqueries) {
  checker_.Init(services, &context, context.arena, table, nullptr);
  checker_.evaluator.subqueries = subqueries;
  // Every predicate is evaluated on the row given, never taken from what
  // the query cached in the condition's records.
  checker_.mode = kCheckReevaluate;
  where_ = where;
}

int32_t WhereRecheck::Matches(CExecuteContext&, const RowSource& row, bool* matches) {
  *matches = false;
  if (row.kind != RowSourceKind::kStoredImage || row.data == nullptr) return kBadArgument;
  if (where_ == 0) {
    *matches = true;
    return kOk;
  }
  RowSlot slot;
  slot.kind = RowKind::kStoredRecord;
  slot.length = static_cast<int32_t>(row.length);
  slot.data = row.data;
  checker_.evaluator.scratch.Reset();
  uint8_t answer = kAnswerFalse;
  const int32_t code = checker_.CheckCondition(nullptr, &slot, where_, answer);
  checker_.evaluator.current_row = nullptr;  // the image is the caller's
  if (code != kOk) return code;
  *matches = answer == kAnswerTrue;
  return kOk;
}

}  // namespace trelun
