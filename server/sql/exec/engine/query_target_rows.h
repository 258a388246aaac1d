#pragma once
// The rows an UPDATE or DELETE changes, as its row query finds them: the
// statement's bound query block (its WHERE, ORDER BY and LIMIT) runs once
// through the query driver, each result row keeping the data ids of the
// block's tables in join order; each target table then reads the column of
// its own table number, in the query's order. The LIMIT the driver did not
// apply (the rows were sorted first) is the collection's.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "server/sql/exec/engine/data_id_rows.h"
#include "server/sql/exec/result_row_source.h"
#include "server/sql/exec/query_driver.h"
#include "server/sql/exec/query_result_set.h"
#include "server/sql/statement_rows/target_rows.h"
#include "server/system/session_transaction.h"

namespace trelun {

class CTimestampManage;
struct CExecuteContext;

// Runs the queries of write statements.
class IRowQueryRunner {
 public:
  virtual ~IRowQueryRunner() = default;
  // An UPDATE or DELETE's row query at `query_block`: *rows gives each
  // row's data ids (one per table of the block, join order) and *pending
  // is the LIMIT still to apply. The rows stay the runner's.
  [[nodiscard]] virtual int32_t RunTargetQuery(CExecuteContext& context, uint32_t query_block, IRowIds** rows,
                                               DriverLimit* pending) = 0;
  // INSERT ... SELECT's source query, a single block or a chain of them
  // (UNION): its result rows within its LIMIT, one cell per select item
  // of the first block. The rows stay the runner's.
  [[nodiscard]] virtual int32_t RunSourceQuery(CExecuteContext& context, uint32_t query_block,
                                               mysql::ResultRowSource** rows) = 0;
};

// The joined rows behind the target rows of an UPDATE over several
// tables, which its SET values read.
class IJoinedRowCells {
 public:
  virtual ~IJoinedRowCells() = default;
  // The select cells of the first joined row that found the target row
  // `data_id` in the last reading, null when none did.
  virtual const ValueCell* JoinedCells(uint64_t data_id) = 0;
};

class QueryTargetRows final : public ITargetRowSet, public IJoinedRowCells {
 public:
  // `stamps` gives the newer view of a query run again (null: it is not).
  QueryTargetRows(IRowQueryRunner& runner, CTimestampManage* stamps) : runner_(runner), stamps_(stamps) {}

  // Runs the block once (later calls keep its rows) and points the reading
  // at the first row, for the table numbered `table_number`. kOk;
  // kBadArgument when the block's plan does not name the table; the
  // query's codes.
  [[nodiscard]] int32_t Start(CExecuteContext& context, uint32_t query_block, uint8_t table_number);

  [[nodiscard]] int32_t Next(uint64_t* data_id, bool* more) override;
  const ValueCell* JoinedCells(uint64_t data_id) override;
  // The session reads from a new snapshot until EndRounds gives it back
  // the one it had.
  [[nodiscard]] int32_t RunAgain(CExecuteContext& context) override;
  void EndRounds(CExecuteContext& context) override;

  // The LIMIT the collection applies, and whether the block joins tables.
  TargetLimit limit() const { return limit_; }
  bool joined() const { return table_count_ > 1; }

 private:
  // The table numbers of the block's plan steps, in join order.
  [[nodiscard]] int32_t ReadJoinOrder(CExecuteContext& context, uint32_t query_block);

  IRowQueryRunner& runner_;
  CTimestampManage* stamps_;
  IRowIds* rows_ = nullptr;
  uint32_t block_ = 0;
  uint8_t table_number_ = 0;
  std::optional<SessionSnapshot> first_snapshot_;  // the view before the query ran again
  uint8_t order_[QueryDriver::kMaxSteps] = {};
  uint8_t table_count_ = 0;
  uint8_t column_ = 0;  // the data id read of each row
  TargetLimit limit_;
  bool empty_ = false;  // LIMIT 0
  // Per row read since Start, its data id and its joined row's cells, in
  // data id order once looked up (a row met again keeps its first).
  std::vector<std::pair<uint64_t, const ValueCell*>> joined_;
  bool joined_sorted_ = false;
};

}  // namespace trelun
