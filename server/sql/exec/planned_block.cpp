#include "server/sql/exec/planned_block.h"

#include "core/common/result_codes.h"
#include "core/session/access_records.h"
#include "core/session/from_records.h"
#include "core/session/query_records.h"
#include "core/session/statement_records.h"
#include "server/sql/evaluator/expr_evaluator.h"

namespace trelun {

namespace {

JoinType JoinTypeOf(uint8_t join_type_in) {
  switch (join_type_in) {
    case 0:
      return JoinType::kFirst;
    case kJoinLeft:
    case kJoinRight:  // the planner puts the preserved side first
      return JoinType::kLeftOuter;
    default:
      return JoinType::kInner;
  }
}

// The first key of a hash join's key group: the build column of the step's
// table and the probe expression over the tables before it.
int32_t ReadHashKey(ExprEvaluator& evaluator, uint32_t group, DriverStep& step) {
  const uint8_t* place = evaluator.At(group, IndexAccessRecordSize(1));
  if (place == nullptr) return kInvalidExpression;
  const auto record = LoadRecord<IndexAccessRecord>(place);
  if (record.part_count == 0) return kInvalidExpression;
  // Further key columns stay in the join condition, which checks every
  // row a probe finds.
  const auto part = LoadRecord<KeyRange>(place + KeyRangeOffset(0));
  step.build_column = part.column;
  step.probe_key = part.low_expression;
  return kOk;
}

// The condition the driver checks on every joined row. The outer joins'
// conditions stand in front of the WHERE proper (ANDed with it, or alone).
// While the plan keeps the outer joins, each is its step's ON condition and
// must not be checked again on the whole row: a NULL-extended row fails it.
// When the planner made them inner joins they are ordinary terms.
int32_t DriverWhereOf(ExprEvaluator& evaluator, const QueryBlock& query, bool outer_joins_kept, uint32_t& where) {
  where = 0;
  if (query.clauses == 0) return kOk;
  const uint8_t* place = evaluator.At(query.clauses, sizeof(BlockClauses));
  if (place == nullptr) return kInvalidExpression;
  const auto clauses = LoadRecord<BlockClauses>(place);
  where = clauses.where;
  if (!outer_joins_kept || where == 0) return kOk;
  if (clauses.outer_merge == kOuterMergeWholeWhere) {
    where = 0;
  } else if (clauses.outer_merge == kOuterMergeAndedWithTree) {
    const uint8_t* top = evaluator.At(where, sizeof(CondNodeRecord));
    if (top == nullptr) return kInvalidExpression;
    const auto node = LoadRecord<CondNodeRecord>(top);
    if (node.right_kind != kOperandIsNode) return kInvalidExpression;
    where = node.right;
  }
  return kOk;
}

// Whether the plan's position map puts every step's table where the
// driver reads it, so that the predicates' join positions (marked from the
// map) name the driver's steps.
bool PositionsFollowSteps(ExprEvaluator& evaluator, const JoinPlanHead& head, const DriverStep* steps,
                          uint8_t count) {
  const uint8_t* map = evaluator.At(head.position_map, head.map_length);
  if (head.position_map == 0 || map == nullptr) return false;
  for (uint8_t s = 0; s < count; ++s) {
    if (steps[s].table_number >= head.map_length || map[steps[s].table_number] != s + 1) return false;
  }
  return true;
}

}  // namespace

DriverLimit DriverLimitOf(const QueryBlock& query, bool order_served) {
  DriverLimit limit;
  const bool sorted = query.order_by != 0 && !order_served;
  if (query.group_by != 0 || sorted || query.distinct != 0 || query.aggregate != 0) return limit;
  if (query.limit_form == kLimitFormConstants) {
    limit.offset = query.limit_offset > 0 ? static_cast<uint64_t>(query.limit_offset) : 0;
    limit.count = query.limit_count >= 0 ? static_cast<uint64_t>(query.limit_count) : DriverLimit::kNone;
  } else if (query.limit_form == kLimitFormPaging) {
    const uint64_t size = query.limit_count > 0 ? static_cast<uint64_t>(query.limit_count) : 0;
    const uint64_t page = query.limit_offset > 1 ? static_cast<uint64_t>(query.limit_offset) : 1;  // page 0 is page 1
    limit.offset = (page - 1) * size;
    limit.count = size;
  }
  return limit;
}

DriverLimit WrittenLimitOf(const QueryBlock& query) {
  QueryBlock plain = query;
  plain.group_by = plain.order_by = 0;
  plain.distinct = plain.aggregate = 0;
  return DriverLimitOf(plain);
}

int32_t ReadPlannedBlock(ExprEvaluator& evaluator, const QueryBlock& query, IStepStorage& storage,
                         PlannedBlock& out) {
  out.block = DriverBlock{};
  const uint8_t* head_place = evaluator.At(PlanHeadOf(query), sizeof(JoinPlanHead));
  if (PlanHeadOf(query) == 0 || head_place == nullptr) return kExecutionPlanDoesNotExist;
  const auto head = LoadRecord<JoinPlanHead>(head_place);
  uint8_t count = 0;
  for (uint32_t handle = head.first_step; handle != 0;) {
    const uint8_t* place = evaluator.At(handle, sizeof(PlanTableRecord));
    if (place == nullptr) return kInvalidExpression;
    const auto plan = LoadRecord<PlanTableRecord>(place);
    if (plan.form != kPlanStepTable) return kUnderDevelopment;  // joins of materialised inputs
    if (count >= QueryDriver::kMaxSteps) return kBadArgument;
    DriverStep& step = out.steps[count++];
    step = DriverStep{};
    step.table_number = plan.table_number;
    step.join = JoinTypeOf(plan.join_type_in);
    step.on_condition = plan.join_condition;
    step.nest_steps = plan.nest_steps;
    step.nest_condition = plan.nest_condition;
    if (plan.driver_kind == kDriverHash) {
      step.method = StepMethod::kHashJoin;
      if (int32_t code = ReadHashKey(evaluator, plan.join_key, step); code != kOk) return code;
    } else if (plan.driver_kind == 2) {
      step.method = StepMethod::kMergeJoin;
    }
    if (int32_t code = storage.StepRows(plan, evaluator, step.source, step.records); code != kOk) return code;
    handle = plan.next;
  }
  if (count == 0) return kExecutionPlanDoesNotExist;
  out.block.steps = out.steps;
  out.block.step_count = count;
  bool outer = false;
  for (uint8_t s = 0; s < count; ++s) outer = outer || out.steps[s].join == JoinType::kLeftOuter;
  if (int32_t code = DriverWhereOf(evaluator, query, outer, out.block.where); code != kOk) return code;
  out.block.limit = DriverLimitOf(query);
  out.block.positions_follow_steps = PositionsFollowSteps(evaluator, head, out.steps, count);
  return kOk;
}

}  // namespace trelun
