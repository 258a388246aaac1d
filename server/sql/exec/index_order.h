#pragma once
// Whether reading an index in its order gives a query block's ORDER BY,
// so that the block needs no sort: every ORDER BY item is a plain column
// of the table, the items name the index's key columns from the first on,
// all in one direction (descending reads the index backward). Index keys
// of text are in the collation's order, as a sort is, so an index scan and
// a full scan with a sort give the same rows in the same order; a text
// column compared byte for byte (a binary collation) is left to the sort.
// Row locks (FOR UPDATE) lock rows in data id order, so their blocks sort.
#include <cstdint>

#include "core/session/query_records.h"

namespace trelun {

struct ExprEvaluator;

struct IndexOrder {
  bool serves = false;
  bool backward = false;
};

// `key_columns`: the index's key column numbers in key order, 0 after the
// last (at most 8). The block's records are read through `evaluator`.
IndexOrder IndexOrderFor(ExprEvaluator& evaluator, const QueryBlock& query, uint8_t table_number,
                         const uint8_t* key_columns, bool row_locks);

}  // namespace trelun
