/*
 * Estimates the share of one table's rows that a WHERE condition lets through, by reducing a stack
 * of estimate items to one number. WalkConditions numbers the nodes as it visits them and passes
 * predicates to EstimatePredicate, which pushes a plain share, a comparison or a join equality, or
 * nothing when the predicate does not bear on the question. Where a run of AND or OR ends, Combine
 * pops the items numbered at or above its node and pushes one value back. Comparisons name their
 * bounds by index into values_, which only grows until the destructor. ItemSelectivity values an
 * item from column statistics, else from heuristics.
 */
#include "server/sql/optimizer/selectivity_estimator.h"

#include <algorithm>
#include <cmath>

#include "core/common/result_codes.h"
#include "core/session/condition_codes.h"
#include "core/session/condition_walk.h"
#include "server/catalog/dictionary/column_statistics.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/optimizer/build_statistics.h"
#include "server/sql/optimizer/column_heuristics.h"
#include "server/sql/optimizer/default_selectivity.h"
#include "server/sql/records/expression_records.h"
#include "server/storage/btree/key_conditions.h"

namespace trelun {
namespace {

// At most this many items are weighed at one connective.
constexpr size_t kMostCombined = 128;
// Items above this share narrow nothing worth counting.
constexpr double kNarrowing = 0.8;

bool IsLowerBound(uint8_t code) { return code == kKindGreater || code == kKindGreaterEqual; }
bool IsUpperBound(uint8_t code) { return code == kKindLess || code == kKindLessEqual; }
// Tests a numeric run, so it covers the between codes only while they are numbered from
// kKindBetween up to kKindBetweenOpen.
bool IsRange(uint8_t code) { return code >= kKindBetween && code <= kKindBetweenOpen; }
bool IsMergeable(uint8_t code) { return IsLowerBound(code) || IsUpperBound(code) || IsRange(code); }

// The comparison read from the other side: 5 < a is a > 5.
uint8_t Mirrored(uint8_t code) {
  switch (code) {
    case kKindGreater: return kKindLess;
    case kKindGreaterEqual: return kKindLessEqual;
    case kKindLess: return kKindGreater;
    case kKindLessEqual: return kKindGreaterEqual;
    default: return code;
  }
}

// Column numbers are 1-based, so column 3 reads columns[2]. The entry itself may be null too;
// callers take null as "no statistics" and fall back to defaults.
const ColumnStatistics* ColumnStatsOf(const TableStatistics* statistics, uint8_t column) {
  if (statistics == nullptr || column == 0 || column > statistics->column_count || statistics->columns == nullptr) {
    return nullptr;
  }
  return statistics->columns[column - 1];
}

const TableStatistics* StatisticsOf(const ObjectInfo* table) {
  return table == nullptr ? nullptr : LoadTableStatistics(*table);
}

ValueType ColumnType(const ObjectInfo* table, uint8_t column) {
  if (table == nullptr || column == 0 || column > table->m_nFieldNum) return ValueType::None;
  const FieldInfo* field = ObjectField(*table, column);
  return field == nullptr ? ValueType::None : static_cast<ValueType>(field->m_nValueType);
}

// An interval of one column: which bounds it has and whether each is
// inclusive.
struct Interval {
  int32_t low = -1;
  bool low_inclusive = true;
  int32_t high = -1;
  bool high_inclusive = true;
};

// A one-sided comparison keeps its only operand in item.low, even when it is an upper bound. Here
// it moves to the side it limits: a < 10 with low = 4 becomes the interval {-1, 4}, high
// exclusive. StoreInterval reverses this.
Interval IntervalOf(const EstimateItem& item) {
  Interval range;
  switch (item.code) {
    case kKindGreater: return {item.low, false, -1, true};
    case kKindGreaterEqual: return {item.low, true, -1, true};
    case kKindLess: return {-1, true, item.low, false};
    case kKindLessEqual: return {-1, true, item.low, true};
    default:
      range.low = item.low;
      range.high = item.high;
      range.low_inclusive = item.code == kKindBetween || item.code == kKindBetweenOpenHigh;
      range.high_inclusive = item.code == kKindBetween || item.code == kKindBetweenOpenLow;
      return range;
  }
}

// The code naming an interval's bounds; the item's bounds follow it.
void StoreInterval(const Interval& range, EstimateItem& item) {
  if (range.low >= 0 && range.high >= 0) {
    item.code = range.low_inclusive ? (range.high_inclusive ? kKindBetween : kKindBetweenOpenHigh)
                                    : (range.high_inclusive ? kKindBetweenOpenLow : kKindBetweenOpen);
    item.low = range.low;
    item.high = range.high;
  } else if (range.low >= 0) {
    item.code = range.low_inclusive ? kKindGreaterEqual : kKindGreater;
    item.low = range.low;
    item.high = -1;
  } else {
    // With no low bound the interval must have a high one. It goes back into item.low, where
    // ItemSelectivity and Measured look for the operand of a one-sided comparison.
    item.code = range.high_inclusive ? kKindLessEqual : kKindLess;
    item.low = range.high;
    item.high = -1;
  }
}

}  // namespace

// Keeps a reference to the document, which must outlive the estimator. The evaluator gets the same
// arena because the operand handles EstimatePredicate reads through document_ are evaluated as
// they stand.
CSelectivityEstimator::CSelectivityEstimator(const PlanDocument& document) : document_(document) {
  evaluator_.arena = document.view().arena();
  evaluator_.folding = true;
  evaluator_.query_level = document.level();
}

// Buffers are released only here because items hold indexes into values_, and merging can leave
// one item naming a bound first evaluated for another.
CSelectivityEstimator::~CSelectivityEstimator() {
  for (ValueCell& value : values_) {
    if (value.OwnsBuffer()) value.ReleaseBuffer();
  }
}

// Items, markers and the node counter are not reset here, so a second question would start on the
// leftovers of the first.
int32_t CSelectivityEstimator::Estimate(const SelectivityQuestion& question, double& share) {
  question_ = question;
  statistics_ = StatisticsOf(question.table);
  share = 1.0;
  if (question.where == 0) return kOk;
  if (int32_t rc = WalkConditions(question.where, 0); rc != kOk) return rc;
  // Items can remain side by side when no AND or OR node enclosed them. Node 0 lies below every
  // number the walk gives out, so this call takes the whole stack.
  if (items_.size() > 1) Combine(last_connective_, 0);
  if (items_.size() > 1) return kSelectivityFailed;
  if (items_.size() == 1) share = ItemSelectivity(items_.front());
  // A share that is not finite becomes 1.0, the answer that assumes no filtering. The test comes
  // first because std::clamp would pass a NaN through.
  share = std::isfinite(share) ? std::clamp(share, 0.0, 1.0) : 1.0;
  return kOk;
}

int32_t CSelectivityEstimator::WalkConditions(uint32_t node, uint32_t depth) {
  CondNodeRecord c{};
  if (depth >= kMaxExpressionDepth || !document_.Load(node, c)) return kOk;
  // Numbers are given before the children are visited, so everything below a node has a higher
  // number than the node itself. Combine relies on this to find a subtree's items on top of the
  // stack.
  const uint32_t k = ++node_counter_;
  const bool marked = c.connective == kConnectiveAnd || c.connective == kConnectiveOr;
  if (marked) markers_.push_back({c.connective == kConnectiveOr ? Connective::kOr : Connective::kAnd, k});
  for (const auto& [kind, handle] : {std::pair{c.left_kind, c.left}, std::pair{c.right_kind, c.right}}) {
    if (handle == 0) continue;
    int32_t rc = kOk;
    if (kind == kCondOperandNode) rc = WalkConditions(handle, depth + 1);
    if (kind == kCondOperandPredicate) rc = EstimatePredicate(handle, k);
    if (rc != kOk) return rc;
  }
  if (!marked) return kOk;
  // The children have popped their own markers by now, so the last one is this node's. For a AND
  // (b AND c) the inner AND finds an AND above it and leaves its items; the outer one then weighs
  // all three together, which lets ranges merge across the parentheses.
  const Marker m = markers_.back();
  markers_.pop_back();
  last_connective_ = m.connective;
  // A run of one connective is weighed once, at its outermost node.
  if (markers_.empty() || markers_.back().connective != m.connective) Combine(m.connective, m.node);
  return kOk;
}

int32_t CSelectivityEstimator::Evaluate(uint32_t expression, ValueCell& value) {
  value = ValueCell{};
  return evaluator_.EvaluateExpression(expression, value);
}

void CSelectivityEstimator::PushValue(double selectivity, uint32_t node) {
  EstimateItem item;
  item.kind = kItemValue;
  item.node = node;
  item.selectivity = selectivity;
  items_.push_back(item);
}

int32_t CSelectivityEstimator::EstimatePredicate(uint32_t predicate, uint32_t node) {
  const std::vector<uint32_t>* consumed = question_.consumed;
  if (consumed != nullptr && std::find(consumed->begin(), consumed->end(), predicate) != consumed->end()) return kOk;
  ConditionPredicate p{};
  if (!document_.Load(predicate, p)) return kOk;
  const uint64_t own = TableBit(question_.table_number);
  const bool in_list = p.code == kSelectIn || p.code == kSelectNotIn;
  // For an IN predicate p.right names the list record, not an operand, so it is kept out of the
  // operand scan and looked at through PredicateReach instead.
  const uint32_t operands[3] = {p.left, in_list ? 0 : p.right, in_list ? 0 : p.third};
  std::array<ExpressionReach, 3> found;
  const std::array<ExpressionReach, 3>* known = nullptr;
  if (question_.reaches != nullptr) {
    const auto at = question_.reaches->find(predicate);
    if (at != question_.reaches->end()) known = &at->second;
  }
  if (known == nullptr) {
    for (int k = 0; k < 3; ++k) document_.Reach(operands[k], false, found[k]);
    // Stored before any test against this question's table or mask, and keyed by the predicate
    // alone, so the entry also serves questions about other tables.
    if (question_.reaches != nullptr) question_.reaches->emplace(predicate, found);
    known = &found;
  }
  const std::array<ExpressionReach, 3>& reach = *known;
  uint64_t tables = 0;
  for (int k = 0; k < 3; ++k) {
    if (reach[k].other_levels || reach[k].unknown) return kOk;
    tables |= reach[k].tables;
  }
  if (in_list) {
    ExpressionReach list;
    document_.PredicateReach(predicate, false, list);
    // With no tables joined the mask is just this table, so a list that reads another table gives
    // no item. A join question takes no IN predicate at all.
    if (list.other_levels || list.unknown || (list.tables & ~(own | question_.bound)) != 0) return kOk;
    return question_.bound != 0 ? kOk : EstimateInList(p, reach[0], node);
  }
  // A predicate over a table neither estimated nor joined says nothing here.
  if ((tables & ~(own | question_.bound)) != 0) return kOk;
  int own_side = -1;
  for (int k = 0; k < 3 && own_side < 0; ++k) {
    if ((reach[k].tables & own) != 0) own_side = k;
  }
  // Reached by a predicate that reads no column of this table, for example one over constants or
  // over joined tables only.
  if (own_side < 0) return kOk;
  const bool joined = (tables & question_.bound) != 0;
  const double fallback = DefaultSelectivity(p.code, question_.table, 1);
  if (p.negation != 0) {
    // A negated predicate gets the complement of the default share, without column statistics: a
    // default of 0.1 gives 0.9. In a join question it counts only if it also reads a joined table.
    if (question_.bound == 0 || joined) PushValue(std::clamp(1.0 - fallback, 0.0, 1.0), node);
    return kOk;
  }
  ColumnReference column{};
  const bool plain = document_.PlainColumn(operands[own_side], column) && column.table_number ==
                     question_.table_number && column.query_level == document_.level();
  const bool subquery = reach[0].subquery || reach[1].subquery || reach[2].subquery;
  // Statistics describe bare columns, so an expression such as a + 1, or a predicate with a
  // subquery, gets the default share.
  if (!plain || subquery || (reach[own_side].tables & ~own) != 0) {
    if (question_.bound == 0 || joined) PushValue(fallback, node);
    return kOk;
  }
  if (joined) {
    ColumnReference other{};
    const int other_side = own_side == 0 ? 1 : 0;
    const bool equality = p.code == kKindEqual || p.code == kSelectNullSafeEqual;
    // Only an equality between two real columns can be valued from both tables' statistics. Other
    // joined predicates, such as a < t.b, take the default share.
    if (equality && own_side < 2 && document_.PlainColumn(operands[other_side], other) &&
        other.query_level == document_.level() && (TableBit(other.table_number) & question_.bound) != 0 &&
        other.column != 0 && other.column < kFirstPseudoColumn) {
      EstimateItem item;
      item.kind = kItemJoin;
      item.node = node;
      item.column = column.column;
      item.code = p.code;
      item.other_table = other.table_number;
      item.other_column = other.column;
      items_.push_back(item);
    } else {
      PushValue(fallback, node);
    }
    return kOk;
  }
  // Both sides known before the table is read: a join question counted
  // it with the table alone already.
  if (question_.bound != 0) return kOk;
  EstimateItem item;
  item.kind = kItemComparison;
  item.node = node;
  item.column = column.column;
  // The constant goes into item.low whichever side it stood on, so a column on the right needs the
  // code turned to read column first.
  item.code = own_side == 1 ? Mirrored(p.code) : p.code;
  for (int k = 0; k < 3; ++k) {
    if (k == own_side || operands[k] == 0) continue;
    // A prepared statement's parameter weighs as an unknown value: the
    // plan must hold for every value an execution brings.
    if (IsLoneFrozenValue(evaluator_, operands[k])) {
      PushValue(fallback, node);
      return kOk;
    }
    ValueCell value{};
    // A constant that fails to evaluate costs precision only: the predicate takes its default
    // share and the walk goes on.
    if (Evaluate(operands[k], value) != kOk) {
      if (value.OwnsBuffer()) value.ReleaseBuffer();
      PushValue(fallback, node);
      return kOk;
    }
    // The stored cell takes over any buffer, which the destructor releases; the local copy must
    // not release it as well.
    values_.push_back(value);
    const auto index = static_cast<int32_t>(values_.size() - 1);
    if (k == 2) {
      item.high = index;
    } else {
      item.low = index;
    }
  }
  items_.push_back(item);
  return kOk;
}

int32_t CSelectivityEstimator::EstimateInList(const ConditionPredicate& p, const ExpressionReach& left,
                                              uint32_t node) {
  if ((left.tables & TableBit(question_.table_number)) == 0) return kOk;
  // The count stays 1 for a subquery, whose number of values is not known here, and for a list
  // record that does not load.
  int32_t count = 1;
  InListRecord list{};
  if (document_.Load(p.right, list) && list.kind != kInListSubquery) count = static_cast<int32_t>(list.count);
  ColumnReference column{};
  // 2 lies outside the range of a share and marks "no answer yet". A result above 1 from
  // InListHeuristic is treated the same way, and the default share replaces it.
  double share = 2;
  if (document_.PlainColumn(p.left, column) && column.table_number == question_.table_number) {
    share = InListHeuristic(question_.table, column.column, p.code, count);
  }
  if (share > 1) share = DefaultSelectivity(p.code, question_.table, count);
  if (p.negation != 0) share = 1.0 - share;
  PushValue(std::clamp(share, 0.0, 1.0), node);
  return kOk;
}

// False means the bound cannot be placed on the column's numeric scale. The merging code then
// leaves both items alone instead of guessing which bound is tighter.
bool CSelectivityEstimator::Measured(const EstimateItem& item, int32_t index, double& out) const {
  const ValueCell* value = Value(index);
  return value != nullptr && MeasureBound(*value, ColumnType(question_.table, item.column), out);
}

double CSelectivityEstimator::ItemSelectivity(const EstimateItem& item) const {
  if (item.kind == kItemValue) return item.selectivity;
  if (item.kind == kItemJoin) return JoinEqualitySelectivity(item);
  const ColumnStatistics* column = ColumnStatsOf(statistics_, item.column);
  const ValueCell* low = Value(item.low);
  const ValueCell* high = Value(item.high);
  // Both column statistics and an evaluated first bound are needed. Without either, or with a code
  // the switch does not answer, the heuristic below decides.
  if (column != nullptr && low != nullptr) {
    switch (item.code) {
      case kSelectNullSafeEqual:
      case kKindEqual: return column->EqualFraction(*low);
      case kKindNotEqual: return 1.0 - column->EqualFraction(*low);
      case kKindGreater: return column->FractionAbove(*low, false);
      case kKindGreaterEqual: return column->FractionAbove(*low, true);
      case kKindLess: return column->FractionBelow(*low, false);
      case kKindLessEqual: return column->FractionBelow(*low, true);
      default:
        if (IsRange(item.code) && high != nullptr) {
          const Interval range = IntervalOf(item);
          return column->RangeFraction(*low, range.low_inclusive, *high, range.high_inclusive);
        }
        break;
    }
  }
  return ColumnComparisonHeuristic(question_.table, item.column, item.code, low, high);
}

double CSelectivityEstimator::JoinEqualitySelectivity(const EstimateItem& item) const {
  const ObjectInfo* other =
      question_.table_of != nullptr ? question_.table_of(question_.owner, item.other_table) : nullptr;
  const ColumnStatistics* mine = ColumnStatsOf(statistics_, item.column);
  const ColumnStatistics* theirs = ColumnStatsOf(StatisticsOf(other), item.other_column);
  if (mine != nullptr && theirs != nullptr) {
    // With equality shares of 0.01 and 0.25 the result is 0.25: the column with more repeated
    // values sets the estimate, which keeps it from being too low.
    return std::max<double>(mine->equality_selectivity, theirs->equality_selectivity);
  }
  return DefaultSelectivity(kKindEqual, question_.table, 1);
}

// Intersects the ranges that AND puts on one column, so that a > 5 AND a < 10 is valued as one
// open range rather than as two independent shares. The result goes into the later item, which can
// then absorb further ones.
void CSelectivityEstimator::MergeRanges(std::vector<EstimateItem>& group) const {
  // `group` runs from the top of the stack down: an earlier entry was
  // pushed later.
  for (size_t a = 0; a < group.size(); ++a) {
    for (size_t b = a + 1; b < group.size(); ++b) {
      EstimateItem& later = group[a];
      EstimateItem& earlier = group[b];
      if (later.kind != kItemComparison || earlier.kind != kItemComparison || later.column != earlier.column ||
          !IsMergeable(later.code) || !IsMergeable(earlier.code)) {
        continue;
      }
      // Works on a copy, so if one side merges but the other cannot be measured, both items remain
      // as they were.
      Interval x = IntervalOf(later);
      const Interval y = IntervalOf(earlier);
      double xv = 0;
      double yv = 0;
      bool merged = true;
      if (y.low >= 0) {
        if (x.low < 0) {
          x.low = y.low, x.low_inclusive = y.low_inclusive;
        } else if (Measured(later, x.low, xv) && Measured(earlier, y.low, yv)) {
          // The higher low bound wins, and at equal values the exclusive one: a >= 5 AND a > 5
          // becomes a > 5. The high side mirrors this.
          if (yv > xv || (yv == xv && !y.low_inclusive)) x.low = y.low, x.low_inclusive = y.low_inclusive;
        } else {
          merged = false;
        }
      }
      if (merged && y.high >= 0) {
        if (x.high < 0) {
          x.high = y.high, x.high_inclusive = y.high_inclusive;
        } else if (Measured(later, x.high, xv) && Measured(earlier, y.high, yv)) {
          if (yv < xv || (yv == xv && !y.high_inclusive)) x.high = y.high, x.high_inclusive = y.high_inclusive;
        } else {
          merged = false;
        }
      }
      if (!merged) continue;
      StoreInterval(x, later);
      earlier.kind = 0;  // dropped
    }
  }
}

void CSelectivityEstimator::DropLooserBounds(std::vector<EstimateItem>& group) const {
  for (size_t a = 0; a < group.size(); ++a) {
    for (size_t b = a + 1; b < group.size(); ++b) {
      EstimateItem& later = group[a];
      EstimateItem& earlier = group[b];
      if (later.kind != kItemComparison || earlier.kind != kItemComparison || later.column != earlier.column) continue;
      const bool lower = IsLowerBound(later.code) && IsLowerBound(earlier.code);
      const bool upper = IsUpperBound(later.code) && IsUpperBound(earlier.code);
      double lv = 0;
      double ev = 0;
      // Only bounds facing the same way are compared. For a < 5 OR a > 10 neither covers the
      // other, so both stay and their shares are added.
      if ((!lower && !upper) || !Measured(later, later.low, lv) || !Measured(earlier, earlier.low, ev)) continue;
      // Under OR the wider bound covers the narrower one.
      EstimateItem* dropped = nullptr;
      if (lv == ev) {
        const bool strict = later.code == kKindGreater || later.code == kKindLess;
        dropped = strict ? &later : &earlier;
      } else {
        // For a > 5 OR a > 10 the later item measures 10 against 5, so it is the narrower lower
        // bound and is dropped. Keeping both would count the rows above 10 twice.
        const bool later_wider = lower ? lv < ev : lv > ev;
        dropped = later_wider ? &earlier : &later;
      }
      dropped->kind = 0;
    }
  }
}

void CSelectivityEstimator::Combine(Connective connective, uint32_t node) {
  std::vector<EstimateItem> group;
  while (!items_.empty() && items_.back().node >= node) {
    // Items beyond the limit are still popped, though not weighed; left on the stack, they would
    // be mixed into an enclosing connective.
    if (group.size() < kMostCombined) group.push_back(items_.back());
    items_.pop_back();
  }
  for (EstimateItem& item : group) {
    if (item.kind != kItemJoin) continue;
    item.selectivity = JoinEqualitySelectivity(item);
    item.kind = kItemValue;
  }
  double result = 1;
  if (connective == Connective::kAnd) {
    // A join question never pushes comparison items, so it has no ranges to merge.
    if (question_.bound == 0) MergeRanges(group);
    double smallest = 1;
    int narrowing = 0;
    for (const EstimateItem& item : group) {
      if (item.kind == 0) continue;
      const double s = ItemSelectivity(item);
      result *= s;
      smallest = std::min(smallest, s);
      if (s <= kNarrowing) ++narrowing;
    }
    // Without statistics the items are not independent enough to
    // multiply: the narrowest one, halved for each further narrowing one.
    if (!HasStatistics()) result = smallest * (narrowing >= 2 ? std::pow(0.5, narrowing - 1) : 1.0);
  } else {
    DropLooserBounds(group);
    double sum = 0;
    bool narrowing = false;
    for (const EstimateItem& item : group) {
      if (item.kind == 0) continue;
      const double s = ItemSelectivity(item);
      if (s > kNarrowing) continue;
      narrowing = true;
      sum = std::min(sum + s, 1.0);
    }
    result = narrowing ? sum : 1.0;
  }
  // Tagged with the nearest enclosing connective so that its Combine picks the value up. In (a OR
  // b) AND (c OR d) the nodes are 1, 2 and 3: the first OR's result carries 1, so the second OR,
  // popping from 3 up, stops before it.
  PushValue(result, markers_.empty() ? 1 : markers_.back().node);
}

}  // namespace trelun
