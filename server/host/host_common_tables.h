#pragma once
// The WITH entries of one statement, each materialised once, on the first
// step that reads it, and read by every reference after (FROM c a JOIN c b
// reads one result).
//
// A recursive entry starts with its anchor's rows; then its recursive part
// runs again and again, each time reading the rows the run before added
// (the first time the anchor's), until a run adds nothing. Under UNION a
// row already in the result (or twice in one run) is not added and never
// reaches the next run; UNION ALL keeps every row. The columns are the
// anchor's. A run past the session's cte_max_recursion_depth (1000 unless
// set) fails (1817) before it starts.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/session/query_records.h"
#include "server/host/block_rows_run.h"
#include "server/sql/evaluator/subquery_rows.h"

namespace trelun {

struct CExecuteContext;

class HostCommonTables {
 public:
  explicit HostCommonTables(ISubqueryBlockRun& run) : run_(run) {}

  // The rows the WITH entry named `name` (each reference has a table
  // number of its own) stands for where a step reads it now: while its
  // recursive part runs, the last run's rows, else its whole result. kOk
  // with `rows` set; kCteFieldNull when no entry has the name; the runs'
  // codes.
  [[nodiscard]] int32_t Rows(ExprEvaluator& evaluator, CExecuteContext& context, const char* name,
                             SubqueryRows*& rows);
  // At statement end: every result is forgotten.
  void Clear() { entries_.clear(); }

 private:
  struct Entry {
    CteItem item{};
    bool made = false;
    bool iterating = false;
    BlockRowsRun blocks;
    SubqueryRows result;
    SubqueryRows last;   // what the run before added
    SubqueryRows fresh;  // what this run gives
  };

  [[nodiscard]] int32_t Find(ExprEvaluator& evaluator, const CExecuteContext& context, const char* name,
                             Entry*& entry);
  [[nodiscard]] int32_t Make(ExprEvaluator& evaluator, CExecuteContext& context, Entry& entry);
  // The fresh rows not yet in the result (nor before in `fresh`, under
  // UNION) go to the result and become `last`.
  [[nodiscard]] int32_t AddFresh(Entry& entry);

  ISubqueryBlockRun& run_;
  std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace trelun
