#pragma once
// CAccessPlan: how one table of a statement is read. From the table's
// bound condition it makes candidate key ranges per index, merges them
// under AND (intersected, the cheapest kept) and OR (chained, overlapping
// ranges on one index merged so that a row is read once), estimates each
// with the index's own estimate, weighs them against a covering full-index
// scan and an ordered scan for ORDER BY ... LIMIT, and writes the winner
// into the statement arena as a chain of IndexAccessRecords
// (core/session/access_records.h). No record means a table scan.
//
// An access plan chooses how rows are found, never which rows qualify:
// the row filter still checks the whole condition on every row read, and a
// range never drops a row that the condition keeps (a bound that does not
// convert exactly to the key column's type gives no range on that index).
// Every estimate is finite and deterministic.
//
// Use: construct on the stack for one table and one decision, Init, then
// one of ChooseIndex, FindJoinKey or FindHashKey; read the results; destroy.
// Records written into the arena stay there; everything else dies with the
// plan.
#include <cstdint>

#include "core/lists/append_list.h"
#include "server/sql/optimizer/access_plan_state.h"

namespace trelun {

class CServiceBson;
class IIndexEstimates;
struct CExecuteContext;
struct ObjectInfo;

// The table a plan is made for.
struct AccessTable {
  // The table's catalogue object (a companion object already resolved);
  // null leaves the plan without table (no index, no estimate).
  const ObjectInfo* object = nullptr;
  // Its 1-based number in the query block: only column references of this
  // number (and of `query_level`) are the table's. 0: every column
  // reference of the condition counts as the table's.
  uint8_t table_number = 0;
  uint8_t query_level = 0;
  // Handle of the reference's IndexHintList (core/session/from_records.h),
  // 0 without hints: FORCE/USE names the only indexes the plan may use,
  // IGNORE names indexes it must not use.
  uint32_t index_hints = 0;
};

// What the query block asks of the table beyond its condition.
struct AccessRequest {
  uint32_t select_list = 0;  // first SelectItem; 0 none (nothing counts as covering then)
  bool grouping = false;     // the block groups its rows: the ORDER BY list is not taken
  bool no_covering = false;  // no index counts as covering
  uint32_t table_count = 1;  // tables of the block; aggregate hints only for 1
  uint32_t order_list = 0;   // OrderList handle; a list of more than 8 items is ignored
  int64_t row_limit = 0;     // rows the block needs at most (offset + count); 0 or less none
  // A query (no write): its ORDER BY, and of one table its MIN/MAX, may
  // choose an index read in order for a table no condition bounds.
  bool order_without_condition = false;
};

class CAccessPlan {
 public:
  // An empty plan over the statement's arena. `context` may be null (tests,
  // fuzzing); `estimates` null takes the registered index estimates
  // (RegisterIndexEstimates), and without those every index candidate
  // counts the table's rows.
  CAccessPlan(CExecuteContext* context, CServiceBson& arena, IIndexEstimates* estimates = nullptr);
  ~CAccessPlan();
  CAccessPlan(const CAccessPlan&) = delete;
  CAccessPlan& operator=(const CAccessPlan&) = delete;

  // The table's condition root (a CondNodeRecord handle; 0 none), the
  // table, the join position of each table number (byte array indexed by
  // table number, or null) and the block's request (or null). kOk, or
  // kOutOfMemory.
  [[nodiscard]] int32_t Init(uint32_t condition, const AccessTable& table, const uint8_t* join_levels,
                             const AccessRequest* request);

  // The table read on its own. Afterwards Result() is the first record of
  // the chosen chain (0: a table scan), EstimatedRows() the rows it reads
  // (the table's rows for a table scan; 10,000 without row counter),
  // EstimatedCost() its cost, ConsumedPredicates() the predicates behind
  // its key parts. Codes: kOk; kOutOfMemory; the optimizer's 3000-3009 for
  // condition records that do not hold together; the estimates' codes.
  [[nodiscard]] int32_t ChooseIndex();

  // The join-key search: a key of the table whose bound values may come
  // from the tables of `bound_tables` (bit t-1 for table number t) as well
  // as constants. Same results as ChooseIndex, ConsumedPredicates() those
  // that the key parts consume; no ordered or covering scan is weighed.
  // kOptimizerPlanStack (3005) when the AND merge leaves more than one
  // chain.
  [[nodiscard]] int32_t FindJoinKey(uint64_t bound_tables);

  // The hash-condition search: the equalities `column = expression over
  // bound_tables` of the table's AND level, whatever the indexes, as one
  // IndexAccessRecord of key type 30 (index id 0) whose parts (code 20, at
  // most 8, in the order met) are the hash-join key group; Result() 0 when
  // there is none. ConsumedPredicates() the equalities taken.
  [[nodiscard]] int32_t FindHashKey(uint64_t bound_tables);

  // ---- Results ----
  uint32_t Result() const { return state_.result; }
  double EstimatedRows() const { return state_.estimated_rows; }
  double EstimatedCost() const { return state_.estimated_cost; }
  const CUIntList& ConsumedPredicates() const { return state_.consumed; }

 private:
  AccessPlanState state_;
};

}  // namespace trelun
