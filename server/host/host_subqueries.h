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
// run to run. In a statement whose rows stay as they are while it runs,
// a correlated sub-query whose answer follows from the outer values alone
// keeps its answers by those values (subquery_memo.h).
#include <cstdint>
#include <memory>
#include <vector>

#include "server/host/block_rows_run.h"
#include "server/host/subquery_memo.h"
#include "server/sql/evaluator/subquery_rows.h"
#include "server/sql/exec/subquery_runner.h"

namespace trelun {

class HostSubqueries final : public ISubqueryRunner {
 public:
  explicit HostSubqueries(ISubqueryBlockRun& run) : run_(run) {}

  [[nodiscard]] int32_t RunSubquery(ExprEvaluator& outer, uint32_t block, SubqueryRows*& rows) override;
  // At statement end: every sub-query is forgotten.
  void Clear() { entries_.clear(); }
  // Whether the statement's rows stay as they are while it runs (a
  // SELECT), so that answers may be kept by outer values.
  void SetRowsStay(bool stay) { rows_stay_ = stay; }

 private:
  struct Entry {
    uint32_t block = 0;
    uint8_t level = 0;  // the block's query level
    bool ran = false;
    // The column references of outer levels, and their preload offsets
    // before a run.
    std::vector<uint32_t> outer_references;
    std::vector<uint32_t> saved_offsets;
    BlockRowsRun blocks;
    SubqueryRows rows;
    // Its answers by outer values; null where they may not be kept.
    std::unique_ptr<SubqueryMemo> memo;
  };

  [[nodiscard]] int32_t Find(ExprEvaluator& outer, uint32_t block, Entry*& entry);
  [[nodiscard]] int32_t Run(ExprEvaluator& outer, Entry& entry);
  // `pending` becomes the marker of an outer value not available yet.
  [[nodiscard]] int32_t PreloadOuter(ExprEvaluator& outer, Entry& entry, ValueType& pending);
  void WithdrawOuter(ExprEvaluator& outer, Entry& entry);
  // A memo for a new entry whose answers follow from its outer values.
  [[nodiscard]] int32_t OfferMemo(ExprEvaluator& outer, Entry& entry);
  // The memo's key of the outer row's values.
  [[nodiscard]] int32_t KeyOuterValues(ExprEvaluator& outer, Entry& entry);
  // The outer references of one block of the chain.
  [[nodiscard]] static int32_t NoteOuterReferences(ExprEvaluator& outer, const QueryBlock& block, Entry& entry);

  ISubqueryBlockRun& run_;
  bool rows_stay_ = false;
  std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace trelun
