#pragma once
// The driver's form of a planned query block: the plan steps the join
// planner left (one per table, in join order) turned into driver steps,
// each with the row iterator its table's storage gives for the step's
// access, the block's WHERE, and the LIMIT the driver may apply.
#include <cstdint>

#include "core/session/plan_records.h"
#include "server/sql/exec/query_driver.h"

namespace trelun {

// What the driver asks of the tables' storage for each plan step: the row
// iterator of the step's access (a full scan, the key ranges of its index
// records, the key of the join that reaches it) and the source that reads
// its rows by data id (null when the iterator gives whole rows). They stay
// the storage's and live as long as the block runs. `evaluator` is the
// driver's: key bounds over outer tables are computed through it.
// How an index reads a step's rows, as far as their order goes.
enum class KeyOrderRead : uint8_t {
  kNone = 0,             // not through the index (or not in its order)
  kExact = 1,            // in the columns' order, NULLs first
  // Integer columns that take NULL: a NULL key holds the bytes of the
  // column's smallest value (0 unsigned), so NULLs and those values lie
  // among each other; every other value is in order.
  kNullsAmongSmallest = 2,
  kNullsUnplaced = 3,    // other kinds that take NULL: in order but for NULL
};

class IStepStorage {
 public:
  virtual ~IStepStorage() = default;
  [[nodiscard]] virtual int32_t StepRows(const PlanTableRecord& step, ExprEvaluator& evaluator, RowIterator*& rows,
                                         IRecordSource*& records) = 0;
  // Who locks the rows of the step whose rows `records` reads, for a
  // locking read; a lock that waits (RowLockMode::kWait) waits
  // `wait_seconds`, or the session's lock time-out when negative. Null:
  // the step's rows cannot be locked.
  virtual IRowLocker* RowLocker(const IRecordSource* /*records*/, int32_t /*wait_seconds*/) { return nullptr; }
  // How many steps the storage holds. A block run again for every outer
  // row (a correlated sub-query) gives back the steps made after the mark
  // once its rows are copied out, so the runs do not pile up.
  virtual uint32_t StepMark() const { return 0; }
  // How the step's rows come through the index its access names, when
  // they do: in key order, its first `columns` key columns holding their
  // columns' whole values (so the keys are in those columns' order).
  virtual KeyOrderRead ReadsInKeyOrder(const PlanTableRecord& /*step*/, ExprEvaluator& /*evaluator*/,
                                       int32_t /*columns*/) const {
    return KeyOrderRead::kNone;
  }
  virtual void ReleaseStepsAfter(uint32_t /*mark*/) {}
  // COUNT(*) of every row of the step's table as the statement's snapshot
  // sees them, from the keys of one of its indexes that the table
  // reference's `hints` (IndexHintList handle, 0 none) allow: `counted`
  // false when no index can tell (the rows are read instead).
  [[nodiscard]] virtual int32_t CountTableRows(const PlanTableRecord& /*step*/, ExprEvaluator& /*evaluator*/,
                                               uint32_t /*hints*/, bool& counted, uint64_t& /*count*/) {
    counted = false;
    return 0;
  }
};

struct PlannedBlock {
  DriverStep steps[QueryDriver::kMaxSteps];
  DriverBlock block;
};

// Reads the plan of `query` through `evaluator`'s arena: kOk;
// kExecutionPlanDoesNotExist for a block without plan; kUnderDevelopment
// for a join step over two materialised inputs; kBadArgument past the
// driver's tables; kInvalidExpression for a record that resolves to
// nothing; the storage's codes.
[[nodiscard]] int32_t ReadPlannedBlock(ExprEvaluator& evaluator, const QueryBlock& query, IStepStorage& storage,
                                       PlannedBlock& out);

// The LIMIT the driver applies: a constant LIMIT or a page, when the block
// neither groups, aggregates, sorts nor removes duplicates (their container
// decides which rows the limit counts); else none. An ORDER BY that the
// first table's index order serves (`order_served`) needs no sort.
DriverLimit DriverLimitOf(const QueryBlock& query, bool order_served = false);
// The block's LIMIT as written, whatever the container does before it.
DriverLimit WrittenLimitOf(const QueryBlock& query);

}  // namespace trelun
