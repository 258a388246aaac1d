// Writing a plan into the statement document: a table step per table in
// join order, each further table chained to the steps before it, and a
// join step where a join cannot be one more table of a chain (a FULL join,
// or an inner side of more than one table in a written tree).
#include "core/common/result_codes.h"
#include "core/session/from_records.h"
#include "core/session/plan_records.h"
#include "server/sql/optimizer/join_planner.h"
#include "server/sql/optimizer/predicate_positions.h"

namespace trelun {
namespace {

// Written trees name their joins; a join without method is a nested loop.
uint8_t MethodOf(const PlanNode& join) { return join.method == 0 ? kJoinMethodNestedLoop : join.method; }

}  // namespace

int32_t CJoinPlanner::AppendTableStep(const PlanNode& leaf, uint32_t& step) {
  if (int32_t rc = document_.Append(sizeof(PlanTableRecord), step); rc != kOk) return rc;
  PlanTableRecord t{};
  t.object_id = leaf.object_id;
  t.table_kind = leaf.table_kind;
  t.table_number = leaf.table_number;
  t.access_kind = leaf.access_kind;
  t.access = leaf.access;
  t.form = kPlanStepTable;
  t.query_level = document_.level();
  t.position = next_position_;
  uint8_t* map = document_.At(position_map_ + leaf.table_number, 1);
  if (map == nullptr || next_position_ > kMaxPlanTables) return kBadArgument;
  *map = next_position_++;
  (void)document_.Store(step, t);  // just appended
  return kOk;
}

int32_t CJoinPlanner::BuildPlanTables(const PlanNode* node, uint32_t depth, uint32_t& first) {
  if (node == nullptr || depth >= 2 * kMaxPlanTables) return kBadArgument;
  if (node->kind == kPlanLeaf) return AppendTableStep(*node, first);
  uint32_t outer = 0;
  uint32_t inner = 0;
  if (int32_t rc = BuildPlanTables(node->outer, depth + 1, outer); rc != kOk) return rc;
  if (int32_t rc = BuildPlanTables(node->inner, depth + 1, inner); rc != kOk) return rc;
  PlanTableRecord a{};
  PlanTableRecord b{};
  if (!document_.Load(outer, a) || !document_.Load(inner, b)) return kNullArgument;
  if (node->join_type != kJoinFull && a.form == kPlanStepTable && b.form == kPlanStepTable && b.next == 0) {
    if (node->join_type == kJoinRight) return kJoinTypeNotSupported;
    // The inner table becomes the next step of the outer chain.
    uint32_t last = outer;
    for (uint32_t n = 0; a.next != 0; ++n) {
      if (n >= kMaxPlanTables) return kNullArgument;
      last = a.next;
      if (!document_.Load(last, a) || a.form != kPlanStepTable) return kNullArgument;
    }
    a.join_type_out = node->join_type;
    a.join_follows = 1;
    a.next = inner;
    (void)document_.Store(last, a);  // loaded above
    const uint8_t method = MethodOf(*node);
    // The step reads the outer side first: LEFT is written as RIGHT.
    b.join_type_in = node->join_type == kJoinLeft ? kJoinRight : node->join_type;
    b.driver_kind = method == kJoinMethodHash ? kDriverHash : kDriverNested;
    b.join_method = method;
    b.join_key = node->join_key;
    b.join_condition = node->join_condition;
    (void)document_.Store(inner, b);  // loaded above
    first = outer;
    return kOk;
  }
  if ((node->join_type == kJoinLeft || node->join_type == kJoinInner) && a.form == kPlanStepTable &&
      b.form == kPlanStepTable) {
    return AppendNest(*node, outer, inner, first);
  }
  if (int32_t rc = document_.Append(sizeof(PlanJoinStep), first); rc != kOk) return rc;
  PlanJoinStep j{};
  j.outer_first = outer;
  j.inner_first = inner;
  j.outer_mask = node->outer->mask;
  j.inner_mask = node->inner->mask;
  j.join_condition = node->join_condition;
  j.form = kPlanStepJoin;
  j.query_level = document_.level();
  j.join_type = node->join_type;
  j.join_follows = 1;
  (void)document_.Store(first, j);  // just appended
  return kOk;
}

// A LEFT or inner join whose inner side is a chain of several tables: the
// chain follows the outer one, its first step opening a nest that the
// join's ON condition decides once all its tables have a row (for a LEFT
// join the driver NULL-extends the whole nest for an outer row it does not
// match).
int32_t CJoinPlanner::AppendNest(const PlanNode& join, uint32_t outer, uint32_t inner, uint32_t& first) {
  uint32_t steps = 0;
  for (uint32_t handle = inner; handle != 0; ++steps) {
    PlanTableRecord t{};
    if (steps >= kMaxPlanTables || !document_.Load(handle, t) || t.form != kPlanStepTable) return kNullArgument;
    handle = t.next;
  }
  PlanTableRecord a{};
  uint32_t last = outer;
  if (!document_.Load(last, a)) return kNullArgument;
  for (uint32_t n = 0; a.next != 0; ++n) {
    if (n >= kMaxPlanTables) return kNullArgument;
    last = a.next;
    if (!document_.Load(last, a) || a.form != kPlanStepTable) return kNullArgument;
  }
  a.join_type_out = join.join_type;
  a.join_follows = 1;
  a.next = inner;
  (void)document_.Store(last, a);  // loaded above
  PlanTableRecord b{};
  if (!document_.Load(inner, b)) return kNullArgument;
  // The step reads the outer side first: LEFT is written as RIGHT.
  b.join_type_in = join.join_type == kJoinLeft ? kJoinRight : join.join_type;
  b.driver_kind = kDriverNested;
  b.join_method = kJoinMethodNestedLoop;
  b.nest_steps = static_cast<uint8_t>(steps);
  b.nest_condition = join.join_condition;
  (void)document_.Store(inner, b);  // loaded above
  first = outer;
  return kOk;
}

int32_t CJoinPlanner::MarkJoinTreePositions(uint32_t node, uint32_t depth) {
  JoinNode j{};
  if (depth >= 2 * kMaxPlanTables || !document_.Load(node, j) || j.kind != kJoinNodeJoin) return kOk;
  const uint32_t map_length = uint32_t{highest_table_} + 1;
  const uint8_t* map = document_.At(position_map_, map_length);
  if (map == nullptr) return kBadArgument;
  if (j.condition != 0) {
    if (int32_t rc = MarkPredicatePositions(document_, map, map_length, j.condition); rc != kOk) return rc;
  }
  if (int32_t rc = MarkJoinTreePositions(j.left, depth + 1); rc != kOk) return rc;
  return MarkJoinTreePositions(j.right, depth + 1);
}

}  // namespace trelun
