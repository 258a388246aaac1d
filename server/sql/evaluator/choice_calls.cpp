// IF, IFNULL, COALESCE and CASE evaluate only what they come to: the
// arguments after the condition or value that decides are never run, so an
// error, a sub-query or a side effect of a branch not taken never happens
// (CASE WHEN 1 THEN 1 ELSE POW(10, 1000) END is 1). The result's type still
// comes from every result argument: one passed over stands in the call as
// a cell of its bound type (and DECIMAL scale) with no value, which only
// the type rule of the body reads.
#include <algorithm>

#include "core/common/result_codes.h"
#include "core/parse/function_codes.h"
#include "core/values/compare/compare_predicates.h"
#include "core/values/decimal/decimal.h"
#include "core/values/operators/truth_values.h"
#include "server/sql/evaluator/evaluator_detail.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/functions/argument_text.h"
#include "server/sql/functions/result_types.h"
#include "server/sql/records/expression_records.h"

namespace trelun {

using namespace evaluator_detail;

namespace {

constexpr uint8_t kLocalArguments = 8;
constexpr size_t kResultTypeOffset = 3;  // the binder's result type of a node
constexpr int8_t kMostScale = 30;
// The digits a division adds to its dividend's scale (MySQL's default
// div_precision_increment).
constexpr int8_t kDivisionDigits = 4;
constexpr uint32_t kMostScaleDepth = 64;
constexpr auto kSequenceMark = static_cast<ValueType>(51);

// A value that answers for the whole call: a row not there yet, or a group
// not complete.
bool IsStandIn(const ValueCell& v) {
  return v.type == ValueType::ForeignRow || v.type == ValueType::NoRow || v.type == kSequenceMark;
}

int8_t Capped(int v) { return static_cast<int8_t>(std::min<int>(v, kMostScale)); }

}  // namespace

int32_t ExprEvaluator::PrepareArguments(uint32_t arg_list, ValueCell* local, uint8_t local_room,
                                        FunctionArgList& head, const uint8_t*& offsets, ValueCell*& values) {
  const uint8_t* place = At(arg_list, sizeof(FunctionArgList));
  if (place == nullptr) return kInvalidExpression;
  head = LoadRecord<FunctionArgList>(place);
  offsets = At(arg_list + sizeof(FunctionArgList), kFunctionArgSlotSize * head.count);
  if (head.count != 0 && offsets == nullptr) return kInvalidExpression;
  values = local;
  if (head.count > local_room) {
    values = argument_cells.Take(head.count);
    if (values == nullptr) return kOutOfMemory;
  }
  for (uint8_t k = 0; k < head.count; ++k) values[k] = ValueCell{};
  return kOk;
}

int32_t ExprEvaluator::ArgumentEntry(const uint8_t* offsets, uint8_t k, FunctionArgEntry& arg) {
  const uint8_t* entry = At(LoadRecord<uint32_t>(offsets + kFunctionArgSlotSize * k), sizeof(FunctionArgEntry));
  if (entry == nullptr) return kInvalidExpression;
  arg = LoadRecord<FunctionArgEntry>(entry);
  return kOk;
}

int32_t ExprEvaluator::EvaluateArgument(const uint8_t* offsets, uint8_t k, ValueCell& value) {
  if (choice_rebuild != nullptr) return ChoiceArgumentFromSlots(offsets, k, value);
  FunctionArgEntry arg{};
  if (int32_t code = ArgumentEntry(offsets, k, arg); code != kOk) return code;
  return arg.kind == kArgIsNode ? EvaluateExpression(arg.offset, value)
                                : EvaluateOperand(0, kOperandIsValue, arg.offset, value);
}

// A literal, column, variable or parameter is read (that runs nothing and
// fails on nothing), so its exact type and scale count; an expression gives
// the type the binder found for it.
int32_t ExprEvaluator::ShapeArgument(const uint8_t* offsets, uint8_t k, ValueCell& value) {
  FunctionArgEntry arg{};
  if (int32_t code = ArgumentEntry(offsets, k, arg); code != kOk) return code;
  // In a grouped item a plain operand's value is in its slot.
  if (arg.kind != kArgIsNode) {
    return choice_rebuild != nullptr ? ChoiceArgumentFromSlots(offsets, k, value)
                                     : EvaluateOperand(0, kOperandIsValue, arg.offset, value);
  }
  const uint8_t* place = At(arg.offset, sizeof(ExprNodeRecord));
  if (place == nullptr) return kInvalidExpression;
  const auto n = LoadRecord<ExprNodeRecord>(place);
  const bool plain = n.left_kind != kOperandIsCall && (n.op == 0 || n.op == kOperatorParenthesis);
  if (plain && n.left_kind == kOperandIsValue) {
    return choice_rebuild != nullptr ? ChoiceArgumentFromSlots(offsets, k, value)
                                     : EvaluateOperand(0, kOperandIsValue, n.left, value);
  }
  value = ValueCell{};
  value.type = static_cast<ValueType>(place[kResultTypeOffset]);
  if (value.type == ValueType::Decimal) value.scale = DeclaredScale(arg.offset, 0);
  return kOk;
}

// The scale MySQL gives an expression before it runs: a literal's or a
// column's own, the larger of a sum's or a difference's, the sum of a
// product's, the dividend's and four more of a quotient's, the largest of
// a choice's results; 0 for what it cannot tell.
int8_t ExprEvaluator::DeclaredScale(uint32_t node, uint32_t depth) {
  if (depth > kMostScaleDepth) return 0;
  const uint8_t* place = At(node, sizeof(ExprNodeRecord));
  if (place == nullptr) return 0;
  const auto n = LoadRecord<ExprNodeRecord>(place);
  if (n.left_kind == kOperandIsCall) return IsChoosingFunction(n.op) ? DeclaredChoiceScale(n.op, n.left, depth) : 0;
  const int8_t left = OperandScale(n.left_kind, n.left, depth);
  namespace oc = operator_code;
  switch (n.op) {
    case oc::kValue:
    case oc::kParenthesis: return left;
    case oc::kAdd:
    case oc::kSubtract:
    case oc::kReverseSubtract: return std::max(left, OperandScale(n.right_kind, n.right, depth));
    case oc::kMultiply: return Capped(left + OperandScale(n.right_kind, n.right, depth));
    case oc::kDivide: return Capped(left + kDivisionDigits);
    default: return 0;
  }
}

int8_t ExprEvaluator::OperandScale(uint8_t kind, uint32_t offset, uint32_t depth) {
  if (kind == kOperandIsNode) return DeclaredScale(offset, depth + 1);
  if (kind != kOperandIsValue) return 0;
  ValueCell read{};
  const int32_t code = EvaluateOperand(0, kOperandIsValue, offset, read);
  const int8_t scale = code == kOk && read.type == ValueType::Decimal ? read.scale : 0;
  if (read.OwnsBuffer()) read.ReleaseBuffer();
  return scale;
}

int8_t ExprEvaluator::DeclaredChoiceScale(uint8_t code, uint32_t arg_list, uint32_t depth) {
  const uint8_t* place = At(arg_list, sizeof(FunctionArgList));
  if (place == nullptr) return 0;
  const auto head = LoadRecord<FunctionArgList>(place);
  const uint8_t* offsets = At(arg_list + sizeof(FunctionArgList), kFunctionArgSlotSize * head.count);
  if (head.count != 0 && offsets == nullptr) return 0;
  int8_t scale = 0;
  for (uint8_t k = 0; k < head.count; ++k) {
    FunctionArgEntry arg{};
    if (!IsChosenResultArgument(code, k, head.count) || ArgumentEntry(offsets, k, arg) != kOk) continue;
    const uint8_t kind = arg.kind == kArgIsNode ? kOperandIsNode : kOperandIsValue;
    scale = std::max(scale, OperandScale(kind, arg.offset, depth));
  }
  return scale;
}

// Which arguments the call comes to, in the order MySQL reads them; every
// other argument only shaped.
int32_t ExprEvaluator::ChooseArguments(uint8_t code, const FunctionArgList& head, const uint8_t* offsets,
                                       ValueCell* values) {
  const uint8_t count = head.count;
  uint8_t next = 0;
  const auto take = [&](uint8_t k) {
    next = static_cast<uint8_t>(k + 1);
    return EvaluateArgument(offsets, k, values[k]);
  };
  const auto shape_from = [&](uint8_t k) -> int32_t {
    for (; k < count; ++k) {
      if (int32_t rc = ShapeArgument(offsets, k, values[k]); rc != kOk) return rc;
    }
    return kOk;
  };
  using namespace function_code;
  if (count == 0) return kOk;
  if (int32_t rc = take(0); rc != kOk) return rc;
  if (IsStandIn(values[0])) return shape_from(1);
  switch (code) {
    case kIf: {
      if (count != 3) return kInvalidExpression;
      const uint8_t chosen = GetValueBoolean(values[0]) == kTruthTrue ? 1 : 2;
      if (int32_t rc = take(chosen); rc != kOk) return rc;
      return ShapeArgument(offsets, static_cast<uint8_t>(3 - chosen), values[3 - chosen]);
    }
    case kIfNull:
    case kCoalesce:
      while (IsMissing(values[next - 1]) && next < count) {
        if (int32_t rc = take(next); rc != kOk) return rc;
        if (IsStandIn(values[next - 1])) break;
      }
      return shape_from(next);
    case kCase: return ChooseCaseArguments(head, offsets, values);
    default: return kInvalidExpression;
  }
}

// CASE: the WHENs in order until one holds (the searched form: is true;
// the simple form: equals the operand), then its THEN, or the ELSE when
// none holds. Mirrors the body's choice, which the body makes again on the
// values given.
int32_t ExprEvaluator::ChooseCaseArguments(const FunctionArgList& head, const uint8_t* offsets, ValueCell* values) {
  const uint8_t count = head.count;
  const ValueCell& operand = values[0];
  const bool searched = operand.type == ValueType::AbsentOperand || operand.type == ValueType::None;
  const bool binary = head.case_flag != 0;
  uint8_t chosen = count % 2 == 0 ? static_cast<uint8_t>(count - 1) : count;
  uint8_t when = 1;
  for (; when + 1 < count; when += 2) {
    if (int32_t rc = EvaluateArgument(offsets, when, values[when]); rc != kOk) return rc;
    const ValueCell& test = values[when];
    if (IsStandIn(test)) {
      chosen = count;
      break;
    }
    const TextOrder order = binary ? TextOrder::kBytes : TextOrder::kCollation;
    const bool match = searched ? GetValueBoolean(test) == kTruthTrue
                                : !IsMissing(operand) && !IsMissing(test) &&
                                      CheckValueEqual(operand, test, order) == kEqualityTrue;
    if (match) {
      chosen = static_cast<uint8_t>(when + 1);
      break;
    }
  }
  for (uint8_t k = 1; k < count; ++k) {
    const bool tested = k % 2 == 1 && k + 1 < count && k <= when;
    if (tested) continue;
    const int32_t rc = k == chosen ? EvaluateArgument(offsets, k, values[k]) : ShapeArgument(offsets, k, values[k]);
    if (rc != kOk) return rc;
  }
  return kOk;
}

int32_t ExprEvaluator::EvaluateChoice(uint8_t code, uint32_t arg_list, ValueCell& out) {
  const ArgumentCellsScope cells_scope(argument_cells);
  ValueCell local[kLocalArguments] = {};
  FunctionArgList head{};
  const uint8_t* offsets = nullptr;
  ValueCell* values = nullptr;
  int32_t rc = PrepareArguments(arg_list, local, kLocalArguments, head, offsets, values);
  if (rc == kOk) rc = ChooseArguments(code, head, offsets, values);
  if (rc == kOk) rc = EvaluateFunction(code, head, values, out, arg_list);
  ReleaseArguments(values, head.count, out);
  return rc;
}

}  // namespace trelun
