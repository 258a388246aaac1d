#pragma once
// What the expressions of a query block (select list, WHERE, HAVING, join
// conditions) hold: the sub-queries they read, for EXPLAIN to list their
// blocks under ids of their own, and whether a sub-query's answer follows
// from the outer values it reads, for its answers to be kept. Derived
// tables are not among a block's sub-queries: the block's plan names those.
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

// Whether the chain starting at `first`, the sub-queries and derived
// tables inside it included, gives the same rows whenever the outer
// values it reads are the same: no call that answers anew each time
// (RAND, UUID, SLEEP, locks, sequences...) and no variable a statement may
// assign while it runs. False also for records that lead nowhere.
[[nodiscard]] bool ChainAnswersFollowOuterValues(const ExprEvaluator& evaluator, uint32_t first);

}  // namespace trelun
