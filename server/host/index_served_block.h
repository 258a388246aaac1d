#pragma once
// What the index a one-table block reads spares the block: the sort, when
// the index is read in the ORDER BY's order, and the rest of the range,
// when the block's MIN or MAX is the first value the scan meets. Decided
// from the plan and from what the step storage will really read, before
// the block's container is set up.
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

// `row_locks`: the block locks the rows it reads (they are locked in data
// id order, so such a block sorts and reads its whole range).
IndexServedBlock IndexServedBlockOf(ExprEvaluator& evaluator, const QueryBlock& query, const IStepStorage& storage,
                                    bool row_locks);

}  // namespace trelun
