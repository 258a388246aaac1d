#include "server/sql/exec/index_order.h"

#include "core/session/statement_records.h"
#include "server/sql/exec/column_reference.h"
#include "server/sql/exec/expr_evaluator.h"

namespace trelun {

namespace {

constexpr uint8_t kMostOrderItems = 8;

// The column reference an ORDER BY item is, or null for any expression
// that is more than a column.
const uint8_t* PlainColumn(ExprEvaluator& evaluator, const OrderItem& item) {
  const uint8_t* select_place = evaluator.At(item.select_item, sizeof(SelectItem));
  if (item.select_item == 0 || select_place == nullptr) return nullptr;
  const auto select = LoadRecord<SelectItem>(select_place);
  const uint8_t* node_place = evaluator.At(select.expression, sizeof(ExprNodeRecord));
  if (node_place == nullptr) return nullptr;
  const auto node = LoadRecord<ExprNodeRecord>(node_place);
  if (node.op != 0 || node.left_kind != kOperandIsValue || (node.right_kind != kNoRightOperand && node.right != 0)) {
    return nullptr;
  }
  const uint8_t* operand = evaluator.OperandAt(node.left);
  return operand != nullptr && IsColumnReference(operand) ? operand : nullptr;
}

}  // namespace

IndexOrder IndexOrderFor(ExprEvaluator& evaluator, const QueryBlock& query, uint8_t table_number,
                         const uint8_t* key_columns, bool row_locks) {
  IndexOrder none;
  if (row_locks || query.group_by != 0 || query.order_by == 0 || key_columns == nullptr) return none;
  const uint8_t* list_place = evaluator.At(query.order_by, sizeof(OrderList));
  if (list_place == nullptr) return none;
  const auto list = LoadRecord<OrderList>(list_place);
  if (list.count == 0 || list.count > kMostOrderItems) return none;
  const uint8_t* items = evaluator.At(list.entries, sizeof(OrderItem) * list.count);
  if (items == nullptr) return none;
  uint8_t direction = 0;
  for (uint8_t i = 0; i < list.count; ++i) {
    const auto item = LoadRecord<OrderItem>(items + sizeof(OrderItem) * i);
    if (key_columns[i] == 0) return none;  // more items than key columns
    const uint8_t* reference = PlainColumn(evaluator, item);
    if (reference == nullptr) return none;
    const auto column = LoadRecord<ColumnReference>(reference);
    if (column.table_number != table_number || column.column != key_columns[i]) return none;
    if (column.collation == kCollationBinary) return none;
    if (i == 0) direction = item.direction;
    if (item.direction != direction) return none;
  }
  return IndexOrder{true, direction == kOrderDescending};
}

}  // namespace trelun
