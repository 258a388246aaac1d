#include "server/sql/front/call_steps.h"

#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell.h"
#include "core/session/expression_class.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/front/function_calls.h"
#include "server/sql/front/nesting_depth.h"
#include "core/parse/function_words.h"

namespace trelun {

int32_t FailAt(ExprParseState& state, int32_t code, int32_t at) {
  state.error_position = at;
  return code;
}

int32_t OpenCall(ExprParseState& state, uint8_t code, int32_t word, uint8_t count, uint8_t sub_code) {
  OperatorStep function = FunctionStep(state, code, word);
  function.count = count;
  if (sub_code != 0) function.sub_code = sub_code;
  if (int32_t rc = PushOperator(state, function); rc != kOk) return rc;
  return PushOperator(state, MakeOperatorStep(kLeftParenthesisCode));
}

int32_t CloseCall(ExprParseState& state, TokenRange& range, int32_t last, uint8_t& resultKind) {
  if (int32_t rc = Unwind(state); rc != kOk) return rc;
  resultKind = kCallResultValue;
  range.end = last;
  return kOk;
}

int32_t PushInt(ExprParseState& state, int32_t value) {
  uint32_t constant = 0;
  if (int32_t rc = StoreConstant(state, IntCell(value), constant); rc != kOk) return rc;
  return QueueStep(state, kStepOperand, constant);
}

int32_t PushText(ExprParseState& state, std::string_view text) {
  ValueCell cell{};
  cell.type = ValueType::Varchar;
  cell.StoreText(text.data());
  cell.length = static_cast<uint32_t>(text.size());
  uint32_t constant = 0;
  if (int32_t rc = StoreConstant(state, cell, constant); rc != kOk) return rc;
  return QueueStep(state, kStepOperand, constant);
}

int32_t QueueArgument(ExprParseState& state, uint32_t root, uint8_t collation) {
  const uint8_t* place = RecordAddress(*state.arena, root);
  if (place != nullptr) {
    const ExprNodeRecord node = LoadRecord<ExprNodeRecord>(place);
    if (node.op == 0 && node.left_kind == kOperandIsValue && node.right_kind == kNoRightOperand &&
        GetExpressionClass(*state.arena, root) == kClassColumn) {
      return QueueStep(state, kStepOperand, node.left, collation);
    }
  }
  return QueueStep(state, kStepNode, root, collation);
}

int32_t PushEmptyConstant(ExprParseState& state, ValueType type, uint32_t record_size, uint32_t length) {
  uint8_t* place = nullptr;
  uint32_t offset = 0;
  if (NewRecord(state, record_size, place, offset) != kOk) return kOutOfMemory;
  OperandRecord head{};
  head.type = static_cast<uint8_t>(type);
  head.length = length;
  StoreRecord(place, head);
  return QueueStep(state, kStepOperand, offset);
}

int32_t PushOmittedArgument(ExprParseState& state) {
  // 24-byte head and the 4-byte payload its length declares.
  return PushEmptyConstant(state, ValueType::AbsentOperand, 28, 4);
}

int32_t Unwind(ExprParseState& state) {
  while (state.operators.Count() > 0 && TopOperator(state)->entry.code != kLeftParenthesisCode) {
    if (PopOperatorToQueue(state) != kOk) return kOutOfMemory;
  }
  state.operators.Pop();
  return kOk;
}

OperatorStep FunctionStep(ExprParseState& state, uint8_t code, int32_t word) {
  OperatorStep step = MakeOperatorStep(code);
  step.sub_code = FunctionWordOfToken(TokenId(state, word), TokenWord(state, word), TokenLength(state, word)).sub_code;
  return step;
}

OperatorStep* PushedTop(ExprParseState& state) { return static_cast<OperatorStep*>(state.operators.GetTop()); }


int32_t ParseNestedArgument(ExprParseState& state, int32_t first, int32_t end, uint8_t& binary) {
  const std::unique_ptr<ExprParseState> held = NewNestedState<ExprParseState>();
  if (held == nullptr) return kOutOfMemory;
  ExprParseState& nested = *held;
  PrepareNestedState(state, nested);
  TokenRange range{};
  range.first = first;
  range.end = end;
  int32_t result = ParseSqlExpression(nested, range, 0);
  if (result != kOk) {
    state.error_position = nested.error_position;
  } else if (nested.root == 0) {
    result = FailAt(state, kExpectedExpression, first);
  } else {
    binary = nested.binary_flag;
    result = QueueArgument(state, nested.root, nested.root_collation);
  }
  ExprParseState::Free(&nested);
  return result;
}

void AppendTokenRun(ExprParseState& state, int32_t first, int32_t last) {
  for (int32_t i = first; i <= last; ++i) {
    if (i != first) AppendText(state, " ", 1);
    AppendToken(state, i);
  }
}

}  // namespace trelun
