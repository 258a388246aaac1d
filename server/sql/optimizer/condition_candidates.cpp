// The walk over a table's condition tree. NOTs are pushed down to the
// predicates (NOT (a AND b) is NOT a OR NOT b); a run of nested ANDs is one
// group whose candidates are merged once, and so is a run of ORs. XOR and
// groups the plan cannot read give no candidate: the row filter decides.
#include <utility>

#include "core/common/result_codes.h"
#include "core/session/condition_codes.h"
#include "core/session/condition_walk.h"
#include "core/session/statement_records.h"
#include "server/sql/optimizer/plan_steps.h"

namespace trelun {
namespace {


enum class GroupKind : uint8_t { kConnectiveAnd, kConnectiveOr, kNone };

struct NodeView {
  CondNodeRecord node{};
  GroupKind kind = GroupKind::kNone;
  bool negated = false;  // the NOTs above and on the node
};

// The node as the group it forms once the NOTs above it are applied.
bool ReadNode(const AccessPlanState& plan, uint32_t handle, bool negated, NodeView& view) {
  const uint8_t* place = plan.evaluator.At(handle, sizeof(CondNodeRecord));
  if (place == nullptr) return false;
  view.node = LoadRecord<CondNodeRecord>(place);
  view.negated = negated != (view.node.negation != 0);
  const uint8_t c = view.node.connective;
  if (c == kConnectiveAnd || c == kConnectiveSingle) view.kind = view.negated && c == kConnectiveAnd ? GroupKind::kConnectiveOr : GroupKind::kConnectiveAnd;
  else if (c == kConnectiveOr) view.kind = view.negated ? GroupKind::kConnectiveAnd : GroupKind::kConnectiveOr;
  else view.kind = GroupKind::kNone;
  // A negated node of one predicate is that predicate negated.
  if (c == kConnectiveSingle && view.negated) view.kind = GroupKind::kConnectiveAnd;
  return true;
}

class ConditionWalk {
 public:
  explicit ConditionWalk(AccessPlanState& plan) : plan_(plan) {}

  // The best chain of the group at `handle`.
  int32_t Plan(uint32_t handle, bool negated, uint32_t depth, IndexCandidate*& best) {
    best = nullptr;
    NodeView view;
    if (depth > kMaxExpressionDepth || !ReadNode(plan_, handle, negated, view)) return kOk;
    if (view.kind == GroupKind::kNone) return kOk;
    ChainList list;
    if (view.kind == GroupKind::kConnectiveAnd) {
      if (int32_t code = CollectAnd(view, depth, list); code != kOk) return code;
      return MergeAnd(plan_, list, best);
    }
    bool complete = true;
    if (int32_t code = CollectOr(view, depth, list, complete); code != kOk) return code;
    return complete ? MergeOr(plan_, list, best) : kOk;
  }

 private:
  // Every candidate of the predicates of an AND run, and the best chain
  // of each other group inside it.
  int32_t CollectAnd(const NodeView& view, uint32_t depth, ChainList& list) {
    for (const auto& [kind, handle] : {std::pair{view.node.left_kind, view.node.left},
                                       std::pair{view.node.right_kind, view.node.right}}) {
      if (kind == kCondOperandPredicate && handle != 0) {
        if (int32_t code = AddPredicateCandidates(plan_, handle, view.negated, list); code != kOk) return code;
      } else if (kind == kCondOperandNode && handle != 0) {
        NodeView inner;
        if (depth + 1 > kMaxExpressionDepth || !ReadNode(plan_, handle, view.negated, inner)) continue;
        if (inner.kind == GroupKind::kConnectiveAnd) {
          if (int32_t code = CollectAnd(inner, depth + 1, list); code != kOk) return code;
          continue;
        }
        IndexCandidate* best = nullptr;
        if (int32_t code = Plan(handle, view.negated, depth + 1, best); code != kOk) return code;
        list.Add(best);
      }
    }
    return kOk;
  }

  // One chain per branch of an OR run; `complete` false when a branch
  // gives none (its rows could be anywhere).
  int32_t CollectOr(const NodeView& view, uint32_t depth, ChainList& list, bool& complete) {
    for (const auto& [kind, handle] : {std::pair{view.node.left_kind, view.node.left},
                                       std::pair{view.node.right_kind, view.node.right}}) {
      if (!complete) return kOk;
      IndexCandidate* best = nullptr;
      if (kind == kCondOperandPredicate && handle != 0) {
        ChainList alone;
        if (int32_t code = AddPredicateCandidates(plan_, handle, view.negated, alone); code != kOk) return code;
        if (int32_t code = MergeAnd(plan_, alone, best); code != kOk) return code;
      } else if (kind == kCondOperandNode && handle != 0) {
        NodeView inner;
        if (depth + 1 <= kMaxExpressionDepth && ReadNode(plan_, handle, view.negated, inner) &&
            inner.kind == GroupKind::kConnectiveOr) {
          if (int32_t code = CollectOr(inner, depth + 1, list, complete); code != kOk) return code;
          continue;
        }
        if (int32_t code = Plan(handle, view.negated, depth + 1, best); code != kOk) return code;
      } else {
        // A missing operand counts as true: every row qualifies.
        complete = false;
        return kOk;
      }
      if (best == nullptr) {
        complete = false;
        return kOk;
      }
      list.Add(best);
    }
    return kOk;
  }

  AccessPlanState& plan_;
};

}  // namespace

int32_t PlanConditionNode(AccessPlanState& plan, uint32_t node, IndexCandidate*& best) {
  ConditionWalk walk(plan);
  return walk.Plan(node, false, 0, best);
}

}  // namespace trelun
