// Bind-time folding: the constant parts of a bound condition computed
// once, before any row is read. A constant sub-expression becomes a stored
// value, a constant IN list a hash set, a scalar sub-query that names no
// outer column its value (scalar_subquery_folding.cpp). Nothing is folded whose value may
// change from row to row or call to call (columns, variables, parameters,
// sub-queries, aggregates, RAND, UUID, SYSDATE, SLEEP, LOAD_FILE, locks,
// sequences, session counters), and a fold to NULL, or one that fails,
// leaves the expression as it was: a row computes what it computed before.
#include "core/common/result_codes.h"
#include "core/parse/call_volatility.h"
#include "core/parse/function_codes.h"
#include "core/session/condition_walk.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/evaluator/frozen_variable.h"
#include "server/sql/records/expression_records.h"

namespace trelun {
namespace {

constexpr uint8_t kOperandPredicate = 0;
constexpr uint8_t kOperandCondNode = 1;
constexpr uint8_t kRowComma = 15;  // the comma of a row constructor
constexpr uint8_t kParenthesis = 18;

// Calls whose value is not fixed by their arguments for the statement,
// and aggregates, whose value is the group's.
bool ChangesBetweenCalls(uint8_t code, uint8_t sub_code) {
  using namespace function_code;
  return (code >= kFirstAggregate && code <= kLastAggregate) || AnswersAnewEachCall(code, sub_code);
}

}  // namespace

int32_t CExecutePlanManager::FoldConditionNode(uint32_t node, uint32_t depth) {
  if (depth >= kMaxExpressionDepth) return kInvalidExpression;
  CondNodeRecord c{};
  if (!view_.Load(node, c)) return kInvalidExpression;
  for (int side = 0; side < 2; ++side) {
    const uint8_t kind = side == 0 ? c.left_kind : c.right_kind;
    const uint32_t handle = side == 0 ? c.left : c.right;
    int32_t rc = kOk;
    if (kind == kOperandCondNode) rc = FoldConditionNode(handle, depth + 1);
    if (kind == kOperandPredicate) rc = FoldPredicate(handle);
    if (rc != kOk) return rc;
  }
  return kOk;
}

int32_t CExecutePlanManager::FoldPredicate(uint32_t predicate) {
  ConditionPredicate p{};
  if (!view_.Load(predicate, p)) return kInvalidExpression;
  if (p.left != 0) {
    if (int32_t rc = FoldExpression(p.left, 0); rc != kOk) return rc;
  }
  if (p.code == kNodeOperatorIn || p.code == kNodeOperatorNotIn) return FoldInList(p.right);
  for (const uint32_t side : {p.right, p.third}) {
    if (side == 0) continue;
    if (int32_t rc = FoldExpression(side, 0); rc != kOk) return rc;
  }
  return kOk;
}

int32_t CExecutePlanManager::FoldExpression(uint32_t node, uint32_t depth) {
  if (depth >= kMaxExpressionDepth) return kInvalidExpression;
  ExprNodeRecord n{};
  if (!view_.Load(node, n)) return kInvalidExpression;
  const bool call = n.left_kind == kOperandIsCall;
  // A lone operand is already as cheap as a stored value; a constant row
  // keeps its members, which the comparison with the other row reads.
  if ((call || n.op != 0) && !IsRowConstructorNode(node, depth) && IsFoldable(node, depth)) {
    return StoreFoldedValue(node);
  }
  if (call) {
    FunctionArgList head{};
    if (!view_.Load(n.left, head)) return kInvalidExpression;
    for (uint32_t k = 0; k < head.count; ++k) {
      uint32_t entry_handle = 0;
      FunctionArgEntry entry{};
      if (!view_.LoadArgument(n.left, k, entry_handle, entry)) return kInvalidExpression;
      if (entry.kind != kArgIsNode) continue;
      if (int32_t rc = FoldExpression(entry.offset, depth + 1); rc != kOk) return rc;
    }
    return kOk;
  }
  if (n.left_kind == kOperandIsNode) {
    if (int32_t rc = FoldExpression(n.left, depth + 1); rc != kOk) return rc;
  }
  if (n.left_kind == kOperandIsSubquery) {
    if (int32_t rc = RunScalarSubquery(node, true); rc != kOk) return rc;
  }
  if (n.op == kNodeOperatorIn || n.op == kNodeOperatorNotIn) return FoldInList(n.right);
  if (n.right_kind == kOperandIsSubquery) return RunScalarSubquery(node, false);
  if (n.right_kind == kOperandIsNode) return FoldExpression(n.right, depth + 1);
  return kOk;
}

int32_t CExecutePlanManager::FoldInList(uint32_t record) {
  InListRecord list{};
  if (!view_.Load(record, list)) return kInvalidExpression;
  if (list.kind != kInListValues) return kOk;  // sub-queries run with their executor
  // Members such as -5 or 2 * 3 become values first, so that the list is a
  // set of constants an index can read by.
  for (uint32_t k = 0; k < list.count; ++k) {
    uint32_t root = 0;
    if (!view_.Load(record + static_cast<uint32_t>(sizeof(InListRecord)) + 4 * k, root)) return kInvalidExpression;
    if (root == 0) continue;
    if (int32_t rc = FoldExpression(root, 1); rc != kOk) return rc;
  }
  ExprEvaluator evaluator;
  evaluator.arena = arena_;
  evaluator.folding = true;
  // A list holding a parameter stays a list: its values are the
  // execution's, read when the rows are, so that the bound plan holds for
  // any values (the evaluator makes the set once per execution).
  for (uint32_t k = 0; k < list.count; ++k) {
    uint32_t root = 0;
    if (view_.Load(record + static_cast<uint32_t>(sizeof(InListRecord)) + 4 * k, root) &&
        IsLoneFrozenValue(evaluator, root)) {
      return kOk;
    }
  }
  return PrebuildInList(evaluator, record);
}

bool CExecutePlanManager::IsRowConstructorNode(uint32_t node, uint32_t depth) const {
  for (; depth < kMaxExpressionDepth; ++depth) {
    ExprNodeRecord n{};
    if (!view_.Load(node, n)) return false;
    if (n.op == kRowComma && n.left_kind != kOperandIsCall) return true;
    if (n.op != kParenthesis || n.left_kind != kOperandIsNode) return false;
    node = n.left;
  }
  return false;
}

bool CExecutePlanManager::IsFoldable(uint32_t node, uint32_t depth) const {
  if (depth >= kMaxExpressionDepth) return false;
  ExprNodeRecord n{};
  if (!view_.Load(node, n)) return false;
  if (n.left_kind == kOperandIsCall) {
    FunctionArgList head{};
    if (!view_.Load(n.left, head) || ChangesBetweenCalls(n.op, head.sub_code)) return false;
    for (uint32_t k = 0; k < head.count; ++k) {
      uint32_t entry_handle = 0;
      FunctionArgEntry entry{};
      if (!view_.LoadArgument(n.left, k, entry_handle, entry)) return false;
      const uint8_t kind = entry.kind == kArgIsNode ? kOperandIsNode : kOperandIsValue;
      if (!IsFoldableOperand(kind, entry.offset, depth + 1)) return false;
    }
    return true;
  }
  // Assignments change a variable; IN lists become sets of their own.
  if (n.op == 12 || n.op == kNodeOperatorIn || n.op == kNodeOperatorNotIn) return false;
  return IsFoldableOperand(n.left_kind, n.left, depth + 1) && IsFoldableOperand(n.right_kind, n.right, depth + 1);
}

bool CExecutePlanManager::IsFoldableOperand(uint8_t kind, uint32_t handle, uint32_t depth) const {
  switch (kind) {
    case kNoRightOperand:
    case kOperandIsStoredValue:
      return true;
    case kOperandIsNode:
      return IsFoldable(handle, depth);
    case kOperandIsValue: {
      OperandRecord operand{};
      // A parameter holds its execution's value before binding starts.
      return view_.Load(handle, operand) &&
             (operand.kind == static_cast<uint8_t>(OperandKind::kLiteral) || IsFrozenVariable(operand));
    }
    default:
      return false;
  }
}

int32_t CExecutePlanManager::StoreFoldedValue(uint32_t node) {
  ExprEvaluator evaluator;
  evaluator.arena = arena_;
  evaluator.folding = true;
  ValueCell value{};
  // What cannot be computed now is computed for each row, as written.
  if (evaluator.EvaluateExpression(node, value) != kOk || !IsFoldedValue(value.type)) {
    if (value.OwnsBuffer()) value.ReleaseBuffer();
    return kOk;
  }
  // The type byte stays the declared one.
  const int32_t rc = StoreConstant(node, value, false);
  if (value.OwnsBuffer()) value.ReleaseBuffer();
  return rc;
}

int32_t CExecutePlanManager::StoreValue(ValueCell& value, uint32_t& stored) {
  ExprEvaluator evaluator;
  evaluator.arena = arena_;
  const int32_t rc = evaluator.StoreValueList(ValueList{1, &value}, stored);
  if (value.OwnsBuffer()) value.ReleaseBuffer();
  return rc;
}

}  // namespace trelun
