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
  int32_t first_key = 0;  // the key column the ORDER BY's first item names
};

// `key_columns`: the index's key column numbers in key order, 0 after the
// last (at most 8). The block's records are read through `evaluator`.
// `pinned`: the first key columns the range binds by an equality (=): the
// range's keys are in the order of the columns after them, so the ORDER BY
// may start at any of those (WHERE a = 3 ORDER BY b over KEY (a, b)).
IndexOrder IndexOrderFor(const ExprEvaluator& evaluator, const QueryBlock& query, uint8_t table_number,
                         const uint8_t* key_columns, bool row_locks, int32_t pinned = 0);

// The first key parts of the access record at `record_handle` (of
// `part_count`) that bind their column by an equality (=), in a row.
int32_t PinnedKeyParts(const ExprEvaluator& evaluator, uint32_t record_handle, int32_t part_count);

}  // namespace trelun
