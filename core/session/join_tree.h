#pragma once
// The join tree of a FROM list in the statement document, as both the
// server's parser and the client's build it: leaves for table references,
// join nodes of two subtrees, and the completion that joins every table
// the tree does not hold yet as an inner join.
#include <cstdint>

#include "core/document/base_bson.h"

namespace trelun {

// A leaf of table `number` of reference kind `kind`. 0 or 3.
[[nodiscard]] int32_t MakeJoinLeaf(CBaseBson& document, uint8_t kind, uint8_t number, uint32_t& offset);

// A join of the trees `left` and `right` (a RIGHT join is written as a
// LEFT join with its sides swapped). 0, 3, or 505 when the two trees
// share a table.
[[nodiscard]] int32_t MakeJoinNode(CBaseBson& document, uint8_t kind, uint32_t condition, uint32_t left,
                                   uint32_t right, uint32_t& offset);

// Joins every table of the TableRef chain from `firstRef` that the tree
// at `root` does not hold to it as an inner join, in list order (`root`
// 0: the first such table's leaf starts the tree). 0, 3 or 1118 for a
// table number past the tree's mask.
[[nodiscard]] int32_t CompleteJoinTree(CBaseBson& document, uint32_t firstRef, uint32_t& root);

// The condition `left.column = right.column` of a USING or NATURAL join
// (a CondNode over one predicate); `condition` receives its handle. 0 or 3.
[[nodiscard]] int32_t MakeColumnEquality(CBaseBson& document, uint8_t left, uint8_t right, const char* column,
                                         uint32_t& condition);

}  // namespace trelun

namespace trelun {

// The WHERE condition `where` (0 none) with a FROM list's join conditions
// ANDed in, into the block's BlockClauses at `clauses`: the inner joins'
// behind it, the outer joins' in front, and the mark of how they met
// (kOuterMerge*). 0 or 3.
[[nodiscard]] int32_t MergeJoinConditions(CBaseBson& document, uint32_t where, uint32_t innerConds,
                                          uint32_t outerConds, bool hasJoinTree, uint32_t clauses);

}  // namespace trelun
