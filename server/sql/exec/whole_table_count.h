#pragma once
// Whether a block asks nothing but how many rows its one table holds:
// every select item counts every row — COUNT(*), COUNT of a constant that
// is no NULL, COUNT of a column the table keeps NOT NULL — and no WHERE,
// GROUP BY, HAVING, DISTINCT, CONNECT BY or set operation narrows or
// reshapes the rows. Its one row is then the table's row count, which an
// index can give without reading the rows.
#include <cstdint>

#include "core/session/query_records.h"

namespace trelun {

struct ExprEvaluator;
struct ObjectInfo;

// `table`: the block's one table (its columns tell which are NOT NULL);
// null takes only COUNT(*) and constants.
bool CountsWholeTable(const ExprEvaluator& evaluator, const QueryBlock& query, const ObjectInfo* table);

// The index hints of the block's first table reference (IndexHintList
// handle), 0 without.
uint32_t FirstTableHints(const ExprEvaluator& evaluator, const QueryBlock& query);

}  // namespace trelun
