// MIN or MAX of one column read from one end of an index: the range the
// condition chose, turned to read from the end the aggregate needs, or,
// for a query without a condition, an index whose first key column is the
// aggregate's column.
#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/exec/boundary_aggregate.h"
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

// Whether the chain is one range of an index in key order whose key
// columns before `column` are each bound by an equality.
bool RangeReadsInOrder(const AccessPlanState& plan, const IndexCandidate& chain, uint8_t column) {
  if (chain.next != nullptr || chain.index == nullptr || !OrderedIndexKind(*chain.index)) return false;
  const int32_t position = KeyColumnPosition(chain.key_columns, column);
  if (position < 0 || PartialKeyColumn(*plan.table, *chain.index, position)) return false;
  for (int32_t part = 0; part < position; ++part) {
    const KeyRange* range = chain.parts[part];
    if (range == nullptr || (range->code != kRangeEqual && range->code != kRangeNullSafeEqual)) return false;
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
    if (RangeReadsInOrder(plan, *best, aggregate.column)) ReadFrom(*best, aggregate.largest);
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
