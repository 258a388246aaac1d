#pragma once
// The rows of a query block, or of a chain of blocks (UNION, INTERSECT,
// EXCEPT), run with a checker of their own and copied out into a
// SubqueryRows: what a sub-query or a WITH entry reads. The checker, the
// result container and the chain's result are kept from run to run.
#include <cstdint>
#include <optional>

#include "server/sql/evaluator/subquery_rows.h"
#include "server/sql/exec/result_row_source.h"
#include "server/sql/exec/condition_checker.h"
#include "server/sql/exec/planned_block.h"
#include "server/sql/exec/query_chain.h"
#include "server/sql/exec/query_result_set.h"
#include "server/sql/exec/result_set_chain.h"

namespace trelun {

// Runs one block into a result container with the checker given (the
// statement's executor).
class ISubqueryBlockRun {
 public:
  virtual ~ISubqueryBlockRun() = default;
  // `limit` receives the LIMIT still to apply to the finished rows.
  [[nodiscard]] virtual int32_t RunSubqueryBlock(const QueryBlock& query, CQueryDataID& rows,
                                                 ConditionChecker& checker, DriverLimit& limit) = 0;
  // The storage's steps (IStepStorage::StepMark): a run's steps are given
  // back once its rows are copied.
  virtual uint32_t StepMark() const { return 0; }
  virtual void ReleaseStepsAfter(uint32_t /*mark*/) {}
};

// Which cells of a row are copied.
enum class CopiedCells : uint8_t {
  kVisible,  // a sub-query's value: the visible select items
  kAll,      // a table's row: column n is the n-th select item
};

class BlockRowsRun {
 public:
  // The block's rows are kept on `budget` (null: the heap).
  explicit BlockRowsRun(CBlockSource* budget = nullptr) : container_(budget), budget_(budget) {}

  // Runs the block at `block` (its chain when it has one) and copies its
  // rows into `rows`. `evaluator` reads the statement's records.
  [[nodiscard]] int32_t Run(ISubqueryBlockRun& run, ExprEvaluator& evaluator, uint32_t block, CopiedCells cells,
                            SubqueryRows& rows);

  ConditionChecker checker;

 private:
  // One block of a chain, run with the sub-query's checker.
  struct ChainRun final : IQueryBlockRun {
    ChainRun(ISubqueryBlockRun& run, ConditionChecker& checker) : run(run), checker(checker) {}
    [[nodiscard]] int32_t RunBlock(uint32_t block, const QueryBlock& query, CQueryDataID& rows,
                                   DriverLimit& limit) override;
    ISubqueryBlockRun& run;
    ConditionChecker& checker;
  };

  [[nodiscard]] static int32_t CopyRows(mysql::ResultRowSource& source, CopiedCells cells, SubqueryRows& rows);

  CQueryDataID container_;
  CBlockSource* budget_;
  std::optional<ResultSetChain> chain_;
};

}  // namespace trelun
