#pragma once
// Which terms of an outer WHERE may be copied into a view's own WHERE, so
// that the view is materialised with fewer rows. Only a simple view takes
// them: without GROUP BY, DISTINCT, LIMIT, aggregates or a set operation,
// each of which makes the view's rows depend on rows a copied term would
// drop. A view column maps through the view's select list: the term may
// be copied only for a view column that is a plain column of the view's
// own tables, and is then rewritten to that column; a column computed by
// the view keeps its terms outside.
#include <cstdint>

#include "core/session/query_records.h"

namespace trelun {

struct ExprEvaluator;

bool ViewTakesOuterWhere(const QueryBlock& view);

// The view's own table number and column behind view column `column`
// (1-based, its select item's place): true when the item is a plain
// column of the view's level, with `table_number` and `base_column` set.
bool ViewColumnSource(ExprEvaluator& evaluator, const QueryBlock& view, uint32_t column, uint8_t& table_number,
                      uint8_t& base_column);

}  // namespace trelun
