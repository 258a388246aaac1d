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
// set) fails (kCteRecursionLimit) before it starts. The rows an entry
// holds are counted against the statement's memory budget, and every run
// and every block of rows added asks whether the statement was told to
// stop (KILL QUERY), so neither a run that doubles its rows each time nor
// a long one outlives its limit or its kill.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/session/query_records.h"
#include "server/sql/exec/engine/block_rows_run.h"
#include "server/sql/exec/statement_memory_budget.h"
#include "server/sql/exec/statement_stop.h"
#include "server/sql/evaluator/subquery_rows.h"

namespace trelun {

struct CExecuteContext;

class HostCommonTables {
 public:
  // `memory` and `stop` may be null (no bound, never told to stop).
  HostCommonTables(ISubqueryBlockRun& run, StatementMemoryBudget* memory, IStatementStop* stop)
      : run_(run), memory_(memory), ticker_(stop) {}
  ~HostCommonTables() { Clear(); }
  HostCommonTables(const HostCommonTables&) = delete;
  HostCommonTables& operator=(const HostCommonTables&) = delete;

  // The rows the WITH entry named `name` (each reference has a table
  // number of its own) stands for where a step reads it now: while its
  // recursive part runs, the last run's rows, else its whole result. kOk
  // with `rows` set; kCteFieldNull when no entry has the name; the runs'
  // codes.
  [[nodiscard]] int32_t Rows(ExprEvaluator& evaluator, CExecuteContext& context, const char* name,
                             SubqueryRows*& rows);
  // At statement end: every result is forgotten.
  void Clear();

 private:
  struct Entry {
    explicit Entry(CBlockSource* budget) : blocks(budget) {}
    CteItem item{};
    uint64_t charged = 0;  // what the budget was told the rows hold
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
  // Tells the budget what the entry's rows hold now: kOk, or
  // kStatementMemoryLimit once they hold more than it gives.
  [[nodiscard]] int32_t Charge(Entry& entry);

  ISubqueryBlockRun& run_;
  StatementMemoryBudget* memory_;
  StopTicker ticker_;
  std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace trelun
