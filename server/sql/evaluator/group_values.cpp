// The first pass of a grouped query: what one select item needs of each
// input row, kept in the group's slots in the planner's order, so that the
// item can be rebuilt once the group is complete.
#include <iterator>

#include "core/common/result_codes.h"
#include "core/maps/hash_index.h"
#include "core/parse/function_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell_ops.h"
#include "server/sql/evaluator/evaluator_detail.h"
#include "server/sql/functions/result_types.h"
#include "server/sql/records/column_reference.h"
#include "server/sql/records/expression_records.h"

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

// The node a walk visits, or why it visits none: no node is INT 1, a node
// of the skip list is passed over (`done` set either way); 1533 for a node
// that does not resolve.
int32_t VisitNode(const ExprEvaluator& e, uint32_t node, ValueCell& result, ExprNodeRecord& n, bool& done) {
  done = true;
  if (node == 0) {
    ReplaceValue(result, IntCell(1));
    return kOk;
  }
  if (IsSkipped(e, node)) return kOk;
  const uint8_t* place = e.At(node, sizeof(ExprNodeRecord));
  if (place == nullptr) return kInvalidExpression;
  n = LoadRecord<ExprNodeRecord>(place);
  done = false;
  return kOk;
}

// The argument list of a call: its head and the offsets of its entries.
struct CallArguments {
  FunctionArgList head{};
  const uint8_t* offsets = nullptr;
};

bool ReadCall(const ExprEvaluator& e, uint32_t list, CallArguments& call) {
  const uint8_t* place = e.At(list, sizeof(FunctionArgList));
  if (place == nullptr) return false;
  call.head = LoadRecord<FunctionArgList>(place);
  call.offsets = e.At(list + sizeof(FunctionArgList), kFunctionArgSlotSize * call.head.count);
  return call.head.count == 0 || call.offsets != nullptr;
}

bool ArgumentAt(const ExprEvaluator& e, const uint8_t* offsets, uint8_t k, FunctionArgEntry& arg) {
  const uint8_t* entry = e.At(LoadRecord<uint32_t>(offsets + kFunctionArgSlotSize * k), sizeof(FunctionArgEntry));
  if (entry == nullptr) return false;
  arg = LoadRecord<FunctionArgEntry>(entry);
  return true;
}

// Room for the values of a call's arguments: the caller's cells, or
// scratch for a long list; null without memory.
ValueCell* ArgumentCells(ExprEvaluator& e, const FunctionArgList& head, ValueCell* local) {
  if (head.count <= kLocalArguments) return local;
  return e.argument_cells.Take(head.count);
}

bool TakesSlot(uint8_t kind) { return kind == kOperandIsValue || kind == kOperandIsJsonDocument; }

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
  // A sub-query takes no slot: it runs when the group is complete, and only
  // if the item comes to it (never in a branch a choice passes over).
  if (kind == kOperandIsSubquery) {
    ReplaceValue(out, MarkerCell(kAggregatePlaceholder));
    return kOk;
  }
  const int32_t code = e.EvaluateOperand(op, kind, offset, out);
  if (code != kOk || !TakesSlot(kind)) return code;
  return Append(slots, out);
}

// The arguments of a call, gathered in order: nested expressions walk on
// (their plain operands and aggregates take their slots as well), plain
// arguments take a slot each.
int32_t CollectArguments(ExprEvaluator& e, const FunctionArgList& head, const uint8_t* offsets, ValueCell* values,
                         GroupSlots& slots) {
  for (uint8_t k = 0; k < head.count; ++k) {
    FunctionArgEntry arg{};
    if (!ArgumentAt(e, offsets, k, arg)) return kInvalidExpression;
    const int32_t code = arg.kind == kArgIsNode ? e.CollectGroupValues(arg.offset, slots, values[k])
                                                : CollectSide(e, kOperandIsValue, arg.offset, 0, slots, values[k]);
    if (code != kOk) return code;
  }
  return kOk;
}

