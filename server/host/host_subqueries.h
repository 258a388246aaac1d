#pragma once
// The sub-queries of one statement, run for the evaluator that meets them.
//
// A sub-query none of whose blocks (select list, clauses, nested blocks)
// refers to a level outside it runs once for the statement: its rows are
// kept and every later row reads them. A correlated one runs again for each
// outer row: the values of the outer columns it names are read from the
// outer row and preloaded for its references, then withdrawn (with the
// check space they took) once its rows are copied out. Each sub-query keeps
// its checker, result container and rows for the statement, reused from
// run to run.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "server/protocol/mysql/record_set_bson.h"
#include "server/sql/exec/condition_checker.h"
#include "server/sql/exec/planned_block.h"
#include "server/sql/exec/query_chain.h"
#include "server/sql/exec/query_result_set.h"
#include "server/sql/exec/subquery_rows.h"
#include "server/sql/exec/subquery_runner.h"

namespace trelun {

// Runs one block of a sub-query into a result container with the checker
// given (the statement's executor).
class ISubqueryBlockRun {
 public:
  virtual ~ISubqueryBlockRun() = default;
  // `limit` receives the LIMIT still to apply to the finished rows.
  [[nodiscard]] virtual int32_t RunSubqueryBlock(const QueryBlock& query, CQueryDataID& rows,
                                                 ConditionChecker& checker, DriverLimit& limit) = 0;
};

class HostSubqueries final : public ISubqueryRunner {
 public:
  explicit HostSubqueries(ISubqueryBlockRun& run) : run_(run) {}

  [[nodiscard]] int32_t RunSubquery(ExprEvaluator& outer, uint32_t block, SubqueryRows*& rows) override;
  // At statement end: every sub-query is forgotten.
  void Clear() { entries_.clear(); }

 private:
  // One block of a sub-query's chain (UNION, INTERSECT, EXCEPT) with the
  // sub-query's checker; its rows go whole into the chain's result.
  struct ChainRun final : IQueryBlockRun {
    ChainRun(ISubqueryBlockRun& run, ConditionChecker& checker) : run(run), checker(checker) {}
    [[nodiscard]] int32_t RunBlock(uint32_t block, const QueryBlock& query, CQueryDataID& rows) override;
    ISubqueryBlockRun& run;
    ConditionChecker& checker;
    std::vector<bool> hidden;  // the first block's select list's
  };

  struct Entry {
    uint32_t block = 0;
    bool chained = false;
    uint8_t level = 0;  // the block's query level
    bool ran = false;
    // The column references of outer levels, and their preload offsets
    // before a run.
    std::vector<uint32_t> outer_references;
    std::vector<uint32_t> saved_offsets;
    ConditionChecker checker;
    CQueryDataID container;
    std::optional<ResultSetChain> chain;
    SubqueryRows rows;
  };

  [[nodiscard]] int32_t Find(ExprEvaluator& outer, uint32_t block, Entry*& entry);
  [[nodiscard]] int32_t Run(ExprEvaluator& outer, Entry& entry);
  // `pending` becomes the marker of an outer value not available yet.
  [[nodiscard]] int32_t PreloadOuter(ExprEvaluator& outer, Entry& entry, ValueType& pending);
  void WithdrawOuter(ExprEvaluator& outer, Entry& entry);
  // The outer references of one block of the chain.
  [[nodiscard]] static int32_t NoteOuterReferences(ExprEvaluator& outer, const QueryBlock& block, Entry& entry);
  [[nodiscard]] int32_t RunChain(ExprEvaluator& outer, Entry& entry);
  [[nodiscard]] static int32_t CopyRows(mysql::ResultRowSource& source, SubqueryRows& rows);

  ISubqueryBlockRun& run_;
  std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace trelun
