// The first pass of a grouped query: what one select item needs of each
// input row, kept in the group's slots in the planner's order, so that the
// item can be rebuilt once the group is complete.
#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell_ops.h"
#include "server/sql/exec/evaluator_detail.h"
#include "server/sql/front/expression_records.h"
#include "server/sql/functions/function_codes.h"

namespace trelun {

using namespace evaluator_detail;

namespace {

namespace fc = function_code;
constexpr uint8_t kLocalArguments = 8;

bool IsAggregateCall(uint8_t code) { return code >= fc::kFirstAggregate && code <= fc::kLastAggregate; }
bool IsPlaceholder(const ValueCell& c) { return c.type == kAggregatePlaceholder; }
bool IsNullish(const ValueCell& c) { return c.type == ValueType::Null || c.type == ValueType::None; }

bool IsSkipped(const ExprEvaluator& e, uint32_t node) {
  for (uint32_t k = 0; e.skip_nodes != nullptr && k < e.skip_count; ++k) {
    if (e.skip_nodes[k] == node) return true;
  }
  return false;
}

// The value goes into the next slot, its text copied: the row it came
// from is gone by the time the group is complete.
int32_t Append(GroupSlots& slots, const ValueCell& value) {
  if (slots.position >= slots.count) return kInvalidExpression;
  const int32_t code = KeepValue(slots.cells[slots.position], value);
  if (code == kOk) ++slots.position;
  return code;
}

// One side of a node: a sub-expression is gathered in turn; a plain
// operand (a column, constant or variable) takes a slot.
int32_t CollectSide(ExprEvaluator& e, uint8_t kind, uint32_t offset, uint8_t op, GroupSlots& slots,
                    ValueCell& out) {
  if (kind == kOperandIsNode) return e.CollectGroupValues(offset, slots, out);
  const int32_t code = e.EvaluateOperand(op, kind, offset, out);
  if (code != kOk || (kind != kOperandIsValue && kind != kOperandIsJsonDocument)) return code;
  return Append(slots, out);
}

// The arguments of a call, gathered in order: nested expressions walk on
// (their plain operands and aggregates take their slots as well), plain
// arguments take a slot each.
int32_t CollectArguments(ExprEvaluator& e, const FunctionArgList& head, const uint8_t* offsets, ValueCell* values,
                         GroupSlots& slots) {
  for (uint8_t k = 0; k < head.count; ++k) {
    const uint8_t* entry = e.At(LoadRecord<uint32_t>(offsets + kFunctionArgSlotSize * k), sizeof(FunctionArgEntry));
    if (entry == nullptr) return kInvalidExpression;
    const auto arg = LoadRecord<FunctionArgEntry>(entry);
    const int32_t code = arg.kind == kArgIsNode ? e.CollectGroupValues(arg.offset, slots, values[k])
                                                : CollectSide(e, kOperandIsValue, arg.offset, 0, slots, values[k]);
    if (code != kOk) return code;
  }
  return kOk;
}

// An aggregate call steps the accumulator in its slot, which follows the
// slots of its arguments; the item's value for this row is the
// placeholder. Any other call computes its value, unless an argument
// depends on an aggregate.
int32_t CollectCall(ExprEvaluator& e, const ExprNodeRecord& n, GroupSlots& slots, ValueCell& result) {
  const uint8_t* place = e.At(n.left, sizeof(FunctionArgList));
  if (place == nullptr) return kInvalidExpression;
  const auto head = LoadRecord<FunctionArgList>(place);
  const uint8_t* offsets = e.At(n.left + sizeof(FunctionArgList), kFunctionArgSlotSize * head.count);
  if (head.count != 0 && offsets == nullptr) return kInvalidExpression;
  ValueCell local[kLocalArguments] = {};
  ValueCell* values = local;
  if (head.count > kLocalArguments) {
    values = static_cast<ValueCell*>(e.scratch.AllocZero(sizeof(ValueCell) * head.count));
    if (values == nullptr) return kOutOfMemory;
  }
  int32_t code = CollectArguments(e, head, offsets, values, slots);
  if (code == kOk && IsAggregateCall(n.op)) {
    if (slots.position >= slots.count) {
      code = kInvalidExpression;
    } else {
      ValueCell& accumulator = slots.cells[slots.position++];
      code = e.EvaluateFunction(n.op, head, values, accumulator, n.left);
      // A group whose values are all NULL has a NULL extreme.
      const bool extreme = n.op == fc::kMin || n.op == fc::kMax;
      if (code == kOk && extreme && accumulator.type == ValueType::None && head.count > 0 && IsNullish(values[0])) {
        ReplaceValue(accumulator, NullCell());
      }
      ReleaseArguments(values, head.count, accumulator);
      ReplaceValue(result, MarkerCell(kAggregatePlaceholder));
      return code;
    }
  } else if (code == kOk) {
    bool over_aggregate = false;
    for (uint8_t k = 0; k < head.count; ++k) over_aggregate = over_aggregate || IsPlaceholder(values[k]);
    if (over_aggregate) ReplaceValue(result, MarkerCell(kAggregatePlaceholder));
    else code = e.EvaluateFunction(n.op, head, values, result, n.left);
  }
  ReleaseArguments(values, head.count, result);
  return code;
}

}  // namespace

int32_t ExprEvaluator::CollectGroupValues(uint32_t node, GroupSlots& slots, ValueCell& result) {
  if (node == 0) {
    ReplaceValue(result, IntCell(1));
    return kOk;
  }
  if (IsSkipped(*this, node)) return kOk;
  DepthGuard guard(depth);
  if (guard.TooDeep()) return kInvalidExpression;
  const uint8_t* place = At(node, sizeof(ExprNodeRecord));
  if (place == nullptr) return kInvalidExpression;
  const auto n = LoadRecord<ExprNodeRecord>(place);
  if (n.left_kind == kOperandIsCall) return CollectCall(*this, n, slots, result);
  TempCell left(result);
  int32_t code = CollectSide(*this, n.left_kind, n.left, n.op, slots, left.cell);
  if (code != kOk) return code;
  if (n.op == kOperatorIn || n.op == kOperatorNotIn) {
    if (IsPlaceholder(left.cell)) {
      ReplaceValue(result, MarkerCell(kAggregatePlaceholder));
      return kOk;
    }
    return EvaluateInList(ValueList{1, &left.cell}, n.right, n.op, result);
  }
  TempCell right(result);
  code = CollectSide(*this, n.right_kind, n.right, n.op, slots, right.cell);
  if (code != kOk) return code;
  // A value over an aggregate is known only when the group is complete.
  if (IsPlaceholder(left.cell) || IsPlaceholder(right.cell)) {
    ReplaceValue(result, MarkerCell(kAggregatePlaceholder));
    return kOk;
  }
  return ApplyOperator(n.op, left.cell, right.cell, result);
}

}  // namespace trelun
