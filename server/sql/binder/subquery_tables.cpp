// The tables of sub-queries written inside expressions and conditions
// (scalar sub-queries, IN, EXISTS, ALL and ANY) take table numbers of the
// statement too: the table list counts them.
#include "core/common/result_codes.h"
#include "core/session/condition_walk.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/records/expression_records.h"

namespace trelun {

// Walks the select items, WHERE and HAVING of one query block and passes each sub-query block it
// meets to FindHighestTableNumber with depth + 1. Conditions lead to expressions, and an IN in
// either leads to its list, whose values are expressions again, so the walkers call one another. A
// record that does not load ends its own branch with kOk; a failure code comes only from
// FindHighestTableNumber and stops the whole walk.
int32_t CExecutePlanManager::FindSubqueryTables(uint32_t block, uint32_t depth) {
  QueryBlock b{};
  if (!view_.Load(block, b)) return kOk;
  uint32_t item = b.first_select_item;
  for (uint32_t n = 0; item != 0 && n < kMaxChainLength; ++n) {
    SelectItem select{};
    if (!view_.Load(item, select)) break;
    if (int32_t rc = FindExpressionTables(select.expression, depth, 0); rc != kOk) return rc;
    item = select.next;
  }
  BlockClauses clauses{};
  if (b.clauses == 0 || !view_.Load(b.clauses, clauses)) return kOk;
  if (int32_t rc = FindConditionTables(clauses.where, depth, 0); rc != kOk) return rc;
  HavingNode having{};
  if (clauses.having != 0 && view_.Load(clauses.having, having)) {
    if (int32_t rc = FindConditionTables(having.condition, depth, 0); rc != kOk) return rc;
  }
  return kOk;
}

// nesting is handed on through conditions, expressions and IN lists alike, so kMaxExpressionDepth
// bounds the recursion even if handles form a loop. It starts at 0 for each select item and
// clause, while depth grows only on entering a sub-query.
int32_t CExecutePlanManager::FindConditionTables(uint32_t node, uint32_t depth, uint32_t nesting) {
  CondNodeRecord c{};
  if (node == 0 || nesting >= kMaxExpressionDepth || !view_.Load(node, c)) return kOk;
  for (const auto& [kind, handle] : {std::pair{c.left_kind, c.left}, std::pair{c.right_kind, c.right}}) {
    if (kind == 1) {
      if (int32_t rc = FindConditionTables(handle, depth, nesting + 1); rc != kOk) return rc;
      continue;
    }
    ConditionPredicate p{};
    if (kind != 0 || !view_.Load(handle, p)) continue;
    // The right side of an IN is an InListRecord, not an expression node, so it needs its own
    // reader.
    const bool in_list = p.code == kNodeOperatorIn || p.code == kNodeOperatorNotIn;
    if (int32_t rc = FindExpressionTables(p.left, depth, nesting + 1); rc != kOk) return rc;
    if (int32_t rc = in_list ? FindInListTables(p.right, depth, nesting + 1)
                             : FindExpressionTables(p.right, depth, nesting + 1);
        rc != kOk) {
      return rc;
    }
    if (int32_t rc = FindExpressionTables(p.third, depth, nesting + 1); rc != kOk) return rc;
  }
  return kOk;
}

int32_t CExecutePlanManager::FindInListTables(uint32_t record, uint32_t depth, uint32_t nesting) {
  InListRecord list{};
  if (!view_.Load(record, list)) return kOk;
  if (list.kind == kInListSubquery) {
    uint32_t block = 0;
    // The handle of the block lies directly behind the list record, where a value list keeps its
    // first root.
    return view_.Load(record + uint32_t{sizeof list}, block) ? FindHighestTableNumber(block, depth + 1) : kOk;
  }
  if (list.kind != kInListValues) return kOk;
  for (uint32_t k = 0; k < list.count && k < kMaxChainLength; ++k) {
    uint32_t root = 0;
    // Roots are 4 bytes each: the one for k = 2 starts 8 bytes past the end of the record.
    if (!view_.Load(record + uint32_t{sizeof list} + 4 * k, root)) break;
    if (int32_t rc = FindExpressionTables(root, depth, nesting + 1); rc != kOk) return rc;
  }
  return kOk;
}

int32_t CExecutePlanManager::FindExpressionTables(uint32_t node, uint32_t depth, uint32_t nesting) {
  ExprNodeRecord n{};
  if (node == 0 || nesting >= kMaxExpressionDepth || !view_.Load(node, n)) return kOk;
  // Operands of other kinds hold nothing to descend into here and count as done.
  auto operand = [&](uint8_t kind, uint32_t handle) {
    if (kind == kOperandIsNode) return FindExpressionTables(handle, depth, nesting + 1);
    if (kind == kOperandIsSubquery) return FindHighestTableNumber(handle, depth + 1);
    return kOk;
  };
  // For a call, left is the handle of an argument list, so it must not reach operand(); the right
  // side is not walked.
  if (n.left_kind == kOperandIsCall) {
    FunctionArgList head{};
    if (!view_.Load(n.left, head)) return kOk;
    for (uint32_t k = 0; k < head.count; ++k) {
      uint32_t entry_handle = 0;
      FunctionArgEntry entry{};
      if (!view_.LoadArgument(n.left, k, entry_handle, entry)) break;
      if (entry.kind != kArgIsNode) continue;
      if (int32_t rc = FindExpressionTables(entry.offset, depth, nesting + 1); rc != kOk) return rc;
    }
    return kOk;
  }
  if (int32_t rc = operand(n.left_kind, n.left); rc != kOk) return rc;
  // The operator decides here, not right_kind: the list is read as a record whatever that kind
  // says.
  if (n.op == kNodeOperatorIn || n.op == kNodeOperatorNotIn) return FindInListTables(n.right, depth, nesting + 1);
  return operand(n.right_kind, n.right);
}

}  // namespace trelun
