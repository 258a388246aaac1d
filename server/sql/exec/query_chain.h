#pragma once
// A chain of query blocks joined by set operations (UNION, UNION ALL,
// INTERSECT, EXCEPT): each block runs in turn, in the order written, into
// a result container of its own, and its finished rows are merged into
// the chain's result before the next block runs. The ORDER BY and LIMIT
// kept on the first block are the whole chain's, unless they were written
// inside its parentheses; those of another block are its own.
#include <cstdint>

#include "core/session/query_records.h"
#include "server/sql/exec/query_result_set.h"
#include "server/sql/exec/result_set_chain.h"

namespace trelun {

struct ExprEvaluator;

// Runs one block into a fresh container: configures it for the block,
// runs the block's drivers, finishes it; `limit` receives the block's
// LIMIT still to apply to the finished rows.
class IQueryBlockRun {
 public:
  virtual ~IQueryBlockRun() = default;
  [[nodiscard]] virtual int32_t RunBlock(uint32_t block, const QueryBlock& query, CQueryDataID& rows,
                                         DriverLimit& limit) = 0;
};

// The chain from block `first` (its records read through `evaluator`'s
// arena) into `chain`; each block's container draws on `budget`. kOk;
// kInvalidExpression for a block or link that resolves to nothing, a link
// without a known operator, or a chain longer than the statement can
// hold; the run's and merge's codes
// (the first failure ends the chain; the rows merged before stay).
[[nodiscard]] int32_t ExecuteQueryChain(ExprEvaluator& evaluator, uint32_t first, IQueryBlockRun& run,
                                        CBlockSource* budget, ResultSetChain& chain);

}  // namespace trelun
