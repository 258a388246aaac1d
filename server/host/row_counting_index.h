#pragma once
// The index whose keys answer COUNT(*) of a whole table: a tree index of
// the table, in the index file kind its table reads through (cached or
// memory B-tree), built and in use, over plain columns, so that it holds
// one live key for every row. Of several, the one of the narrowest keys
// (the most keys to a leaf, the fewest leaves to read), the first of equal
// width. EXPLAIN names the same index the statement reads.
namespace trelun {

struct IndexInfo;
struct ObjectInfo;

// Null when no index of the table keeps a key for every row.
IndexInfo* RowCountingIndex(const ObjectInfo& table);

}  // namespace trelun