// A DISTINCT call steps against the group's next set, made ready for keys
// of its arguments on first use. Without sets the evaluator's own set
// serves (none: the call fails as a DISTINCT call without a set does).
int32_t UseDistinctSet(ExprEvaluator& e, const FunctionArgList& head, GroupSlots& slots) {
  if (slots.distinct == nullptr) return kOk;
  if (slots.distinct_position >= slots.distinct_count) return kInvalidExpression;
  CHashIndex* set = slots.distinct[slots.distinct_position++];
  if (set == nullptr) return kNullArgument;
  if (set->BucketCount() == 0 && set->Init(head.count == 0 ? 1 : head.count) != kOk) return kOutOfMemory;
  e.distinct_sets = set;
  return kOk;
}

// An aggregate call steps the accumulator in its slot, which follows the
// slots of its arguments; the item's value for this row is the
// placeholder. Any other call computes its value, unless an argument
// depends on an aggregate.
int32_t CollectCall(ExprEvaluator& e, const ExprNodeRecord& n, GroupSlots& slots, ValueCell& result) {
  CallArguments call;
  if (!ReadCall(e, n.left, call)) return kInvalidExpression;
  const FunctionArgList& head = call.head;
  const ArgumentCellsScope cells_scope(e.argument_cells);
  ValueCell local[kLocalArguments] = {};
  ValueCell* values = ArgumentCells(e, head, local);
  if (values == nullptr) return kOutOfMemory;
  int32_t code = CollectArguments(e, head, call.offsets, values, slots);
  if (code == kOk && IsAggregateCall(n.op)) {
    if (slots.position >= slots.count) {
      code = kInvalidExpression;
    } else {
      ValueCell& accumulator = slots.cells[slots.position++];
      CHashIndex* const outer_set = e.distinct_sets;
      if (head.call_flag != 0) code = UseDistinctSet(e, head, slots);
      if (code == kOk) code = e.EvaluateFunction(n.op, head, values, accumulator, n.left);
      e.distinct_sets = outer_set;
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
  ExprNodeRecord n{};
  bool done = false;
  if (int32_t code = VisitNode(*this, node, result, n, done); code != kOk || done) return code;
  DepthGuard guard(depth);
  if (guard.TooDeep()) return guard.Refusal();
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

namespace {

// The value a slot holds, lent: the slot keeps its text.
ValueCell Lent(const ValueCell& slot) {
  ValueCell view = slot;
  view.owner = 0;
  return view;
}

int32_t TakeSlot(GroupSlots& slots, ValueCell& out) {
  if (slots.position >= slots.count) return kInvalidExpression;
  ReplaceValue(out, Lent(slots.cells[slots.position++]));
  return kOk;
}

// A column of the block's own tables, not one of an outer row.
bool IsOwnColumn(const uint8_t* operand, const GroupSlots& slots) {
  return IsColumnReference(operand) && LoadRecord<ColumnReference>(operand).query_level >= slots.block_level;
}

// A plain operand's value. A slot left empty belongs to a group that met
// no row: a constant or an outer row's column is evaluated as it stands, a
// column of the block's tables is NULL.
int32_t TakeOperand(ExprEvaluator& e, uint8_t op, uint8_t kind, uint32_t offset, GroupSlots& slots,
                    ValueCell& out) {
  if (slots.position >= slots.count) return kInvalidExpression;
  if (slots.cells[slots.position].type != ValueType::None) return TakeSlot(slots, out);
  ++slots.position;
  const uint8_t* operand = e.OperandAt(offset);
  if (operand == nullptr || IsOwnColumn(operand, slots)) {
    ReplaceValue(out, NullCell());
    return kOk;
  }
  return e.EvaluateOperand(op, kind, offset, out);
}

int32_t RebuildSide(ExprEvaluator& e, uint8_t kind, uint32_t offset, uint8_t op, GroupSlots& slots, ValueCell& out) {
  if (kind == kOperandIsNode) return e.RebuildFromGroupSlots(offset, slots, out);
  if (TakesSlot(kind)) return TakeOperand(e, op, kind, offset, slots, out);
  return e.EvaluateOperand(op, kind, offset, out);
}

// The slots a call's arguments take, added to `count`.
int32_t CountArgumentSlots(ExprEvaluator& e, const CallArguments& call, GroupSlotCount& count) {
  for (uint8_t k = 0; k < call.head.count; ++k) {
    FunctionArgEntry arg{};
    if (!ArgumentAt(e, call.offsets, k, arg)) return kInvalidExpression;
    if (arg.kind != kArgIsNode) {
      ++count.slots;
    } else if (const int32_t code = e.CountGroupSlots(arg.offset, count); code != kOk) {
      return code;
    }
  }
  return kOk;
}

// An aggregate's finished value: its arguments' slots are passed over, its
// accumulator is divided out; a group without values gives COUNT 0 and
// NULL for the others.
int32_t RebuildAggregate(ExprEvaluator& e, uint8_t code, const CallArguments& call, GroupSlots& slots,
                         ValueCell& result) {
  GroupSlotCount arguments;
  if (const int32_t counted = CountArgumentSlots(e, call, arguments); counted != kOk) return counted;
  slots.position += arguments.slots;
  if (slots.position >= slots.count) return kInvalidExpression;
  ValueCell value = Lent(slots.cells[slots.position++]);
  if (const int32_t finished = e.FinishAccumulator(value, *e.pool); finished != kOk) return finished;
  if (value.type == ValueType::None) value = EmptyAggregateValue(code);
  ReplaceValue(result, value);
  return kOk;
}

// IF, IFNULL, COALESCE and CASE rebuild only the arguments they come to,
// each from the slot it begins at; the slots of the others are passed over.
int32_t RebuildChoice(ExprEvaluator& e, const ExprNodeRecord& n, const CallArguments& call, GroupSlots& slots,
                      ValueCell& result) {
  uint32_t local[kLocalArguments + 1];
  const uint8_t count = call.head.count;
  uint32_t* starts = local;
  if (count + 1u > std::size(local)) {
    starts = static_cast<uint32_t*>(e.pool->AllocZero(static_cast<uint32_t>(sizeof(uint32_t) * (count + 1u))));
    if (starts == nullptr) return kOutOfMemory;
  }
  starts[0] = slots.position;
  for (uint8_t k = 0; k < count; ++k) {
    FunctionArgEntry arg{};
    if (!ArgumentAt(e, call.offsets, k, arg)) return kInvalidExpression;
    GroupSlotCount taken;
    if (arg.kind != kArgIsNode) {
      taken.slots = 1;
    } else if (const int32_t code = e.CountGroupSlots(arg.offset, taken); code != kOk) {
      return code;
    }
    starts[k + 1] = starts[k] + taken.slots;
  }
  ExprEvaluator::ChoiceRebuild rebuild{&slots, starts};
  ExprEvaluator::ChoiceRebuild* const outer = e.choice_rebuild;
  e.choice_rebuild = &rebuild;
  const int32_t code = e.EvaluateChoice(n.op, n.left, result);
  e.choice_rebuild = outer;
  slots.position = starts[count];
  return code;
}

int32_t RebuildCall(ExprEvaluator& e, const ExprNodeRecord& n, GroupSlots& slots, ValueCell& result) {
  CallArguments call;
  if (!ReadCall(e, n.left, call)) return kInvalidExpression;
  if (IsAggregateCall(n.op)) return RebuildAggregate(e, n.op, call, slots, result);
  if (IsChoosingFunction(n.op)) return RebuildChoice(e, n, call, slots, result);
  const ArgumentCellsScope cells_scope(e.argument_cells);
  ValueCell local[kLocalArguments] = {};
  ValueCell* values = ArgumentCells(e, call.head, local);
  if (values == nullptr) return kOutOfMemory;
  int32_t code = kOk;
  for (uint8_t k = 0; k < call.head.count && code == kOk; ++k) {
    FunctionArgEntry arg{};
    if (!ArgumentAt(e, call.offsets, k, arg)) {
      code = kInvalidExpression;
    } else {
      code = arg.kind == kArgIsNode ? e.RebuildFromGroupSlots(arg.offset, slots, values[k])
                                    : TakeOperand(e, 0, kOperandIsValue, arg.offset, slots, values[k]);
    }
  }
  if (code == kOk) code = e.EvaluateFunction(n.op, call.head, values, result, n.left);
  ReleaseArguments(values, call.head.count, result);
  return code;
}

int32_t CountSide(ExprEvaluator& e, uint8_t kind, uint32_t offset, GroupSlotCount& count) {
  if (kind == kOperandIsNode) return e.CountGroupSlots(offset, count);
  if (TakesSlot(kind)) ++count.slots;
  return kOk;
}

int32_t CountCall(ExprEvaluator& e, const ExprNodeRecord& n, GroupSlotCount& count) {
  CallArguments call;
  if (!ReadCall(e, n.left, call)) return kInvalidExpression;
  if (const int32_t code = CountArgumentSlots(e, call, count); code != kOk) return code;
  if (IsAggregateCall(n.op)) {
    ++count.slots;
    ++count.aggregates;
    if (call.head.call_flag != 0) ++count.distinct;
  }
  return kOk;
}

}  // namespace

int32_t ExprEvaluator::CountGroupSlots(uint32_t node, GroupSlotCount& count) {
  if (node == 0 || IsSkipped(*this, node)) return kOk;
  DepthGuard guard(depth);
  if (guard.TooDeep()) return guard.Refusal();
  const uint8_t* place = At(node, sizeof(ExprNodeRecord));
  if (place == nullptr) return kInvalidExpression;
  const auto n = LoadRecord<ExprNodeRecord>(place);
  if (n.left_kind == kOperandIsCall) return CountCall(*this, n, count);
  if (int32_t code = CountSide(*this, n.left_kind, n.left, count); code != kOk) return code;
  if (n.op == kOperatorIn || n.op == kOperatorNotIn) return kOk;
  return CountSide(*this, n.right_kind, n.right, count);
}

int32_t ExprEvaluator::ChoiceArgumentFromSlots(const uint8_t* offsets, uint8_t k, ValueCell& value) {
  ChoiceRebuild* const rebuild = choice_rebuild;
  FunctionArgEntry arg{};
  if (int32_t code = ArgumentEntry(offsets, k, arg); code != kOk) return code;
  GroupSlots& slots = *rebuild->slots;
  slots.position = rebuild->starts[k];
  // The argument's own calls (a nested choice among them) rebuild as usual.
  choice_rebuild = nullptr;
  const int32_t code = arg.kind == kArgIsNode ? RebuildFromGroupSlots(arg.offset, slots, value)
                                              : TakeOperand(*this, 0, kOperandIsValue, arg.offset, slots, value);
  choice_rebuild = rebuild;
  return code;
}

int32_t ExprEvaluator::RebuildFromGroupSlots(uint32_t node, GroupSlots& slots, ValueCell& result) {
  ExprNodeRecord n{};
  bool done = false;
  if (int32_t code = VisitNode(*this, node, result, n, done); code != kOk || done) return code;
  DepthGuard guard(depth);
  if (guard.TooDeep()) return guard.Refusal();
  if (n.left_kind == kOperandIsCall) return RebuildCall(*this, n, slots, result);
  TempCell left(result);
  int32_t code = RebuildSide(*this, n.left_kind, n.left, n.op, slots, left.cell);
  if (code != kOk) return code;
  if (n.op == kOperatorIn || n.op == kOperatorNotIn) return EvaluateInList(ValueList{1, &left.cell}, n.right, n.op, result);
  TempCell right(result);
  code = RebuildSide(*this, n.right_kind, n.right, n.op, slots, right.cell);
  if (code != kOk) return code;
  return ApplyOperator(n.op, left.cell, right.cell, result);
}

}  // namespace trelun
