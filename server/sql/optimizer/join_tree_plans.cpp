// The written join tree of a block: kept as the plan when it holds outer
// joins the WHERE condition does not make inner, else dropped for the
// search, with the order each STRAIGHT_JOIN fixes.
#include "core/common/result_codes.h"
#include "core/session/from_records.h"
#include "core/session/query_records.h"
#include "server/sql/front/table_slots.h"
#include "server/sql/optimizer/join_planner.h"
#include "server/sql/optimizer/outer_join_simplification.h"

namespace trelun {

int32_t CJoinPlanner::PlanWrittenTree(bool& fixed) {
  JoinNode root{};
  if (!document_.Load(join_root_, root)) return kBadArgument;
  fixed = false;
  if (root.straight == 0) {
    // The WHERE condition proper sits beside the outer joins' conditions
    // when they were ANDed into it. Otherwise nothing rejects: when the
    // joins' conditions are the whole WHERE, or lie only in the tree, the
    // tree is kept so that no condition is lost.
    uint64_t rejected = 0;
    CondNodeRecord top{};
    if (where_ != 0 && outer_merge_ == kOuterMergeAndedWithTree && document_.Load(where_, top)) {
      rejected = NullRejectedTables(document_, top.right_kind, top.right);
    }
    bool simplify = false;
    if (int32_t rc = CanSimplifyOuterJoins(document_, join_root_, rejected, simplify); rc != kOk) return rc;
    if (!simplify) {
      fixed = true;
      fixed_ = true;
      return BuildFixedPlan(join_root_, 0, best_);
    }
  }
  return root.kind == kJoinNodeJoin ? CollectOrderConstraints(join_root_, 0) : kOk;
}

int32_t CJoinPlanner::BuildFixedPlan(uint32_t node, uint32_t depth, PlanNode*& plan) {
  JoinNode j{};
  if (depth >= 2 * kMaxPlanTables || !document_.Load(node, j)) return kBadArgument;
  if (j.kind == kJoinNodeLeaf) {
    for (const FromTable& table : tables_) {
      if (table.number == LeafTable(j)) return MakeLeaf(table, plan);
    }
    return kNullArgument;
  }
  if (j.kind != kJoinNodeJoin) return kJoinOrderNodeNotJoin;
  PlanNode* outer = nullptr;
  PlanNode* inner = nullptr;
  // The tables of an outer join's NULL-supplying side are read whole (or
  // by the join's key): a WHERE term over them is checked on the joined
  // rows, NULL-extended ones among them (WHERE t2.a IS NULL).
  const auto side = [&](uint32_t child, bool null_supplying, PlanNode*& built) {
    if (null_supplying) ++null_supplying_sides_;
    const int32_t rc = BuildFixedPlan(child, depth + 1, built);
    if (null_supplying) --null_supplying_sides_;
    return rc;
  };
  if (int32_t rc = side(j.left, j.join_kind == kJoinRight, outer); rc != kOk) return rc;
  if (int32_t rc = side(j.right, j.join_kind == kJoinLeft, inner); rc != kOk) return rc;
  if ((outer->mask & inner->mask) != 0) return kNoExecutionPlan;
  plan = NewNode();
  plan->kind = kPlanJoin;
  plan->mask = outer->mask | inner->mask;
  plan->join_type = j.join_kind;
  plan->join_condition = j.condition;
  plan->outer = outer;
  plan->inner = inner;
  return KeyOfWrittenJoin(*plan);
}

// A written LEFT join reads its inner table through a key of its own
// condition when there is one. Only that condition may choose the inner
// rows: a WHERE predicate on the inner table is checked after the row is
// NULL-extended, so using it as a key would turn rows into NULL-extended
// ones.
int32_t CJoinPlanner::KeyOfWrittenJoin(PlanNode& join) {
  if (join.join_type != kJoinLeft || join.inner->kind != kPlanLeaf || join.join_condition == 0) return kOk;
  if (join.inner->table_kind == kTableRefDerived || join.inner->table_kind == kTableRefWith) return kOk;
  PlanAccessAnswer key;
  const int32_t rc =
      AskAccess(PlanAccessMode::kJoinKey, *join.inner, join.outer->mask, join.join_condition, key);
  if (rc != kOk || key.first_record == 0) return rc;
  join.method = KeyMethod(key.first_record);
  join.join_key = key.first_record;
  return kOk;
}

int32_t CJoinPlanner::CollectOrderConstraints(uint32_t node, uint32_t depth) {
  JoinNode j{};
  if (depth >= 2 * kMaxPlanTables || !document_.Load(node, j)) return kBadArgument;
  if (j.kind == kJoinNodeLeaf) return kOk;
  if (j.kind != kJoinNodeJoin) return kJoinOrderNodeNotJoin;
  JoinNode left{};
  JoinNode right{};
  if (!document_.Load(j.left, left) || !document_.Load(j.right, right)) return kBadArgument;
  if (j.join_kind == kJoinStraight) constraints_.push_back({JoinMask(left), JoinMask(right)});
  if (int32_t rc = CollectOrderConstraints(j.left, depth + 1); rc != kOk) return rc;
  return CollectOrderConstraints(j.right, depth + 1);
}

}  // namespace trelun
