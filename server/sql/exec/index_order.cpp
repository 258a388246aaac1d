#include "server/sql/exec/index_order.h"

#include <cstddef>

#include "core/session/access_records.h"
#include "core/session/statement_records.h"
#include "core/values/cell/text_order_of.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/exec/select_item_column.h"
#include "server/sql/records/column_reference.h"

namespace trelun {

namespace {

constexpr uint8_t kMostOrderItems = 8;
constexpr int32_t kMostKeyColumns = 8;
constexpr uint8_t kRangeEqual = 20;

}  // namespace

namespace {

// Whether the ORDER BY's items name the key columns from `first` on, in
// one direction; the direction.
bool ItemsFollowKey(const ExprEvaluator& evaluator, const OrderList& list, const uint8_t* items, uint8_t table_number,
                    const uint8_t* key_columns, int32_t first, uint8_t& direction) {
  for (uint8_t i = 0; i < list.count; ++i) {
    const auto item = LoadRecord<OrderItem>(items + sizeof(OrderItem) * i);
    if (first + i >= kMostKeyColumns || key_columns[first + i] == 0) return false;  // more items than key columns
    const uint8_t* reference = PlainColumnOfItem(evaluator, item.select_item);
    if (reference == nullptr) return false;
    const auto column = LoadRecord<ColumnReference>(reference);
    if (column.table_number != table_number || column.column != key_columns[first + i]) return false;
    if (TextOrderOfCollationByte(column.collation) != TextOrder::kCollation) return false;
    if (i == 0) direction = item.direction;
    if (item.direction != direction) return false;
  }
  return true;
}

}  // namespace

IndexOrder IndexOrderFor(const ExprEvaluator& evaluator, const QueryBlock& query, uint8_t table_number,
                         const uint8_t* key_columns, bool row_locks, int32_t pinned) {
  IndexOrder none;
  if (row_locks || query.group_by != 0 || query.order_by == 0 || key_columns == nullptr) return none;
  const uint8_t* list_place = evaluator.At(query.order_by, sizeof(OrderList));
  if (list_place == nullptr) return none;
  const auto list = LoadRecord<OrderList>(list_place);
  if (list.count == 0 || list.count > kMostOrderItems) return none;
  const uint8_t* items = evaluator.At(list.entries, sizeof(OrderItem) * list.count);
  if (items == nullptr) return none;
  for (int32_t first = 0; first <= pinned && first < kMostKeyColumns; ++first) {
    uint8_t direction = 0;
    if (ItemsFollowKey(evaluator, list, items, table_number, key_columns, first, direction)) {
      return IndexOrder{true, direction == kOrderDescending, first};
    }
  }
  return none;
}

int32_t PinnedKeyParts(const ExprEvaluator& evaluator, uint32_t record_handle, int32_t part_count) {
  int32_t pinned = 0;
  while (pinned < part_count && pinned < kMostKeyColumns) {
    const uint8_t* range = evaluator.At(record_handle + KeyRangeOffset(static_cast<uint32_t>(pinned)), sizeof(KeyRange));
    if (range == nullptr || range[offsetof(KeyRange, code)] != kRangeEqual) break;
    ++pinned;
  }
  return pinned;
}

}  // namespace trelun
