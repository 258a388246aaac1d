#include "server/sql/exec/select_item_column.h"

#include "core/session/query_records.h"
#include "core/session/statement_records.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/records/column_reference.h"

namespace trelun {

const uint8_t* PlainColumnOfItem(const ExprEvaluator& evaluator, uint32_t select_item) {
  const uint8_t* select_place = evaluator.At(select_item, sizeof(SelectItem));
  if (select_item == 0 || select_place == nullptr) return nullptr;
  return PlainColumnOfExpression(evaluator, LoadRecord<SelectItem>(select_place).expression);
}

const uint8_t* PlainColumnOfExpression(const ExprEvaluator& evaluator, uint32_t expression) {
  const uint8_t* node_place = expression != 0 ? evaluator.At(expression, sizeof(ExprNodeRecord)) : nullptr;
  if (node_place == nullptr) return nullptr;
  const auto node = LoadRecord<ExprNodeRecord>(node_place);
  if (node.op != 0 || node.left_kind != kOperandIsValue || (node.right_kind != kNoRightOperand && node.right != 0)) {
    return nullptr;
  }
  const uint8_t* operand = evaluator.OperandAt(node.left);
  return operand != nullptr && IsColumnReference(operand) ? operand : nullptr;
}

}  // namespace trelun
