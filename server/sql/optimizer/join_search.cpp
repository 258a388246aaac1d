// The search for a left-deep join order: every table set grows by one
// table at a time; each set keeps its cheapest plan (the first reached
// among equal costs). Up to kExhaustiveTables tables every subset is
// searched; above, one plan grows greedily by the table that gives the
// cheapest next plan, ties to FROM order, so that planning stays bounded.
#include <algorithm>

#include "core/common/result_codes.h"
#include "core/session/access_records.h"
#include "core/session/condition_walk.h"
#include "core/session/from_records.h"
#include "core/session/plan_records.h"
#include "server/sql/front/table_slots.h"
#include "server/sql/optimizer/join_planner.h"

namespace trelun {

// Ties the planner's steps together. With several tables it derives extra equalities, collects
// which tables share predicates, makes a leaf per table and grows joins by one of two searches,
// leaving the winner in best_. The order matters: leaves and join choices are asked for only once
// the derived predicates are in the document, and those the winner did not use are removed at the
// end, when best_ is known.
int32_t CJoinPlanner::SearchJoinOrder() {
  searched_ = true;
  const size_t n = tables_.size();
  std::vector<uint32_t> added;
  // A derived equality needs a third table: t1.a = t2.a and t2.a = t3.a give t1.a = t3.a, so that
  // t3 can be joined by key right after t1. Two tables have nothing to gain.
  if (n > 2 && where_ != 0) {
    std::vector<JoinEdge> edges;
    CollectJoinEdges(document_, where_, edges);
    DeriveTransitiveEdges(edges, derived_edges_);
    if (int32_t rc = AddDerivedPredicates(document_, derived_edges_, added); rc != kOk) return rc;
  }
  // One table has no order to search: its own access is the plan.
  if (n == 1) {
    if (int32_t rc = MakeLeaf(tables_.front(), best_); rc != kOk) return rc;
    MarkKeyBoundedPredicates(*best_);
    return kOk;
  }
  // Must run before the first FindJoinChoice, whose cache key is built from neighbours_.
  if (where_ != 0) CollectNeighbours(where_, 0);
  std::vector<PlanNode*> singles;
  for (const FromTable& table : tables_) {
    PlanNode* leaf = nullptr;
    if (int32_t rc = MakeLeaf(table, leaf); rc != kOk) return rc;
    singles.push_back(leaf);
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

// Whether `table` may be joined once the tables in `before` are in the plan. A constraint with
// outer {1} and inner {2} refuses table 2 while `before` is empty and lets it in after table 1;
// tables outside a constraint's inner side are not held back by it.
bool CJoinPlanner::MayFollow(uint64_t before, uint64_t table) const {
  return std::all_of(constraints_.begin(), constraints_.end(), [&](const OrderConstraint& c) {
    return (c.inner & table) == 0 || (c.outer & ~before) == 0;
  });
}

// by_mask maps a table set to its place in level.plans, so a cheaper plan replaces the old one in
// that place and the order of sets stays the order they were first reached. The strict comparison
// keeps the earlier plan on a tie.
void CJoinPlanner::KeepCheapest(Level& level, PlanNode* plan) {
  const auto [at, fresh] = level.by_mask.try_emplace(plan->mask, level.plans.size());
  if (fresh) {
    level.plans.push_back(plan);
  } else if (plan->cost < level.plans[at->second]->cost) {
    level.plans[at->second] = plan;
  }
}

// Level k holds the cheapest plan for each reachable set of k tables and is built from level k - 1
// alone. With three free tables, level 2 holds {1,2}, {1,3} and {2,3}; all three lead to {1,2,3},
// and at costs 40, 35 and 35 the second plan reached stays.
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
    // The order constraints let no table follow any set of the last level, so a full order cannot
    // be built.
    if (level.plans.empty()) return kNoExecutionPlan;
    previous = std::move(level);
  }
  // One table set is left: all tables.
  best_ = previous.plans.front();
  return kOk;
}

// Starts from the cheapest table that may come first and never revisits a choice. Ten tables cost
// at most 9 + 8 + ... + 1 = 45 joins to try.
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

// Records for each table the tables it shares a predicate with, itself included: a predicate over
// tables 1 and 3 puts both bits into neighbours_[1] and neighbours_[3]. AND and OR are not told
// apart; a neighbour too many only splits FindJoinChoice's cache further, while one too few would
// let different outer sets share an answer.
void CJoinPlanner::CollectNeighbours(uint32_t node, uint32_t depth) {
  CondNodeRecord c{};
  if (depth >= kMaxExpressionDepth || !document_.Load(node, c)) return;
  for (const auto& [kind, handle] : {std::pair{c.left_kind, c.left}, std::pair{c.right_kind, c.right}}) {
    if (kind == kCondOperandNode) CollectNeighbours(handle, depth + 1);
    if (kind != kCondOperandPredicate || handle == 0) continue;
    ExpressionReach reach;
    document_.PredicateReach(handle, false, reach);
    for (uint8_t table = 1; table <= kMaxPlanTables; ++table) {
      if ((reach.tables & TableBit(table)) != 0) neighbours_[table] |= reach.tables;
    }
  }
}

int32_t CJoinPlanner::FindJoinChoice(uint64_t outer_mask, const PlanNode& inner, JoinChoice*& choice) {
  // Outer tables without a predicate in common with the inner one cannot change its key, so they
  // are left out of the cache key. If table 3 has only table 2 as neighbour, the outer sets {1,2}
  // and {2,4} share one entry.
  const auto [at, fresh] = choices_.try_emplace({inner.table_number, outer_mask & neighbours_[inner.table_number]});
  choice = &at->second;
  if (!fresh) return kOk;
  choice->method = kJoinMethodNestedLoop;
  PlanAccessAnswer& key = choice->key;
  if (int32_t rc = AskAccess(PlanAccessMode::kJoinKey, inner, outer_mask, where_, key); rc != kOk) return rc;
  if (key.first_record != 0) {
    // A join key of the table's own access goes before a hash join, which is not even asked for
    // then.
    choice->method = KeyMethod(key.first_record);
    return kOk;
  }
  // Tables with an object id below the user range stay with the nested loop; derived tables are
  // exempt from the id test.
  if (inner.table_kind != kTableRefDerived && inner.object_id < kFirstUserObjectId) return kOk;
  if (int32_t rc = AskAccess(PlanAccessMode::kHashKey, inner, outer_mask, where_, key); rc != kOk) return rc;
  // A key group of constants alone links nothing: no hash join.
  bool links = false;
  for (uint32_t predicate : key.consumed) {
    ExpressionReach reach;
    document_.PredicateReach(predicate, false, reach);
    links = links || (reach.tables & outer_mask) != 0;
  }
  // When the method stays nested loop, `key` may still hold the hash answer; JoinWithTable reads
  // it only for the other methods.
  if (key.first_record != 0 && links) choice->method = kJoinMethodHash;
  return kOk;
}

int32_t CJoinPlanner::JoinWithTable(PlanNode* outer, PlanNode* inner, PlanNode*& joined) {
  // The inner side must be a single table, which keeps the tree left-deep.
  if ((outer->mask & inner->mask) != 0 || inner->kind != kPlanLeaf) return kNoExecutionPlan;
  JoinChoice* choice = nullptr;
  if (int32_t rc = FindJoinChoice(outer->mask, *inner, choice); rc != kOk) return rc;
  joined = NewNode();
  joined->kind = kPlanJoin;
  joined->mask = outer->mask | inner->mask;
  joined->join_type = kJoinInner;
  joined->outer = outer;
  joined->inner = inner;
  joined->method = choice->method;
  if (joined->method != kJoinMethodNestedLoop) {
    const PlanAccessAnswer& key = choice->key;
    joined->join_key = key.first_record;
    // The node keeps an offset and a count into consumed_, not a pointer, because the vector moves
    // its elements as later candidates append to it.
    joined->consumed_first = static_cast<uint32_t>(consumed_.size());
    joined->consumed_count = static_cast<uint32_t>(key.consumed.size());
    consumed_.insert(consumed_.end(), key.consumed.begin(), key.consumed.end());
  }
  // Costing comes last, when the node's sides, method and key are filled in.
  return CostJoin(*joined, *choice);
}

// Follows the outer chain in the loop and recurses only into inner sides. Leaves add nothing: only
// predicates consumed by joins count as used.
void CJoinPlanner::CollectUsedPredicates(const PlanNode* plan, std::vector<uint32_t>& used) const {
  for (uint32_t depth = 0; plan != nullptr && plan->kind == kPlanJoin && depth < 2 * kMaxPlanTables; ++depth) {
    for (uint32_t k = 0; k < plan->consumed_count; ++k) used.push_back(consumed_[plan->consumed_first + k]);
    CollectUsedPredicates(plan->inner, used);
    plan = plan->outer;
  }
}

}  // namespace trelun
