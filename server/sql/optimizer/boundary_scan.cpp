// MIN or MAX of one column read from one end of an index: the range the
// condition chose (each range of an IN list's), turned to read from the
// end the aggregate needs, or,
// for a query without a condition, an index whose first key column is the
// aggregate's column.
#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/evaluator/boundary_aggregate.h"
#include "server/sql/optimizer/plan_steps.h"

namespace trelun {
namespace {

constexpr uint8_t kRangeNullSafeEqual = 19;
constexpr uint8_t kRangeEqual = 20;

void ReadFrom(IndexCandidate& candidate, bool largest) {
  if (largest) {
    candidate.scan_flags = static_cast<uint8_t>(candidate.scan_flags | kAccessScanBackward);
  } else {
    candidate.scan_flags = static_cast<uint8_t>(candidate.scan_flags & ~kAccessScanBackward);
  }
}

// Whether each range of the chain (one, or one per member of an IN list
// on the key's first column) reads an index in key order with its key
// columns before `column` each bound by an equality.
bool RangeReadsInOrder(const AccessPlanState& plan, const IndexCandidate& chain, uint8_t column) {
  int32_t ranges = 0;
  for (const IndexCandidate* range = &chain; range != nullptr; range = range->next) {
    if (++ranges > kMostBoundaryRanges || range->index == nullptr || range->index != chain.index ||
        !OrderedIndexKind(*range->index)) {
      return false;
    }
    const int32_t position = KeyColumnPosition(range->key_columns, column);
    if (position < 0 || PartialKeyColumn(*plan.table, *range->index, position)) return false;
    for (int32_t part = 0; part < position; ++part) {
      const KeyRange* bound = range->parts[part];
      if (bound == nullptr || (bound->code != kRangeEqual && bound->code != kRangeNullSafeEqual)) return false;
    }
  }
  return true;
}

bool LocksRows(const AccessPlanState& plan) {
  const uint8_t* head = plan.arena->GetBuffer() + plan.arena->BaseOffset();
  return LoadRecord<StatementHeadRecord>(head).lock_mode != 0;
}

}  // namespace

int32_t PlanBoundaryScan(AccessPlanState& plan, IndexCandidate* best, IndexCandidate*& candidate) {
  candidate = nullptr;
  if (plan.table == nullptr || plan.grouping || plan.table_count != 1 || plan.select_list == 0) return kOk;
  // A locking read locks every row it reads: the rows stay as MySQL finds them.
  if (plan.arena == nullptr || LocksRows(plan)) return kOk;
  const BoundaryAggregate aggregate =
      BoundaryAggregateOf(plan.evaluator, plan.select_list, plan.table_number, plan.query_level);
  if (!aggregate.found) return kOk;
  if (best != nullptr) {
    if (!RangeReadsInOrder(plan, *best, aggregate.column)) return kOk;
    for (IndexCandidate* range = best; range != nullptr; range = range->next) ReadFrom(*range, aggregate.largest);
    return kOk;
  }
  // A condition no index bounds may hold for no row: read as before.
  if (plan.condition != 0) return kOk;
  for (IndexInfo* index = plan.table->m_pIndexList; index != nullptr; index = index->m_pNext) {
    if (!IndexUsable(plan, *index) || !OrderedIndexKind(*index) || index->m_nKeyFields[0] != aggregate.column ||
        PartialKeyColumn(*plan.table, *index, 0)) {
      continue;
    }
    candidate = NewIndexCandidate(plan, index);
    if (candidate == nullptr) return kOutOfMemory;
    candidate->coverage = 1;
    ReadFrom(*candidate, aggregate.largest);
    candidate->own_rows = 1;
    candidate->chain_rows = 1;
    candidate->cost = 1;
    return kOk;
  }
  return kOk;
}

}  // namespace trelun
