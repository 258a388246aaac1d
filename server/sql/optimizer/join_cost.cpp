// The rows and cost of joining one more table to a partial plan by the
// method the key search found, and what the method is.
#include <algorithm>
#include <cmath>

#include "core/common/result_codes.h"
#include "core/session/access_records.h"
#include "core/session/plan_records.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/optimizer/build_statistics.h"
#include "server/catalog/dictionary/column_statistics.h"
#include "server/sql/optimizer/join_planner.h"
#include "server/storage/btree/key_conditions.h"

namespace trelun {
namespace {

// A hash join pays for building its table once.
constexpr double kHashBuildCost = 1000;
// Chains of access records longer than this are damaged.
constexpr uint32_t kMostAccessRecords = 64;

bool LoadPart(const PlanDocument& document, uint32_t record, uint32_t part, KeyRange& range) {
  return document.Load(record + KeyRangeOffset(part), range);
}

bool IsUniqueIndexKind(uint8_t kind) { return kind == 1 || kind == 2; }

}  // namespace

// Method 1 needs a unique index whose every key column is bound by an
// equality; any other key is read as ranges.
uint8_t CJoinPlanner::KeyMethod(uint32_t first_record) const {
  IndexAccessRecord record{};
  if (!document_.Load(first_record, record) || record.next != 0 || !IsUniqueIndexKind(record.uniqueness)) {
    return kJoinMethodKeyRange;
  }
  for (uint32_t column = 1; column <= 8 && record.key_columns[column - 1] != 0; ++column) {
    bool bound = false;
    for (uint32_t part = 0; part < record.part_count && !bound; ++part) {
      KeyRange range{};
      if (!LoadPart(document_, first_record, part, range)) return kJoinMethodKeyRange;
      bound = range.column == column && range.code == kKindEqual;
    }
    if (!bound) return kJoinMethodKeyRange;
  }
  return kJoinMethodEqualityKey;
}

const ObjectInfo* CJoinPlanner::PickReferencedOuterTable(uint32_t first_record, uint64_t outer_mask) const {
  const ObjectInfo* chosen = nullptr;
  uint32_t record_at = first_record;
  for (uint32_t n = 0; record_at != 0 && n < kMostAccessRecords; ++n) {
    IndexAccessRecord record{};
    if (!document_.Load(record_at, record)) break;
    for (uint32_t part = 0; part < record.part_count; ++part) {
      KeyRange range{};
      if (!LoadPart(document_, record_at, part, range)) break;
      ExpressionReach reach;
      document_.Reach(range.low_expression, false, reach);
      document_.Reach(range.high_expression, false, reach);
      for (uint8_t table = 1; table <= kMaxPlanTables; ++table) {
        if ((reach.tables & outer_mask & TableBit(table)) == 0) continue;
        const ObjectInfo* object = TableObject(table);
        if (object == nullptr) continue;
        // The largest user table decides; a system object only while
        // nothing else is chosen.
        if (object->m_nObjectID < kFirstUserObjectId) {
          if (chosen == nullptr) chosen = object;
          continue;
        }
        if (chosen == nullptr || chosen->m_nObjectID < kFirstUserObjectId || object->m_pRowCount == nullptr ||
            chosen->m_pRowCount == nullptr || StoredRowCount(*object) > StoredRowCount(*chosen)) {
          chosen = object;
        }
      }
    }
    record_at = record.next;
  }
  return chosen;
}

uint8_t CJoinPlanner::ClassifyOuterKeyColumn(uint32_t first_record) const {
  KeyRange range{};
  ColumnReference column{};
  if (!LoadPart(document_, first_record, 0, range) || !document_.PlainColumn(range.low_expression, column)) return 0;
  const ObjectInfo* table = TableObject(column.table_number);
  if (table == nullptr) return 0;
  uint8_t found = 0;
  for (const IndexInfo* index = table->m_pIndexList; index != nullptr; index = index->m_pNext) {
    if (index->m_nKeyFields[0] != column.column) continue;
    if (IsUniqueIndexKind(index->m_nIndexKind)) return 1;
    found = 2;
  }
  return found;
}

// Distinct keys of the index the key reads: the distinct values of its
// first key column where statistics count them; at least 1.
double CJoinPlanner::DistinctKeys(uint32_t first_record, const ObjectInfo* table) const {
  IndexAccessRecord record{};
  if (table == nullptr || !document_.Load(first_record, record)) return 1;
  const ColumnStatistics* column = StatisticsOfColumn(LoadTableStatistics(*table), record.key_columns[0]);
  return column == nullptr ? 1 : std::max(1, column->estimated_distinct);
}

int32_t CJoinPlanner::CostJoin(PlanNode& join, JoinChoice& choice) {
  const PlanAccessAnswer* key = join.method == kJoinMethodNestedLoop ? nullptr : &choice.key;
  const PlanNode& outer = *join.outer;
  const PlanNode& inner = *join.inner;
  const double ro = outer.rows;
  const double co = outer.cost;
  const double ri = inner.rows;
  if (join.method == kJoinMethodNestedLoop || key == nullptr) {
    const JoinEstimate loop = NestedLoopJoin(ro, co, ri, inner.cost, statistics_);
    join.rows = loop.rows;
    join.cost = loop.cost;
    return kOk;
  }
  if (join.method < kJoinMethodEqualityKey || join.method > kJoinMethodHash) return kJoinTypeNotSupported;
  if (inner.kind != kPlanLeaf) return kNoExecutionPlan;
  const TableCostFacts facts = FactsOf(inner);
  const double t = std::max(facts.rows, 1.0);
  IndexAccessRecord record{};
  if (!document_.Load(key->first_record, record)) return kNullArgument;
  const bool random = !(record.covering == 1 && record.coverage == 1);
  // The inner table read once, for the hash join's build side.
  const double build_rows = inner.rows;
  const double build_cost = inner.cost;
  if (statistics_) {
    if (choice.share < 0) {
      double share = 1;
      if (int32_t rc = Selectivity(inner, outer.mask, nullptr, share); rc != kOk) return rc;
      choice.share = share;
    }
    join.rows = ri * ro * choice.share;
    switch (join.method) {
      case kJoinMethodEqualityKey:
        join.cost = ro * IndexAccessCost(facts, t, 1, 0, random, true) + co;
        break;
      case kJoinMethodKeyRange:
        join.cost = ro * IndexAccessCost(facts, t, key->rows, 0, random, true) + co;
        break;
      default:
        join.cost = ro + co + build_cost + 0.5 * build_rows + kHashBuildCost;
        break;
    }
    return kOk;
  }
  if (join.method == kJoinMethodEqualityKey) {
    join.rows = ro * (ri / t);
    join.cost = ro * IndexAccessCost(facts, t, 1, 0, random, false) + co;
    return kOk;
  }
  const ObjectInfo* referenced = PickReferencedOuterTable(key->first_record, outer.mask);
  double fan_out = 0;
  if (referenced == nullptr) {
    // A key bound by constants alone: each outer row meets the key's rows.
    fan_out = std::max(1.0, key->rows);
  } else {
    const double outer_rows = referenced->m_pRowCount == nullptr ? -1 : static_cast<double>(StoredRowCount(*referenced));
    fan_out = JoinFanOut(join.method, outer_rows, t, ClassifyOuterKeyColumn(key->first_record));
  }
  const double outer_share = fan_out > 1 ? std::sqrt(fan_out) * co : co;
  join.rows = ro * ri * fan_out / t;
  if (join.method == kJoinMethodKeyRange) {
    const double per_key = std::max(1.0, fan_out / DistinctKeys(key->first_record, inner.object));
    const double each = IndexAccessCost(facts, t, fan_out, per_key, random, false);
    join.cost = fan_out > 1 ? outer_share + ro * each : ro * each + co;
    return kOk;
  }
  join.cost = outer_share + ro + build_cost + 4 * build_rows + kHashBuildCost;
  return kOk;
}

}  // namespace trelun
