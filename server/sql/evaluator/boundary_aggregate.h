#pragma once
// Whether a block's MIN or MAX is the first value an index scan meets: the
// select list asks MIN or MAX (or both) of one column, alone or inside
// expressions of constants, the block does not group, and the scan reads
// that column in order because every key column before it is pinned by an
// equality of a single range. Then the first row that passes the WHERE
// with a value in that column decides the answer (NULLs sort first, so
// MIN reads on past them), and the scan stops there instead of reading the
// whole range. With both MIN and MAX the range is read once from each end:
// the rows met hold the smallest and the largest value, so both
// aggregates over them are the aggregates over the range.
#include <cstdint>

#include "core/session/access_records.h"
#include "core/session/query_records.h"

namespace trelun {

struct ExprEvaluator;

inline constexpr int32_t kMostBoundaryRanges = 256;

struct BoundaryAggregate {
  bool found = false;
  uint8_t column = 0;    // the table's column the calls read
  bool largest = false;  // the first read starts at the range's high end (MAX only)
  bool both_ends = false;  // MIN and MAX: a second read from the high end
  uint32_t column_operand = 0;  // the column reference a call reads (for the stop)
};

// The block's MIN and MAX of one column, when the select list holds
// nothing else but constants and operators or functions over them;
// `table_number` and `query_level` name the block's one table.
BoundaryAggregate BoundaryAggregateOf(const ExprEvaluator& evaluator, uint32_t first_select_item, uint8_t table_number,
                                      uint8_t query_level);

// The position of `column` among an index's key columns (0-terminated, at
// most 8), or -1.
int32_t KeyColumnPosition(const uint8_t* key_columns, uint8_t column);

// Whether the first `parts` key parts of the access record at
// `record_handle` each bound their column by an equality (= or <=>).
bool LeadingPartsAreEqualities(const ExprEvaluator& evaluator, uint32_t record_handle, int32_t parts);

// Whether each access record of the chain from `record_handle` (and its
// key parts) reads the aggregate's column in order: one index, the columns
// before it bound by equalities, the direction the aggregate needs. A
// chain (an IN list on the key's first column) is read range by range,
// each range from its end; at most kMostBoundaryRanges records.
bool BoundaryServedBy(const ExprEvaluator& evaluator, uint32_t record_handle, const BoundaryAggregate& aggregate);

}  // namespace trelun
