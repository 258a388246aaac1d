#include "server/host/index_served_block.h"

#include "core/session/access_records.h"
#include "core/session/from_records.h"
#include "core/session/plan_records.h"
#include "server/sql/evaluator/boundary_aggregate.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/exec/index_order.h"
#include "server/sql/exec/planned_block.h"

namespace trelun {
namespace {

int32_t OrderItemCount(const ExprEvaluator& evaluator, const QueryBlock& query) {
  const uint8_t* place = evaluator.At(query.order_by, sizeof(OrderList));
  return place == nullptr ? 0 : LoadRecord<OrderList>(place).count;
}

}  // namespace

bool LaterStepsKeepOrder(const ExprEvaluator& evaluator, uint32_t handle) {
  for (int32_t guard = 0; handle != 0; ++guard) {
    const uint8_t* place = evaluator.At(handle, sizeof(PlanTableRecord));
    if (place == nullptr || guard > kMaxJoinTables) return false;
    const auto step = LoadRecord<PlanTableRecord>(place);
    if (step.form != kPlanStepTable) return false;
    if (step.driver_kind != kDriverNested && step.driver_kind != kDriverHash) return false;
    handle = step.next;
  }
  return true;
}

IndexServedBlock IndexServedBlockOf(ExprEvaluator& evaluator, const QueryBlock& query, const IStepStorage& storage,
                                    bool row_locks) {
  IndexServedBlock none;
  if (query.from_count == 0 || query.group_by != 0 || query.set_link != 0) return none;
  const uint8_t* head = evaluator.At(PlanHeadOf(query), sizeof(JoinPlanHead));
  if (PlanHeadOf(query) == 0 || head == nullptr) return none;
  const uint8_t* place = evaluator.At(LoadRecord<JoinPlanHead>(head).first_step, sizeof(PlanTableRecord));
  if (place == nullptr) return none;
  const auto step = LoadRecord<PlanTableRecord>(place);
  if (step.form != kPlanStepTable || step.access_kind != kAccessIndex) return none;
  // A join reads its first table in the ORDER BY's order when its other
  // tables keep that order; a MIN or MAX is read from one table alone.
  const bool alone = query.from_count == 1 && step.next == 0;
  if (!alone && (query.from_count > kMaxJoinTables || !LaterStepsKeepOrder(evaluator, step.next))) return none;
  const uint8_t* record_place = evaluator.At(step.access, sizeof(IndexAccessRecord));
  if (record_place == nullptr) return none;
  const auto record = LoadRecord<IndexAccessRecord>(record_place);
  IndexServedBlock served;
  // Records chained by OR meet their rows range after range, not in key order.
  if (query.order_by != 0 && query.distinct == 0 && query.aggregate == 0 && record.next == 0) {
    const int32_t pinned = PinnedKeyParts(evaluator, step.access, record.part_count);
    const IndexOrder order =
        IndexOrderFor(evaluator, query, step.table_number, record.key_columns, row_locks, pinned);
    if (order.serves && order.backward == ((record.scan_flags & kAccessScanBackward) != 0)) {
      const KeyOrderRead read =
          storage.ReadsInKeyOrder(step, evaluator, order.first_key + OrderItemCount(evaluator, query));
      served.order = read == KeyOrderRead::kExact;
      served.order_but_smallest = read == KeyOrderRead::kNullsAmongSmallest;
    }
  }
  // A call inside an expression leaves the block's aggregate mark unset:
  // the select list itself says whether MIN or MAX decides it.
  if (!row_locks && alone) {
    const BoundaryAggregate aggregate =
        BoundaryAggregateOf(evaluator, query.first_select_item, step.table_number, query.update_delete);
    // NULLs anywhere are passed over: the first value met is the end.
    served.boundary = BoundaryServedBy(evaluator, step.access, aggregate) &&
                      storage.ReadsInKeyOrder(step, evaluator,
                                              KeyColumnPosition(record.key_columns, aggregate.column) + 1) !=
                          KeyOrderRead::kNone;
    served.both_ends = served.boundary && aggregate.both_ends;
    served.boundary_column = aggregate.column_operand;
    served.access = step.access;
    served.step = LoadRecord<JoinPlanHead>(head).first_step;
    served.ranges = record.next != 0;
  }
  return served;
}

}  // namespace trelun
