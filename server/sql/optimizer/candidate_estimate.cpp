// Row estimates of candidates: a unique key found whole reads one row;
// otherwise the index answers for its ranges, and where it gives no
// answer (an index kind without estimates, bounds known only per row) the
// table's rows times the share each key part keeps, from the column's
// statistics or the fixed shares.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/common/result_codes.h"
#include "core/sync/epoch_reclaimer.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/optimizer/build_statistics.h"
#include "server/sql/optimizer/default_selectivity.h"
#include "server/sql/optimizer/index_estimates.h"
#include "server/sql/optimizer/plan_steps.h"

namespace trelun {
namespace {

int64_t SaturatedAdd(int64_t a, int64_t b) { return a > INT64_MAX - b ? INT64_MAX : a + b; }

bool UniqueFound(const IndexCandidate& c) {
  if (c.uniqueness != 1 && c.uniqueness != 2) return false;
  for (int32_t part = 0; part < kCandidateKeyParts && c.key_columns[part] != 0; ++part) {
    if (c.parts[part] == nullptr || c.parts[part]->code != kKindEqual) return false;
  }
  return true;
}

// The share of the table's rows one key part keeps.
double PartShare(const AccessPlanState& plan, const TableStatistics* statistics, const KeyRange& part) {
  const ColumnStatistics* column = nullptr;
  if (statistics != nullptr && part.column >= 1 && part.column <= statistics->column_count) {
    column = statistics->columns[part.column - 1];
  }
  const bool known = part.low.type != ValueType::NoRow && part.high.type != ValueType::NoRow;
  if (column != nullptr && column->rows > 0) {
    const double rows = column->rows;
    const double present = rows / (rows + column->nulls);
    if (part.code == kKindEqual) {
      return present * (known ? column->EqualFraction(part.low) : column->equality_selectivity);
    }
    if (known) {
      switch (part.code) {
        case kKindGreater: return present * column->FractionAbove(part.low, false);
        case kKindGreaterEqual: return present * column->FractionAbove(part.low, true);
        case kKindLess: return present * column->FractionBelow(part.low, false);
        case kKindLessEqual: return present * column->FractionBelow(part.low, true);
        case kKindBetween: return present * column->RangeFraction(part.low, true, part.high, true);
        case kKindBetweenOpenLow: return present * column->RangeFraction(part.low, false, part.high, true);
        case kKindBetweenOpenHigh: return present * column->RangeFraction(part.low, true, part.high, false);
        case kKindBetweenOpen: return present * column->RangeFraction(part.low, false, part.high, false);
        default: break;
      }
    }
  }
  return DefaultSelectivity(part.code, plan.table, 1);
}

int64_t ShareEstimate(const AccessPlanState& plan, const IndexCandidate& c) {
  const EpochGuard guard;
  const TableStatistics* statistics = plan.table != nullptr ? LoadTableStatistics(*plan.table) : nullptr;
  double share = 1;
  const int32_t parts = UsableParts(c);
  for (int32_t part = 0; part < parts; ++part) share *= std::clamp(PartShare(plan, statistics, *c.parts[part]), 0.0, 1.0);
  const double rows = std::floor(static_cast<double>(TableRowsOrDefault(plan.table)) * share);
  return std::max<int64_t>(1, static_cast<int64_t>(rows));
}

// The index's own answer; false to fall back on the shares.
int32_t AskIndex(AccessPlanState& plan, IndexCandidate& c, bool& answered) {
  answered = false;
  if (plan.estimates == nullptr || c.index == nullptr || c.outer_values) return kOk;
  KeyConditionList conditions;
  const int32_t parts = UsableParts(c);
  for (int32_t part = 0; part < parts; ++part) {
    const KeyRange& range = *c.parts[part];
    KeyCondition& condition = conditions.items[conditions.count++];
    condition.kind = range.code;
    condition.type = range.value_type;
    condition.pattern_continues = range.code == kKindLikePrefix;
    condition.low = range.low;
    condition.high = range.code == kKindLikePrefix ? range.low : range.high;
  }
  int64_t rows = 0;
  const int32_t code = plan.estimates->EstimateRowsFor(plan.context, *c.index, conditions, nullptr, 0, rows);
  // An index that cannot estimate these ranges leaves it to the shares:
  // a question about cost never fails the query. Only memory is short.
  if (code == kOutOfMemory) return code;
  if (code != kOk) return kOk;
  c.own_rows = std::max<int64_t>(rows, 0);
  answered = true;
  return kOk;
}

int32_t EstimateCandidate(AccessPlanState& plan, IndexCandidate& c) {
  if (CandidateEmpty(c)) {
    c.own_rows = 0;
  } else if (c.key_type == kKeyTypeRowId || UniqueFound(c)) {
    c.own_rows = 1;
  } else {
    bool answered = false;
    if (int32_t code = AskIndex(plan, c, answered); code != kOk) return code;
    if (!answered) c.own_rows = ShareEstimate(plan, c);
  }
  c.cost = c.own_rows == 0 ? 0 : std::max<int64_t>(1, c.own_rows / SpreadOf(plan, c.index));
  return kOk;
}

}  // namespace

int64_t SpreadOf(AccessPlanState& plan, IndexInfo* index) {
  if (index == nullptr) return 1;
  const int64_t spread = plan.estimates != nullptr ? plan.estimates->SpreadFactor(*index) : index->m_nKeysPerBlock;
  return std::max<int64_t>(spread, 1);
}

int32_t EstimateChain(AccessPlanState& plan, IndexCandidate* chain) {
  if (chain == nullptr || chain->chain_rows != 0) return kOk;
  int64_t rows = 0;
  int64_t cost = 0;
  for (IndexCandidate* c = chain; c != nullptr; c = c->next) {
    if (c->own_rows == 0 && c->cost == 0) {
      if (int32_t code = EstimateCandidate(plan, *c); code != kOk) return code;
    }
    rows = SaturatedAdd(rows, c->own_rows);
    cost = SaturatedAdd(cost, c->cost);
  }
  // Even a range that holds no key costs its one look.
  chain->chain_rows = std::max<int64_t>(rows, 1);
  chain->cost = std::max<int64_t>(cost, 1);
  return kOk;
}

}  // namespace trelun
