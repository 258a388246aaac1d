#pragma once
// The query driver: runs one query block's tables in join order, pulling
// the rows of each table from its row source, checking the ON condition
// of the join that reaches the table and the block's WHERE, and handing
// every surviving combination of rows to the block's result container.
//
// A step is read by nested loop (its source opened again for every
// combination of outer rows; a source keyed by the outer rows makes that a
// key lookup), or by hash join: the step's table is read once, before the
// block runs, into a hash table on its join key, and every combination of
// outer rows probes it. A LEFT JOIN step that no row of its table matched
// yields the outer rows once with a NULL row for the table.
//
// A condition that names a table the join has not reached yet counts as
// true at earlier steps; it is decided at the step that reaches it, so
// every step checks what it can and drops rows as early as it can.
//
// LIMIT is the driver's when the block neither groups, sorts nor removes
// duplicates (the caller decides): the first `offset` combinations are
// passed over, and the run stops after the `offset + count`-th, reading no
// row more.
#include <cstdint>
#include <vector>

#include "core/memory/block_source.h"
#include "server/sql/evaluator/record_source.h"
#include "server/sql/exec/condition_checker.h"
#include "server/sql/exec/data_id_container.h"
#include "server/sql/exec/hash_join_table.h"
#include "server/sql/exec/row_iterator.h"
#include "server/sql/exec/statement_stop.h"

namespace trelun {

// The join that reaches a step.
enum class JoinType : uint8_t {
  kFirst = 0,      // the first table of the block
  kInner = 1,
  kLeftOuter = 3,  // a NULL row when no row of the table matches
};

// How a step's rows are found.
enum class StepMethod : uint8_t {
  kNestedLoop = 0,
  kMergeJoin = 2,  // never planned: answers kUnderDevelopment
  kHashJoin = 3,
};

// How a step's rows are locked for the statement (SELECT ... FOR UPDATE).
enum class RowLockMode : uint8_t {
  kNone = 0,
  kWait = 1,        // FOR UPDATE: waits the session's lock time
  kNoWait = 2,      // fails at once on a row another session holds
  kSkipLocked = 3,  // passes over rows other sessions hold
};

// Takes a row's lock for the statement: kOk, or the lock's code.
class IRowLocker {
 public:
  virtual ~IRowLocker() = default;
  [[nodiscard]] virtual int32_t LockRow(DataID id, RowLockMode mode) = 0;
};

struct DriverStep {
  uint8_t table_number = 0;  // 1-based, as column references name it
  RowIterator* source = nullptr;
  // Reads the rows a source gives by data id alone; rows that no version
  // of the statement's snapshot holds are passed over. A row's image stays
  // in the source's buffer while later steps run, so two steps never share
  // one record source.
  IRecordSource* records = nullptr;
  uint32_t on_condition = 0;  // of the join that reaches the step, 0 none
  JoinType join = JoinType::kFirst;
  // An outer join whose NULL-supplying side is a join of several tables
  // (a LEFT JOIN (b JOIN c ON …) ON …): its first step opens a nest of
  // `nest_steps` steps (itself and those after it), reached by kLeftOuter,
  // whose ON condition is `nest_condition`. The condition is decided once
  // a row of every step of the nest is there; an outer row no combination
  // of the nest matches gets one row NULL in all of them.
  uint8_t nest_steps = 0;
  uint32_t nest_condition = 0;
  StepMethod method = StepMethod::kNestedLoop;
  // Hash join: the join key over this table's row (an expression node, or
  // else column `build_column` of the table) and over the rows of the
  // steps before it (an expression node).
  uint32_t build_key = 0;
  uint8_t build_column = 0;
  uint32_t probe_key = 0;
  // Row locks: how, and who takes them (null: not lockable, kNullArgument
  // when the statement locks rows).
  RowLockMode lock = RowLockMode::kNone;
  IRowLocker* locker = nullptr;
};

struct DriverLimit {
  static constexpr uint64_t kNone = ~uint64_t{0};
  uint64_t offset = 0;
  uint64_t count = kNone;
};

struct DriverBlock {
  DriverStep* steps = nullptr;
  uint8_t step_count = 0;
  uint32_t where = 0;  // the block's WHERE, 0 none
  DriverLimit limit;
  // SQL_CALC_FOUND_ROWS: the run goes on past the LIMIT, counting the
  // combinations it no longer hands on (Combinations()).
  bool count_past_limit = false;
  // The predicates' join positions are the steps' (step s at position
  // s + 1): a step then decides only the predicates its row completes and
  // takes the earlier steps' answers as they left them.
  bool positions_follow_steps = false;
};

class QueryDriver {
 public:
  // `checker` decides the conditions; its evaluator is pointed at the
  // driver's rows for the run. Combinations go to `result`, whose
  // evaluator reads them through the same table map. Hash-join build
  // sides draw on `budget`.
  QueryDriver(ConditionChecker& checker, CDataIDContainer& result, CBlockSource* budget)
      : checker_(checker), result_(result), budget_(budget) {}
  ~QueryDriver();
  QueryDriver(const QueryDriver&) = delete;
  // Asked once per block of rows read or probed (null: never); a run told
  // to stop ends with its code.
  void SetStop(IStatementStop* stop) { ticker_.Set(stop); }
  QueryDriver& operator=(const QueryDriver&) = delete;

