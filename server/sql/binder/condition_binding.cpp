// Condition binding: every predicate of a condition tree bound, ROWNUM
// bounds taken as the block's row limit, the constant parts folded, and
// the predicates of AND chains ordered cheapest first.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/condition_codes.h"
#include "core/session/condition_walk.h"
#include "core/values/conversions/value_accessors.h"
#include "server/sql/binder/operator_result_type.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/binder/predicate_order.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/records/expression_records.h"
#include "server/storage/btree/key_conditions.h"

namespace trelun {
namespace {

constexpr uint8_t kOperandRemoved = 2;
constexpr uint32_t kNoCondition = 0xFFFFFFFFu;
// The parser's introducer marks of binary-string literals.
constexpr uint8_t kBinaryLiteralMark = 63;  // _binary'..', the binary set's number
constexpr uint8_t kHexStringMark = 255;    // X'..'

// The operand record of an expression that is one operand, or 0.
uint32_t SoleOperand(const DocumentView& view, uint32_t node) {
  ExprNodeRecord n{};
  if (node == 0 || !view.Load(node, n) || n.left_kind != kOperandIsValue || n.op != 0) return 0;
  return n.left;
}

bool IsTextType(uint8_t type) {
  const auto t = static_cast<ValueType>(type);
  return t == ValueType::Char || t == ValueType::Varchar || t == ValueType::Clob;
}

bool IsAndNode(const CondNodeRecord& node) { return node.connective == kConnectiveAnd || node.connective == kConnectiveSingle; }

}  // namespace

int32_t CExecutePlanManager::BindCondition(uint32_t root, bool rownum_bounds, uint32_t order_root) {
  if (root == 0 || root == kNoCondition) return kOk;
  const bool condition = binding_condition_;
  binding_condition_ = true;
  int32_t rc = BindConditionNode(root, rownum_bounds, 0);
  binding_condition_ = condition;
  if (rc == kOk) rc = FoldConditionNode(root, 0);
  if (rc == kOk && order_root != 0) rc = OrderPredicates(order_root == kOrderWholeCondition ? root : order_root);
  return rc;
}

int32_t CExecutePlanManager::BindConditionNode(uint32_t node, bool rownum_bounds, uint32_t depth) {
  if (depth >= kMaxExpressionDepth) return kInvalidExpression;
  CondNodeRecord c{};
  if (!view_.Load(node, c)) return kInvalidExpression;
  if (c.connective == kConnectiveSingle && (c.left_kind == kNoRightOperand || c.right_kind == kNoRightOperand)) {
    c.connective = kConnectiveAnd;
  }
  // A bound counts only where every row it limits must meet it: on the
  // AND level, never under OR, XOR or NOT.
  const bool bounds = rownum_bounds && c.negation == 0 && IsAndNode(c);
  for (int side = 0; side < 2; ++side) {
    uint8_t& kind = side == 0 ? c.left_kind : c.right_kind;
    uint32_t& handle = side == 0 ? c.left : c.right;
    if (kind == kCondOperandNode) {
      if (int32_t rc = BindConditionNode(handle, bounds, depth + 1); rc != kOk) return rc;
    } else if (kind == kCondOperandPredicate) {
      bool consumed = false;
      if (int32_t rc = BindPredicate(handle, bounds, consumed); rc != kOk) return rc;
      if (consumed) {
        kind = kOperandRemoved;
        handle = 0;
      }
    }
  }
  (void)view_.Store(node, c);  // loaded above
  return kOk;
}

int32_t CExecutePlanManager::BindPredicate(uint32_t predicate, bool rownum_bounds, bool& consumed) {
  consumed = false;
  ConditionPredicate p{};
  if (!view_.Load(predicate, p)) return kInvalidExpression;
  // The planner builds no join from a (+) mark: read as an inner join the
  // predicate would drop the rows the mark asks to keep. Refused as not
  // built (MySQL clients see 1235); LEFT and RIGHT JOIN say the same.
  if (p.outer_side == kOuterSideRight || p.outer_side == kOuterSideLeft) return kUnderDevelopment;
  p.bind_flags |= kPredicateBound;
  (void)view_.Store(predicate, p);  // loaded above
  ValueType left = ValueType::None;
  if (p.code == kPredicateIn || p.code == kPredicateNotIn) {
    if (p.left == 0 || p.right == 0) return kInvalidCompareCondition;
    if (int32_t rc = BindExpression(p.left, left); rc != kOk) return rc;
    if (left == kRownumType) return kInvalidRownumExpression;
    if (int32_t rc = BindInList(p.right, 0); rc != kOk) return rc;
    InListRecord list{};
    if (!view_.Load(p.right, list) || list.kind != kInListValues) return kOk;
    for (uint32_t k = 0; k < list.count; ++k) {
      uint32_t root = 0;
      if (view_.Load(p.right + uint32_t{sizeof list} + 4 * k, root)) LiteralTakesColumnCollation(root, p.left);
    }
    return kOk;
  }
  if (p.left != 0) {
    if (int32_t rc = BindExpression(p.left, left); rc != kOk) return rc;
  }
  ValueType right = ValueType::None;
  if (p.right != 0 && left != kRownumType) {
    if (int32_t rc = BindExpression(p.right, right); rc != kOk) return rc;
  }
  if (p.third != 0) {
    ValueType third = ValueType::None;
    if (int32_t rc = BindExpression(p.third, third); rc != kOk) return rc;
    if (third == kRownumType) return kInvalidRownumExpression;
  }
  LiteralTakesColumnCollation(p.right, p.left);
  LiteralTakesColumnCollation(p.left, p.right);
  LiteralTakesColumnCollation(p.third, p.left);
  if (left != kRownumType && right != kRownumType) return kOk;
  // ROWNUM against a bound: the block's row limit, the predicate removed.
  if (!rownum_bounds || p.negation != 0 || p.third != 0) return kInvalidRownumExpression;
  const bool mirrored = left != kRownumType;
  const uint32_t bound = mirrored ? p.left : p.right;
  if (bound == 0) return kInvalidRownumExpression;
  if (!mirrored) {
    if (int32_t rc = BindExpression(bound, right); rc != kOk) return rc;
    if (right == kRownumType) return kInvalidRownumExpression;
  }
  if (int32_t rc = TakeRownumBound(p.code, bound, mirrored); rc != kOk) return rc;
  if (!view_.Load(predicate, p)) return kInvalidExpression;
  p.bind_flags |= kPredicateRownumLimit;
  (void)view_.Store(predicate, p);  // loaded above
  consumed = true;
  return kOk;
}

// A binary-string literal (_binary'..', X'..') compared with a text column
// compares in the column's collation, which weighs more than a literal's:
// ci = _binary'a' finds 'A' too, a byte-for-byte column stays byte for byte.
void CExecutePlanManager::LiteralTakesColumnCollation(uint32_t literal_side, uint32_t column_side) {
  const uint32_t literal_at = SoleOperand(view_, literal_side);
  const uint32_t column_at = SoleOperand(view_, column_side);
  OperandRecord literal{};
  OperandRecord column{};
  if (literal_at == 0 || column_at == 0 || !view_.Load(literal_at, literal) || !view_.Load(column_at, column)) return;
  if (literal.kind != static_cast<uint8_t>(OperandKind::kLiteral) || literal.type != static_cast<uint8_t>(ValueType::Varchar) ||
      (literal.introducer != kBinaryLiteralMark && literal.introducer != kHexStringMark)) {
    return;
  }
  if (column.kind != static_cast<uint8_t>(OperandKind::kColumn) || !IsTextType(column.type)) return;
  literal.introducer = 0;
  (void)view_.Store(literal_at, literal);  // loaded above
}

int32_t CExecutePlanManager::TakeRownumBound(uint8_t code, uint32_t bound, bool mirrored) {
  const uint8_t below = mirrored ? kKindGreater : kKindLess;
  const uint8_t up_to = mirrored ? kKindGreaterEqual : kKindLessEqual;
  if (code != below && code != up_to) return kInvalidRownumExpression;
  if (!IsFoldable(bound, 0)) return kInvalidRownumExpression;
  ExprEvaluator evaluator;
  evaluator.arena = arena_;
  evaluator.folding = true;
  ValueCell value{};
  if (int32_t rc = evaluator.EvaluateExpression(bound, value); rc != kOk) return rc;
  if (value.type == ValueType::Null || value.type == ValueType::None) return kInvalidRownumExpression;
  int64_t limit = ValueToBigint(value);
  if (value.OwnsBuffer()) value.ReleaseBuffer();
  if (code == below) --limit;
  // No row passes a bound below 1; the limit keeps one meaning: at most.
  limit = std::clamp<int64_t>(limit, 0, INT32_MAX);
  if (forced_row_limit_ < 0 || limit < forced_row_limit_) forced_row_limit_ = limit;
  return kOk;
}

int32_t CExecutePlanManager::OrderPredicates(uint32_t root) {
  std::vector<PredicateSlot> slots;
  if (int32_t rc = CollectAndPredicates(root, 0, slots); rc != kOk) return rc;
  SortPredicateSlots(slots);
  for (const PredicateSlot& slot : slots) (void)view_.Store(slot.place, slot.predicate);  // read before
  return kOk;
}

// The predicate slots of the AND chain from `node`, left to right: nested
// AND nodes belong to it, OR, XOR and negated nodes end it.
int32_t CExecutePlanManager::CollectAndPredicates(uint32_t node, uint32_t depth, std::vector<PredicateSlot>& slots) {
  if (depth >= kMaxExpressionDepth) return kInvalidExpression;
  CondNodeRecord c{};
  if (!view_.Load(node, c)) return kInvalidExpression;
  if (!IsAndNode(c) || (depth != 0 && c.negation != 0)) return kOk;
  const uint32_t places[2] = {node + uint32_t{offsetof(CondNodeRecord, left)},
                              node + uint32_t{offsetof(CondNodeRecord, right)}};
  const uint8_t kinds[2] = {c.left_kind, c.right_kind};
  const uint32_t handles[2] = {c.left, c.right};
  for (int side = 0; side < 2; ++side) {
    if (kinds[side] == kCondOperandPredicate) slots.push_back({places[side], handles[side], PredicateWeight(handles[side])});
    if (kinds[side] != kCondOperandNode) continue;
    if (int32_t rc = CollectAndPredicates(handles[side], depth + 1, slots); rc != kOk) return rc;
  }
  return kOk;
}

uint32_t CExecutePlanManager::SideWeight(uint32_t expression) const {
  ExprNodeRecord n{};
  if (expression == 0 || !view_.Load(expression, n)) return 0;
  const bool subquery = n.left_kind == kOperandIsSubquery ||
                        (n.right_kind == kOperandIsSubquery && n.op != kNodeOperatorIn && n.op != kNodeOperatorNotIn);
  return subquery ? kSubqueryWeight : TypeWeight(static_cast<ValueType>(n.reserved[0]));
}

uint32_t CExecutePlanManager::PredicateWeight(uint32_t predicate) const {
  ConditionPredicate p{};
  if (!view_.Load(predicate, p)) return 0;
  uint32_t sides = 0;
  if (p.code == kPredicateIn || p.code == kPredicateNotIn) {
    ExprNodeRecord left{};
    sides = view_.Load(p.left, left) ? TypeWeight(static_cast<ValueType>(left.reserved[0])) : 0;
    InListRecord list{};
    if (view_.Load(p.right, list) && list.kind == kInListSubquery) sides = std::max(sides, kSubqueryWeight);
  } else {
    sides = std::max(SideWeight(p.left), SideWeight(p.right));
  }
  return sides + OperatorWeight(p.code);
}

}  // namespace trelun
