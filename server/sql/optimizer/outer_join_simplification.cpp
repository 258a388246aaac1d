/*
 * Decides whether a join tree written with LEFT joins can be searched as inner joins. Conditions
 * are first reduced to a bit mask of tables: condition nodes pass their predicates on, and a
 * predicate adds the tables its operands reach, provided a NULL in them cannot turn into a value.
 * The mask of the WHERE condition then travels down the join tree and grows with the condition of
 * each LEFT join already shown to be replaceable. Doubt on the condition side yields no tables,
 * which keeps the outer join, while a broken join tree yields an error code.
 */
#include "server/sql/optimizer/outer_join_simplification.h"

#include "core/common/result_codes.h"
#include "core/session/condition_codes.h"
#include "core/session/condition_walk.h"
#include "core/session/from_records.h"
#include "server/sql/optimizer/default_selectivity.h"
#include "server/storage/btree/key_conditions.h"

namespace trelun {
namespace {


// Under NOT only the comparisons and LIKE still reject NULL: NOT (x IS
// NOT NULL) is true exactly for the NULL-extended row.
bool RejectsNullNegated(uint8_t code) {
  // The two range tests rely on the numbering of the kinds: a new code placed between kKindEqual
  // and kKindLessEqual, or within the BETWEEN group, would count as rejecting NULL.
  return code == kKindLikePrefix || (code >= kKindEqual && code <= kKindLessEqual) ||
         (code >= kKindBetween && code <= kKindBetweenOpen);
}

// NULL whenever one of its columns is: plain operands and comparison
// nodes only. Calls (IFNULL, COALESCE, IF, CONCAT_WS ...), AND and OR
// nodes and sub-queries may turn a NULL into a value.
bool IsNullPropagating(const PlanDocument& document, uint32_t expression, uint32_t depth) {
  // A missing operand, such as the unused third one of a comparison, has no column and must not
  // spoil the others.
  if (expression == 0) return true;
  ExprNodeRecord n{};
  if (depth >= kMaxExpressionDepth || !document.Load(expression, n)) return false;
  if (n.left_kind == kOperandIsCall) return false;
  if (n.op != 0 && !IsNullRejectingOperator(n.op)) return false;
  for (const auto& [kind, handle] : {std::pair{n.left_kind, n.left}, std::pair{n.right_kind, n.right}}) {
    if (kind == kOperandIsNode && !IsNullPropagating(document, handle, depth + 1)) return false;
    // Only nested nodes, plain values and an absent right side pass; sub-queries and JSON
    // documents end the analysis.
    if (kind != kOperandIsNode && kind != kOperandIsValue && kind != kNoRightOperand) return false;
  }
  return true;
}

uint64_t PredicateRejects(const PlanDocument& document, uint32_t predicate, bool negated) {
  ConditionPredicate p{};
  if (!document.Load(predicate, p)) return 0;
  // The outer NOT and the predicate's own negation cancel each other, so two of them leave a plain
  // predicate.
  negated = negated != (p.negation != 0);
  // NULL IN (...) is never true, whatever the list or sub-query holds; only
  // its left operand counts. Negated it may be (NOT IN an empty set).
  if (p.code == kSelectIn && !negated) {
    ExpressionReach reach;
    document.Reach(p.left, false, reach);
    return IsNullPropagating(document, p.left, 0) && !reach.unknown ? reach.tables : 0;
  }
  if (negated ? !RejectsNullNegated(p.code) : !IsNullRejectingOperator(p.code)) return 0;
  uint64_t tables = 0;
  for (const uint32_t operand : {p.left, p.right, p.third}) {
    // One operand that may hide a NULL voids the whole predicate: `a.x = IFNULL(b.y, 0)` adds
    // neither table, not even the one of `a.x`.
    if (!IsNullPropagating(document, operand, 0)) return 0;
    ExpressionReach reach;
    document.Reach(operand, false, reach);
    if (reach.unknown) return 0;
    tables |= reach.tables;
  }
  return tables;
}

uint64_t NodeRejects(const PlanDocument& document, uint32_t node, uint32_t depth) {
  CondNodeRecord c{};
  if (depth >= kMaxExpressionDepth || !document.Load(node, c)) return 0;
  // This shape is split off because it is the only one where a negation can be handed down to a
  // predicate.
  const bool lone = c.connective == kConnectiveSingle && (c.left_kind == kCondOperandPredicate) &&
                    (c.right_kind != kCondOperandPredicate && c.right_kind != kCondOperandNode);
  // NOT over one predicate is that predicate negated; NOT over more is no
  // longer the AND level.
  if (lone) return PredicateRejects(document, c.left, c.negation != 0);
  if (c.negation != 0 || (c.connective != kConnectiveSingle && c.connective != kConnectiveAnd)) return 0;
  // Under AND one rejecting predicate is enough to drop the row, so the masks of both sides are
  // united.
  uint64_t tables = 0;
  for (const auto& [kind, handle] : {std::pair{c.left_kind, c.left}, std::pair{c.right_kind, c.right}}) {
    if (kind == kCondOperandNode) tables |= NodeRejects(document, handle, depth + 1);
    if (kind == kCondOperandPredicate && handle != 0) tables |= PredicateRejects(document, handle, false);
  }
  return tables;
}

// A node that does not load answers false here; the CheckJoin walk that follows reports it as an
// error.
bool HoldsFullOrRightJoin(const PlanDocument& document, uint32_t node, uint32_t depth) {
  JoinNode j{};
  if (depth >= kMaxPlanTables * 2 || !document.Load(node, j)) return false;
  if (j.kind != kJoinNodeJoin) return false;
  if (j.join_kind == kJoinFull || j.join_kind == kJoinRight) return true;
  return HoldsFullOrRightJoin(document, j.left, depth + 1) || HoldsFullOrRightJoin(document, j.right, depth + 1);
}

// `rejected` is passed by value, so what a LEFT join adds reaches only the joins below it.
// `simplify` is only ever cleared here, so it must be true on entry.
int32_t CheckJoin(const PlanDocument& document, uint32_t node, uint64_t rejected, uint32_t depth, bool& simplify) {
  JoinNode j{};
  if (depth >= kMaxPlanTables * 2 || !document.Load(node, j)) return kBadArgument;
  if (j.kind == kJoinNodeLeaf) return kOk;
  if (j.kind != kJoinNodeJoin) return kJoinOrderNodeNotJoin;
  if (j.join_kind == kJoinLeft) {
    JoinNode inner{};
    if (!document.Load(j.right, inner)) return kBadArgument;
    const uint64_t inner_mask = JoinMask(inner);
    // The test comes before this join's own condition is added, since a LEFT join keeps its outer
    // rows whatever that condition says and cannot justify itself.
    if (inner.kind != kJoinNodeLeaf || (inner_mask & ~rejected) != 0) {
      simplify = false;
      return kOk;
    }
    // This join now acts as an inner join, so its condition must hold too. In `(a LEFT JOIN b)
    // LEFT JOIN c ON b.x = c.x` with WHERE rejecting NULL in `c`, the condition also rejects a
    // NULL-extended `b`, and the lower join passes.
    rejected |= NullRejectedTables(document, kCondOperandNode, j.condition);
  }
  if (int32_t rc = CheckJoin(document, j.left, rejected, depth + 1, simplify); rc != kOk || !simplify) return rc;
  return CheckJoin(document, j.right, rejected, depth + 1, simplify);
}

}  // namespace

bool IsNullRejectingOperator(uint8_t code) {
  return code == 0 || code == kKindLikePrefix || (code >= kKindEqual && code <= kKindLessEqual) ||
         (code >= kKindBetween && code <= kKindBetweenOpen) || code == kKindIsNotNull;
}

uint64_t NullRejectedTables(const PlanDocument& document, uint8_t kind, uint32_t handle) {
  if (handle == 0) return 0;
  if (kind == kCondOperandPredicate) return PredicateRejects(document, handle, false);
  return kind == kCondOperandNode ? NodeRejects(document, handle, 0) : 0;
}

// On an error code `simplify` may still be true, so the code has to be checked first.
int32_t CanSimplifyOuterJoins(const PlanDocument& document, uint32_t join_root, uint64_t rejected, bool& simplify) {
  simplify = !HoldsFullOrRightJoin(document, join_root, 0);
  if (!simplify) return kOk;
  return CheckJoin(document, join_root, rejected, 0, simplify);
}

}  // namespace trelun