  // Runs the block: kOk, kUnderDevelopment for a merge join,
  // kBadArgument for a block without steps or with more than the
  // container's tables or two steps of one table, kJoinTypeError for an
  // ON condition on the first step, the sources', checks' and container's
  // codes.
  [[nodiscard]] int32_t Run(const DriverBlock& block);
  // The combinations the last run passed, those before the offset and
  // (counting past the LIMIT) after the count included.
  uint64_t Combinations() const { return combinations_; }

  // Rows the step's source gave (hash join: its build side) and rows that
  // passed its checks, over the run.
  uint64_t RowsRead(uint8_t step) const { return step < kMaxSteps ? read_[step] : 0; }
  uint64_t RowsPassed(uint8_t step) const { return step < kMaxSteps ? passed_[step] : 0; }

  static constexpr uint8_t kMaxSteps = CDataIDContainer::kMaxFromTables;

 private:
  [[nodiscard]] int32_t Prepare(const DriverBlock& block);
  [[nodiscard]] int32_t BuildHashSide(uint8_t step);
  [[nodiscard]] int32_t RunStep(uint8_t step);
  [[nodiscard]] int32_t ScanStep(uint8_t step);
  // Under a row-lock mode: the rows that pass are remembered while the
  // source reads, and locked once it has let go of everything it held (an
  // index's leaves), in data id order; a lock is never waited for while a
  // scan holds what a writer may need.
  [[nodiscard]] int32_t ScanThenLock(uint8_t step);
  [[nodiscard]] int32_t ProbeStep(uint8_t step);
  // The row into the step's slot; `present` false when the snapshot holds
  // no version of it.
  [[nodiscard]] int32_t Present(uint8_t step, const SourceRow& row, bool& present);
  // The ON condition and the WHERE on the step's current row, then the row
  // lock; the survivors go on.
  [[nodiscard]] int32_t Offer(uint8_t step);
  [[nodiscard]] int32_t Lock(uint8_t step, bool& keep);
  [[nodiscard]] int32_t HandOn(uint8_t step);
  [[nodiscard]] int32_t EmitNullRow(uint8_t step);
  // The steps of the nest `first` opens, all NULL, for its outer row.
  [[nodiscard]] int32_t EmitNullNest(uint8_t first);
  // The step's row completes the combination of the steps up to it: the
  // ON conditions of the nests that close at the step and open before
  // `opened_before`, innermost first (each one that holds marks its nest
  // matched), then the WHERE unless an open nest defers it; `reevaluate`
  // asks the WHERE for every predicate. `pass` false drops the combination.
  [[nodiscard]] int32_t CloseNests(uint8_t step, uint8_t opened_before, bool reevaluate, bool& pass);
  void MarkNests();
  [[nodiscard]] int32_t Emit();
  // 1 or "not decidable yet" pass, on the rows of the steps up to `step`;
  // `reevaluate` asks for every predicate.
  [[nodiscard]] int32_t Passes(uint8_t step, uint32_t condition, bool reevaluate, bool& pass);
  // The same on one step's row alone, the other steps' slots empty (a
  // hash join's build side).
  [[nodiscard]] int32_t PassesAlone(uint32_t condition, bool& pass);
  [[nodiscard]] int32_t Answer(uint8_t position, uint32_t condition, bool reevaluate, bool& pass);
  [[nodiscard]] int32_t EvaluateKey(uint32_t node, ValueCell& key, bool& computable);
  void BindRows();
  void ClearSlot(uint8_t step);

  ConditionChecker& checker_;
  CDataIDContainer& result_;
  CBlockSource* budget_;
  StopTicker ticker_;
  const DriverBlock* block_ = nullptr;
  RowSlot slots_[kMaxSteps] = {};
  uint64_t ids_[kMaxSteps] = {};
  // Per step: the row the index entry handed on last found. A row whose
  // key went back to an earlier value holds that key twice (the old key
  // and the live one, side by side in key order); the tree hands out such
  // a pair once within a leaf, and this hands it on once when the pair
  // lies on both sides of a leaf edge.
  uint64_t entry_row_[kMaxSteps] = {};
  uint8_t table_map_[256] = {};
  bool matched_[kMaxSteps] = {};
  // Per step: the last step of the nest it opens (itself when none); inside
  // a nest that closes after it, where its WHERE waits for the nest; inside
  // any nest, so that a hash join's build rows keep every row.
  uint8_t nest_last_[kMaxSteps] = {};
  // Per step: the first step of the outermost nest that closes at it
  // (itself when none does), so that a row where no nest closes looks at
  // no other step.
  uint8_t first_closing_[kMaxSteps] = {};
  bool where_waits_[kMaxSteps] = {};
  bool in_nest_[kMaxSteps] = {};
  HashJoinTable* hash_[kMaxSteps] = {};
  std::vector<DataID> deferred_[kMaxSteps];
  RecordFetch fetch_;
  uint64_t read_[kMaxSteps] = {};
  uint64_t passed_[kMaxSteps] = {};
  uint64_t combinations_ = 0;  // passed the last step, against the LIMIT
  uint64_t emitted_ = 0;
  bool stop_ = false;
};

}  // namespace trelun
