#pragma once
// The steps of an access plan, each in a file of its own, over the plan's
// state (access_plan_state.h). Every step returns a result code.
#include <cstdint>
#include <vector>

#include "core/session/from_records.h"
#include "server/sql/optimizer/access_plan_state.h"

namespace trelun {

struct ConditionPredicate;

// Up to kMaxGroupCandidates candidate chains that an AND or OR group
// collects before they are merged. They are kept off the stack: groups
// nest as deep as the condition does.
struct ChainList {
  std::vector<IndexCandidate*> chains;
  int32_t count = 0;
  bool overflow = false;  // more were offered than fit

  void Add(IndexCandidate* chain) {
    if (chain == nullptr) return;
    if (count >= kMaxGroupCandidates) {
      overflow = true;
      return;
    }
    if (chains.size() <= static_cast<size_t>(count)) chains.push_back(chain);
    else chains[static_cast<size_t>(count)] = chain;
    ++count;
  }
};

// ---- condition_candidates.cpp: the walk over the condition tree ----
// The best chain for the condition at `node` (null: none, a table scan).
[[nodiscard]] int32_t PlanConditionNode(AccessPlanState& plan, uint32_t node, IndexCandidate*& best);

// ---- predicate_candidates.cpp: one predicate ----
// Adds the candidates of one predicate (one per usable index, or one
// chain of equalities for an IN list) to `list`; `negated` when an odd
// number of NOTs above the predicate's own apply.
[[nodiscard]] int32_t AddPredicateCandidates(AccessPlanState& plan, uint32_t predicate, bool negated,
                                             ChainList& list);

// `column = expression` where the expression reads tables already joined
// (join mode): the pair a hash join keys its rows by.
struct JoinEquality {
  uint8_t column = 0;
  uint8_t column_class = 0;
  uint8_t value_type = 0;
  uint32_t value = 0;
};
bool ReadJoinEquality(AccessPlanState& plan, uint32_t predicate, JoinEquality& out);

// ---- range_merge.cpp: AND and OR ----
// The best chain of an AND group: ranges on one index intersected, the
// cheapest chain kept. Null when no chain is usable.
[[nodiscard]] int32_t MergeAnd(AccessPlanState& plan, ChainList& list, IndexCandidate*& best);
// One chain for an OR group whose branches each gave one chain (`list`);
// overlapping ranges on one index become their union. Null when the group
// holds more than kMaxGroupCandidates candidates.
[[nodiscard]] int32_t MergeOr(AccessPlanState& plan, ChainList& list, IndexCandidate*& chain);
// Key parts 0..n-1 that an index reads by: each present, all but the last
// equalities.
int32_t UsableParts(const IndexCandidate& candidate);
bool ChainUsable(const IndexCandidate* chain);
// Whether a key part of the candidate holds no key (then neither does the
// whole candidate).
bool CandidateEmpty(const IndexCandidate& candidate);

// ---- candidate_estimate.cpp ----
[[nodiscard]] int32_t EstimateChain(AccessPlanState& plan, IndexCandidate* chain);
int64_t SpreadOf(AccessPlanState& plan, IndexInfo* index);

// ---- index_candidates.cpp: candidates without condition ----
// Whether the index may serve `scope` (kHintForRows: finding rows, a join's
// lookups, MIN/MAX; kHintForOrder: reading in ORDER BY's order): not being
// built, and allowed by the table's index hints.
bool IndexUsable(const AccessPlanState& plan, const IndexInfo& index, uint8_t scope = kHintForRows);
// Whether the index's keys lie in key order (not a hash, suffix or
// full-text kind).
bool OrderedIndexKind(const IndexInfo& index);
IndexCandidate* NewIndexCandidate(AccessPlanState& plan, IndexInfo* index);
uint8_t CoveringFlag(AccessPlanState& plan, const IndexInfo& index, bool first_key_rule);
[[nodiscard]] int32_t PlanCoveringScan(AccessPlanState& plan, IndexCandidate*& candidate);
[[nodiscard]] int32_t PlanOrderedScan(AccessPlanState& plan, IndexCandidate* best, IndexCandidate*& candidate);
// A key column that holds less than the column's whole value (a prefix,
// or a TEXT/BLOB): its keys are not in the column's order.
bool PartialKeyColumn(const ObjectInfo& table, const IndexInfo& index, int32_t position);
// A key column that takes NULL and stores it in the bytes of its smallest
// value (every kind but text): only the rows tell the two apart, so such
// keys hold NULL and the smallest value in no order between them. MIN and
// MAX read past that; an ORDER BY cannot.
bool NullSharesSmallestKey(const ObjectInfo& table, const IndexInfo& index, int32_t position);
// A key column of an integer kind (TINYINT to BIGINT, signed or not).
bool IntegerKeyColumn(const ObjectInfo& table, const IndexInfo& index, int32_t position);

// ---- boundary_scan.cpp ----
// A select list of only MIN or only MAX of one column: the chosen range
// reads that column from the end the aggregate needs, or without a usable
// range an index led by the column does. `candidate` is the new scan, or
// null when `best` was turned (or nothing serves).
[[nodiscard]] int32_t PlanBoundaryScan(AccessPlanState& plan, IndexCandidate* best, IndexCandidate*& candidate);

// ---- access_record_writer.cpp ----
[[nodiscard]] int32_t WriteAccessRecords(AccessPlanState& plan, IndexCandidate* chain);

// ---- hash_key_search.cpp ----
// One record of key type 30 holding the hash-join key group; nothing when
// the condition has no join equality.
[[nodiscard]] int32_t WriteHashKey(AccessPlanState& plan);

// ---- aggregate_hints.cpp ----
[[nodiscard]] int32_t SetAggregateHints(AccessPlanState& plan, uint32_t record);

// ---- column_walk.cpp: column references of expressions ----
// Calls `visit(reference handle)` for each column reference of the tree at
// `node` (call arguments included); false when the tree is deeper than the
// walk goes or holds a sub-query.
template <typename Visit>
bool ForEachColumnReference(const ExprEvaluator& evaluator, uint32_t node, Visit visit);
bool VisitColumnReferences(const ExprEvaluator& evaluator, uint32_t node, bool (*visit)(void*, uint32_t),
                           void* context);
template <typename Visit>
bool ForEachColumnReference(const ExprEvaluator& evaluator, uint32_t node, Visit visit) {
  return VisitColumnReferences(
      evaluator, node, [](void* context, uint32_t reference) { return (*static_cast<Visit*>(context))(reference); },
      &visit);
}
// Whether the reference is a column of the plan's table.
bool IsPlanTableColumn(const AccessPlanState& plan, const uint8_t* reference);

}  // namespace trelun
