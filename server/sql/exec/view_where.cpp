#include "server/sql/exec/view_where.h"

#include "core/session/statement_records.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/exec/select_item_column.h"
#include "server/sql/records/column_reference.h"

namespace trelun {

bool ViewTakesOuterWhere(const QueryBlock& view) {
  return view.group_by == 0 && view.distinct == 0 && view.limit_form == kLimitFormNone && view.aggregate == 0 &&
         view.set_link == 0;
}

bool ViewColumnSource(ExprEvaluator& evaluator, const QueryBlock& view, uint32_t column, uint8_t& table_number,
                      uint8_t& base_column) {
  if (column == 0 || column > view.select_count) return false;
  uint32_t item = view.first_select_item;
  for (uint32_t place = 1; place < column && item != 0; ++place) {
    const uint8_t* at = evaluator.At(item, sizeof(SelectItem));
    if (at == nullptr) return false;
    item = LoadRecord<SelectItem>(at).next;
  }
  const uint8_t* reference = PlainColumnOfItem(evaluator, item);
  if (reference == nullptr) return false;
  const auto c = LoadRecord<ColumnReference>(reference);
  // Pseudo-columns and a column of an enclosing query are not the view's.
  if (c.table_number == 0 || c.column == kWholeRowColumn || c.column >= kRowTimestampColumn) return false;
  table_number = c.table_number;
  base_column = c.column;
  return true;
}

}  // namespace trelun
