#pragma once
// What the index a block's first table is read by spares the block: the
// sort, when the index is read in the ORDER BY's order (of a join too,
// whose later tables keep that order: the driver then stops at the
// LIMIT), and for a one-table block the rest of the range, when its MIN or
// MAX is the first value the scan meets. Decided from the plan and from
// what the step storage will really read, before the block's container is
// set up.
#include <cstdint>

#include "core/session/query_records.h"

namespace trelun {

class IStepStorage;
struct ExprEvaluator;

struct IndexServedBlock {
  bool order = false;     // the rows arrive in the ORDER BY's order
  // In that order but for NULLs among the smallest integers: the sort
  // stays, and a sort kept to a LIMIT's rows may end the run at the first
  // row past them (CQueryDataID::StopPastSmallestKeys).
  bool order_but_smallest = false;
  bool boundary = false;  // the first row with a value decides MIN or MAX
  // MIN and MAX both: after the first read, the range is read again from
  // its other end (the access record's direction turned for that read).
  bool both_ends = false;
  uint32_t boundary_column = 0;  // the column reference whose value stops a read
  uint32_t access = 0;           // the step's access record
  uint32_t step = 0;             // the block's one plan step
  // The access is a chain of ranges (an IN list): each range is read on
  // its own from its end.
  bool ranges = false;
};

// Whether the plan steps from `handle` on each join one table to every row
// the steps before them make, row after row: the joined rows then come in
// the first table's order (a nested loop runs its whole inner side for one
// outer row, a hash join probes its table once per outer row).
bool LaterStepsKeepOrder(const ExprEvaluator& evaluator, uint32_t handle);

// `row_locks`: the block locks the rows it reads (they are locked in data
// id order, so such a block sorts and reads its whole range).
IndexServedBlock IndexServedBlockOf(ExprEvaluator& evaluator, const QueryBlock& query, const IStepStorage& storage,
                                    bool row_locks);

}  // namespace trelun
