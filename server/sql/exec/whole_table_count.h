#pragma once
// Whether a block asks nothing but how many rows its one table holds:
// every select item is COUNT(*) itself, and no WHERE, GROUP BY, HAVING,
// DISTINCT, CONNECT BY or set operation narrows or reshapes the rows. Its
// one row is then the table's row count, which an index can give without
// reading the rows.
#include "core/session/query_records.h"

namespace trelun {

struct ExprEvaluator;

bool CountsWholeTable(const ExprEvaluator& evaluator, const QueryBlock& query);

}  // namespace trelun
