#pragma once
// The sub-queries a query block reads in its expressions (select list,
// WHERE, HAVING, join conditions), for EXPLAIN to list their blocks under
// ids of their own. Derived tables are not among them: the block's plan
// names those.
#include <cstdint>
#include <vector>

namespace trelun {

struct ExprEvaluator;
struct QueryBlock;

// The first block of each sub-query `block` reads, each once, in the order
// its clauses are written (select list, join conditions, WHERE, HAVING);
// not the sub-queries inside those blocks. kOk; kInvalidExpression when a
// record leads nowhere or nests deeper than any parse makes.
[[nodiscard]] int32_t CollectSubqueryBlocks(const ExprEvaluator& evaluator, const QueryBlock& block,
                                            std::vector<uint32_t>* blocks);

// Whether a block of the chain starting at `first` reads a column of a
// query around it: it is run again for each of that query's rows.
[[nodiscard]] bool ChainReadsOuterColumns(const ExprEvaluator& evaluator, uint32_t first);

}  // namespace trelun
