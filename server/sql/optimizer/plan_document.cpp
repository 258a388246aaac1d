/*
 * Walks the records of a plan document to find which tables, sub-queries and other query levels an
 * expression touches, and which predicates stand at the AND level of a condition. Node and operand
 * steps call each other, and a sub-query leads through its WHERE condition back to predicates, so
 * a depth count is carried along to bound the recursion. Results are only added to the
 * ExpressionReach passed in, which lets a caller gather several operands in one, but a fresh one
 * is needed for a separate answer. A handle of 0 stands for an absent operand and adds nothing.
 */
#include "server/sql/optimizer/plan_document.h"

#include <tuple>
#include <utility>

#include "core/session/condition_codes.h"
#include "core/session/condition_walk.h"
#include "core/session/query_records.h"
#include "server/sql/records/expression_records.h"

namespace trelun {
namespace {

constexpr uint32_t kSubqueryBlockOffset = 8;  // of an InListRecord naming a query block

}  // namespace

// True only for a bare column: an operator, a right operand or a nested node on the left makes it
// false. `column` is written only on success.
bool PlanDocument::PlainColumn(uint32_t expression, ColumnReference& column) const {
  ExprNodeRecord node{};
  if (!view_.Load(expression, node)) return false;
  if (node.left_kind != kOperandIsValue || node.op != 0 || node.right_kind != kNoRightOperand) return false;
  const uint8_t* operand = view_.At(node.left, sizeof(ColumnReference));
  if (operand == nullptr || !IsColumnReference(operand)) return false;
  column = LoadRecord<ColumnReference>(operand);
  return true;
}

void PlanDocument::Reach(uint32_t expression, bool into_subqueries, ExpressionReach& reach) const {
  ReachNode(expression, into_subqueries, 0, reach);
}

void PlanDocument::PredicateReach(uint32_t predicate, bool into_subqueries, ExpressionReach& reach) const {
  ReachPredicate(predicate, into_subqueries, 0, reach);
}

void PlanDocument::ReachPredicate(uint32_t predicate, bool into_subqueries, uint32_t depth,
                                  ExpressionReach& reach) const {
  ConditionPredicate p{};
  if (!view_.Load(predicate, p)) {
    // The mask is incomplete from here on, and `unknown` is what tells the caller not to rely on
    // it.
    reach.unknown = true;
    return;
  }
  ReachNode(p.left, into_subqueries, depth, reach);
  // For IN the right handle leads to an InListRecord, not to an expression node, so it must not go
  // through ReachNode.
  const bool in_list = p.code == kNodeOperatorIn || p.code == kNodeOperatorNotIn;
  if (!in_list) {
    ReachNode(p.right, into_subqueries, depth, reach);
    ReachNode(p.third, into_subqueries, depth, reach);
    return;
  }
  InListRecord list{};
  if (p.right == 0 || !view_.Load(p.right, list)) return;
  if (list.kind == kInListSubquery) {
    uint32_t block = 0;
    // The sub-query is noted even when it is not entered, so a caller that passes false still
    // learns of it.
    reach.subquery = true;
    if (into_subqueries && view_.Load(p.right + kSubqueryBlockOffset, block)) ReachSubquery(block, depth, reach);
    return;
  }
  // A list the binder prebuilt holds constants only.
  if (list.kind != kInListValues) return;
  for (uint32_t k = 0; k < list.count && k < kMaxExpressionDepth * 64; ++k) {
    uint32_t element = 0;
    // Element handles of four bytes each follow the record directly: element 2 is read at `p.right
    // + sizeof(InListRecord) + 8`.
    if (!view_.Load(p.right + uint32_t{sizeof(InListRecord)} + 4 * k, element)) {
      reach.unknown = true;
      return;
    }
    ReachNode(element, into_subqueries, depth, reach);
  }
}

void PlanDocument::ReachNode(uint32_t node, bool into_subqueries, uint32_t depth, ExpressionReach& reach) const {
  if (node == 0) return;
  ExprNodeRecord n{};
  // Reaching the depth limit counts like an unreadable node: the walk stops and the result is
  // marked as incomplete, which PredicateRejects answers with no tables.
  if (depth >= kMaxExpressionDepth || !view_.Load(node, n)) {
    reach.unknown = true;
    return;
  }
  // For a call, `left` leads to the argument list, and every table is found through the arguments;
  // the right operand is not read.
  if (n.left_kind == kOperandIsCall) {
    FunctionArgList args{};
    if (!view_.Load(n.left, args)) return;
    for (uint32_t k = 0; k < args.count; ++k) {
      uint32_t entry_handle = 0;
      FunctionArgEntry entry{};
      if (!view_.LoadArgument(n.left, k, entry_handle, entry)) continue;
      ReachOperand(entry.kind, entry.offset, into_subqueries, depth + 1, reach);
    }
    return;
  }
  ReachOperand(n.left_kind, n.left, into_subqueries, depth + 1, reach);
  ReachOperand(n.right_kind, n.right, into_subqueries, depth + 1, reach);
}

void PlanDocument::ReachOperand(uint8_t kind, uint32_t handle, bool into_subqueries, uint32_t depth,
                                ExpressionReach& reach) const {
  if (handle == 0) return;
  switch (kind) {
    case kOperandIsNode:
      ReachNode(handle, into_subqueries, depth, reach);
      return;
    case kOperandIsValue:
    case kOperandIsJsonDocument: {
      const uint8_t* operand = view_.At(handle, sizeof(ColumnReference));
      // A constant shares this operand kind with a column, so the bytes are tested before they are
      // read as a ColumnReference. A constant touches no table.
      if (operand == nullptr || !IsColumnReference(operand)) return;
      const auto column = LoadRecord<ColumnReference>(operand);
      // Table numbers count within one query level, so table 1 of an enclosing block must not set
      // the bit of table 1 here.
      if (column.query_level != level_) {
        reach.other_levels = true;
      } else {
        reach.tables |= TableBit(column.table_number);
      }
      return;
    }
    case kOperandIsSubquery:
      reach.subquery = true;
      if (into_subqueries) ReachSubquery(handle, depth, reach);
      return;
    default:
      return;
  }
}

// Only this level's columns count inside a sub-query: its own columns and
// those of levels between are its business.
void PlanDocument::ReachSubquery(uint32_t block, uint32_t depth, ExpressionReach& reach) const {
  QueryBlock b{};
  BlockClauses clauses{};
  if (depth >= kMaxExpressionDepth || !view_.Load(block, b) || b.clauses == 0 || !view_.Load(b.clauses, clauses)) {
    return;
  }
  // A separate result is needed because the sub-query's own columns lie on another level and would
  // set `other_levels` for the outer expression. Only `tables` and `unknown` are carried over, so
  // a sub-query that refers to a table of this level adds its bit.
  ExpressionReach inner;
  ReachCondition(clauses.where, depth + 1, inner);
  reach.tables |= inner.tables;
  reach.unknown = reach.unknown || inner.unknown;
}

void PlanDocument::ReachCondition(uint32_t node, uint32_t depth, ExpressionReach& reach) const {
  CondNodeRecord c{};
  if (node == 0 || depth >= kMaxExpressionDepth || !view_.Load(node, c)) return;
  for (const auto& [kind, handle] : {std::pair{c.left_kind, c.left}, std::pair{c.right_kind, c.right}}) {
    if (kind == kCondOperandNode) ReachCondition(handle, depth + 1, reach);
    // Passing true enters sub-queries nested in this one as well, since they may refer to this
    // level too.
    if (kind == kCondOperandPredicate && handle != 0) ReachPredicate(handle, true, depth + 1, reach);
  }
}

bool PlanDocument::AndLevelPredicates(uint32_t root, std::vector<AndPredicate>& out) const {
  return CollectAnd(root, 0, out);
}

// For `a = 1 AND (b = 2 OR c = 3) AND d = 4` the result is `a = 1` and `d = 4`: the OR node ends
// its branch with true and adds nothing. False means that a node did not load or lies too deep,
// and `out` may then hold part of the predicates.
bool PlanDocument::CollectAnd(uint32_t node, uint32_t depth, std::vector<AndPredicate>& out) const {
  CondNodeRecord c{};
  if (depth >= kMaxExpressionDepth || !view_.Load(node, c)) return false;
  // A negated node or an OR or XOR is no longer the AND level.
  if (c.negation != 0 || (c.connective != kConnectiveSingle && c.connective != kConnectiveAnd)) return true;
  // Each entry keeps its node and side (1 left, 0 right), which together name the link that holds
  // the predicate. The left side is walked first, so entries follow the order of the tree.
  for (const auto& [side, kind, handle] :
       {std::tuple{uint8_t{1}, c.left_kind, c.left}, std::tuple{uint8_t{0}, c.right_kind, c.right}}) {
    if (kind == kCondOperandNode && !CollectAnd(handle, depth + 1, out)) return false;
    if (kind == kCondOperandPredicate && handle != 0) out.push_back({node, side, handle});
  }
  return true;
}

}  // namespace trelun
