#include "server/sql/exec/index_order.h"

#include "core/session/statement_records.h"
#include "server/sql/exec/column_reference.h"
#include "server/sql/exec/expr_evaluator.h"
#include "server/sql/exec/select_item_column.h"

namespace trelun {

namespace {

constexpr uint8_t kMostOrderItems = 8;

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
    const uint8_t* reference = PlainColumnOfItem(evaluator, item.select_item);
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
