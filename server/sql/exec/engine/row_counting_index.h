#pragma once
// The index whose keys answer COUNT(*) of a whole table: a tree index of
// the table, in the index file kind its table reads through (cached or
// memory B-tree), built and in use, over plain columns, so that it holds
// one live key for every row. Of several, the one of the narrowest keys
// (the most keys to a leaf, the fewest leaves to read), the first of equal
// width, among those the table reference's index hints allow for finding
// rows. EXPLAIN names the same index the statement reads.
#include <cstdint>

namespace trelun {

struct ExprEvaluator;
struct IndexInfo;
struct ObjectInfo;

// `hints`: the reference's IndexHintList handle in `evaluator`'s document,
// 0 without. Null when no allowed index of the table keeps a key for every
// row.
IndexInfo* RowCountingIndex(const ObjectInfo& table, const ExprEvaluator& evaluator, uint32_t hints);

}  // namespace trelun
