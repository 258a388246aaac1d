// The search for a left-deep join order: every table set grows by one
// table at a time; each set keeps its cheapest plan (the first reached
// among equal costs). Up to kExhaustiveTables tables every subset is
// searched; above, one plan grows greedily by the table that gives the
// cheapest next plan, ties to FROM order, so that planning stays bounded.
#include <algorithm>

#include "core/common/result_codes.h"
#include "core/session/access_records.h"
#include "core/session/from_records.h"
#include "core/session/plan_records.h"
#include "server/sql/front/table_slots.h"
#include "server/sql/optimizer/join_planner.h"

namespace trelun {

int32_t CJoinPlanner::SearchJoinOrder() {
  searched_ = true;
  const size_t n = tables_.size();
  std::vector<uint32_t> added;
  if (n > 2 && where_ != 0) {
    std::vector<JoinEdge> edges;
    CollectJoinEdges(document_, where_, edges);
    DeriveTransitiveEdges(edges, derived_edges_);
    if (int32_t rc = AddDerivedPredicates(document_, derived_edges_, added); rc != kOk) return rc;
  }
  std::vector<PlanNode*> singles;
  for (const FromTable& table : tables_) {
    PlanNode* leaf = nullptr;
    if (int32_t rc = MakeLeaf(table, leaf); rc != kOk) return rc;
    singles.push_back(leaf);
  }
  if (n == 1) {
    best_ = singles.front();
    return kOk;
  }
  const int32_t rc = n <= kExhaustiveTables ? SearchExhaustive(singles) : SearchGreedy(singles);
  if (rc != kOk) return rc;
  if (n > 2 && !added.empty()) {
    std::vector<uint32_t> used;
    CollectUsedPredicates(best_, used);
    RemoveUnusedDerivedPredicates(document_, where_, used);
  }
  return kOk;
}

bool CJoinPlanner::MayFollow(uint64_t before, uint64_t table) const {
  return std::all_of(constraints_.begin(), constraints_.end(), [&](const OrderConstraint& c) {
    return (c.inner & table) == 0 || (c.outer & ~before) == 0;
  });
}

void CJoinPlanner::KeepCheapest(Level& level, PlanNode* plan) {
  const auto [at, fresh] = level.by_mask.try_emplace(plan->mask, level.plans.size());
  if (fresh) {
    level.plans.push_back(plan);
  } else if (plan->cost < level.plans[at->second]->cost) {
    level.plans[at->second] = plan;
  }
}

int32_t CJoinPlanner::SearchExhaustive(const std::vector<PlanNode*>& singles) {
  Level previous;
  for (PlanNode* single : singles) {
    if (MayFollow(0, single->mask)) KeepCheapest(previous, single);
  }
  for (size_t k = 2; k <= singles.size(); ++k) {
    Level level;
    for (PlanNode* outer : previous.plans) {
      for (PlanNode* inner : singles) {
        if ((outer->mask & inner->mask) != 0 || !MayFollow(outer->mask, inner->mask)) continue;
        PlanNode* joined = nullptr;
        if (int32_t rc = JoinWithTable(outer, inner, joined); rc != kOk) return rc;
        KeepCheapest(level, joined);
      }
    }
    if (level.plans.empty()) return kNoExecutionPlan;
    previous = std::move(level);
  }
  // One table set is left: all tables.
  best_ = previous.plans.front();
  return kOk;
}

int32_t CJoinPlanner::SearchGreedy(const std::vector<PlanNode*>& singles) {
  PlanNode* plan = nullptr;
  for (PlanNode* single : singles) {
    if (MayFollow(0, single->mask) && (plan == nullptr || single->cost < plan->cost)) plan = single;
  }
  if (plan == nullptr) return kNoExecutionPlan;
  for (size_t k = 2; k <= singles.size(); ++k) {
    PlanNode* next = nullptr;
    for (PlanNode* inner : singles) {
      if ((plan->mask & inner->mask) != 0 || !MayFollow(plan->mask, inner->mask)) continue;
      PlanNode* joined = nullptr;
      if (int32_t rc = JoinWithTable(plan, inner, joined); rc != kOk) return rc;
      if (next == nullptr || joined->cost < next->cost) next = joined;
    }
    if (next == nullptr) return kNoExecutionPlan;
    plan = next;
  }
  best_ = plan;
  return kOk;
}

int32_t CJoinPlanner::JoinWithTable(PlanNode* outer, PlanNode* inner, PlanNode*& joined) {
  if ((outer->mask & inner->mask) != 0 || inner->kind != kPlanLeaf) return kNoExecutionPlan;
  joined = NewNode();
  joined->kind = kPlanJoin;
  joined->mask = outer->mask | inner->mask;
  joined->join_type = kJoinInner;
  joined->outer = outer;
  joined->inner = inner;
  joined->method = kJoinMethodNestedLoop;
  PlanAccessAnswer key;
  if (int32_t rc = AskAccess(PlanAccessMode::kJoinKey, *inner, outer->mask, key); rc != kOk) return rc;
  if (key.first_record != 0) {
    joined->method = KeyMethod(key.first_record);
  } else if (inner->table_kind == kTableRefDerived || inner->object_id >= kFirstUserObjectId) {
    if (int32_t rc = AskAccess(PlanAccessMode::kHashKey, *inner, outer->mask, key); rc != kOk) return rc;
    // A key group of constants alone links nothing: no hash join.
    bool links = false;
    for (uint32_t predicate : key.consumed) {
      ExpressionReach reach;
      document_.PredicateReach(predicate, false, reach);
      links = links || (reach.tables & outer->mask) != 0;
    }
    if (key.first_record != 0 && links) joined->method = kJoinMethodHash;
  }
  if (joined->method != kJoinMethodNestedLoop) {
    joined->join_key = key.first_record;
    joined->consumed_first = static_cast<uint32_t>(consumed_.size());
    joined->consumed_count = static_cast<uint32_t>(key.consumed.size());
    consumed_.insert(consumed_.end(), key.consumed.begin(), key.consumed.end());
  }
  return CostJoin(*joined, joined->method == kJoinMethodNestedLoop ? nullptr : &key);
}

void CJoinPlanner::CollectUsedPredicates(const PlanNode* plan, std::vector<uint32_t>& used) const {
  for (uint32_t depth = 0; plan != nullptr && plan->kind == kPlanJoin && depth < 2 * kMaxPlanTables; ++depth) {
    for (uint32_t k = 0; k < plan->consumed_count; ++k) used.push_back(consumed_[plan->consumed_first + k]);
    CollectUsedPredicates(plan->inner, used);
    plan = plan->outer;
  }
}

}  // namespace trelun
