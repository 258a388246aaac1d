#include "server/sql/exec/whole_table_count.h"

#include <cstddef>

#include "core/parse/function_codes.h"
#include "core/session/statement_records.h"
#include "server/sql/exec/column_reference.h"
#include "server/sql/exec/expr_evaluator.h"

namespace trelun {
namespace {

constexpr int32_t kMostSelectItems = 4096;

// COUNT(*) at the root of the expression: one argument, the table's whole
// row, without DISTINCT.
bool IsCountOfRows(const ExprEvaluator& e, uint32_t expression) {
  const uint8_t* place = e.At(expression, sizeof(ExprNodeRecord));
  if (place == nullptr) return false;
  const auto node = LoadRecord<ExprNodeRecord>(place);
  if (node.left_kind != kOperandIsCall || node.op != function_code::kFirstAggregate ||
      node.right_kind != kNoRightOperand) {
    return false;
  }
  const uint8_t* head = e.At(node.left, sizeof(FunctionArgList) + kFunctionArgSlotSize);
  if (head == nullptr) return false;
  const auto arguments = LoadRecord<FunctionArgList>(head);
  if (arguments.count != 1 || arguments.call_flag != 0) return false;
  const uint8_t* entry = e.At(LoadRecord<uint32_t>(head + sizeof(FunctionArgList)), sizeof(FunctionArgEntry));
  if (entry == nullptr) return false;
  const auto argument = LoadRecord<FunctionArgEntry>(entry);
  const uint8_t* operand = argument.kind == kArgIsOperand ? e.OperandAt(argument.offset) : nullptr;
  if (operand == nullptr || !IsColumnReference(operand)) return false;
  const auto column = LoadRecord<ColumnReference>(operand);
  return column.column == kWholeRowColumn && column.path_form == 0;
}

bool ClausesNarrowNothing(const ExprEvaluator& e, const QueryBlock& query) {
  if (query.clauses == 0) return true;
  const uint8_t* place = e.At(query.clauses, sizeof(BlockClauses));
  if (place == nullptr) return false;
  const auto clauses = LoadRecord<BlockClauses>(place);
  return clauses.where == 0 && clauses.having == 0 && clauses.connect_by == 0 && clauses.match_table == 0;
}

}  // namespace

bool CountsWholeTable(const ExprEvaluator& evaluator, const QueryBlock& query) {
  if (query.from_count != 1 || query.group_by != 0 || query.distinct != 0 || query.set_link != 0 ||
      query.first_select_item == 0 || !ClausesNarrowNothing(evaluator, query)) {
    return false;
  }
  uint32_t item = query.first_select_item;
  for (int32_t guard = 0; item != 0; ++guard) {
    const uint8_t* place = evaluator.At(item, sizeof(SelectItem));
    if (place == nullptr || guard >= kMostSelectItems) return false;
    const auto select = LoadRecord<SelectItem>(place);
    if (!IsCountOfRows(evaluator, select.expression)) return false;
    item = select.next;
  }
  return true;
}

}  // namespace trelun
