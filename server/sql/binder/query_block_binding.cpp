// The query block binder: a block's FROM list, select list, join
// conditions, WHERE and HAVING, GROUP BY and ORDER BY (positions, and the
// grouping order taking over an ORDER BY it covers), the hidden items
// HAVING reads, CONNECT BY, and the block's LIMIT; then the block's plan
// (query_block_planning.cpp).
#include <algorithm>
#include <utility>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/condition_codes.h"
#include "core/session/condition_walk.h"
#include "core/session/expression_class.h"
#include "core/values/conversions/value_accessors.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/binder/limit_count_value.h"
#include "server/sql/binder/operator_result_type.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/records/expression_records.h"

namespace trelun {
namespace {

constexpr uint32_t kSelectPositionByte = 5;  // of an ExprNodeRecord
constexpr int64_t kLargestLimit = 2147483647;

// What the binder keeps per block; a nested block saves and restores it.
struct BlockState {
  bool condition;
  bool aliases;
  uint32_t alias_list;
  int64_t forced_limit;
};

}  // namespace

int32_t CExecutePlanManager::BindUnionChain(uint32_t block) {
  uint32_t first = 0;
  for (uint32_t n = 0; block != 0 && n < kMaxChainLength; ++n) {
    QueryBlock b{};
    if (!view_.Load(block, b)) return kBadArgument;
    if (int32_t rc = BindQueryBlock(block); rc != kOk) return rc;
    if (first == 0) {
      first = block;
    } else if (int32_t rc = CheckUnionColumns(first, block); rc != kOk) {
      return rc;
    }
    SetOperationLink link{};
    block = b.set_link != 0 && view_.Load(b.set_link, link) ? link.right : 0;
  }
  return kOk;
}

uint32_t CExecutePlanManager::VisibleItemCount(uint32_t block) const {
  QueryBlock b{};
  uint32_t count = 0;
  uint32_t item = view_.Load(block, b) ? b.first_select_item : 0;
  for (uint32_t n = 0; item != 0 && n < kMaxChainLength; ++n) {
    SelectItem select{};
    if (!view_.Load(item, select)) break;
    if (select.hidden == 0) ++count;
    item = select.next;
  }
  return count;
}

int32_t CExecutePlanManager::CheckUnionColumns(uint32_t first, uint32_t other) const {
  const uint32_t expected = VisibleItemCount(first);
  if (expected == 0) return kNullArgument;
  return VisibleItemCount(other) == expected ? kOk : kUnionFieldCountMismatch;
}

int32_t CExecutePlanManager::BindQueryBlock(uint32_t block) {
  QueryBlock b{};
  if (!view_.Load(block, b)) return kBadArgument;
  // Taken before the FROM list binds: a derived table inside names its own.
  DerivedFilterTarget filters{};
  if (filter_target_.inner_block == block) std::swap(filters, filter_target_);
  const BlockState saved{binding_condition_, aliases_allowed_, alias_list_, forced_row_limit_};
  binding_condition_ = false;
  aliases_allowed_ = false;
  alias_list_ = 0;
  forced_row_limit_ = -1;
  if (int32_t rc = PushScope(block); rc != kOk) return rc;
  const size_t mark = references_.size();
  int32_t rc = BindFromList(block);
  if (rc == kOk && view_.Load(block, b)) {
    b.update_delete = static_cast<uint8_t>(query_level_);
    (void)view_.Store(block, b);  // loaded above
  }
  alias_list_ = b.first_select_item;
  if (rc == kOk) rc = BindSelectList(block);
  if (rc == kOk && filters.inner_block != 0) rc = CopyOuterFilters(filters);
  if (rc == kOk) rc = BindBlockClauses(block);
  if (rc == kOk) rc = FoldMergedTables(block);
  if (rc == kOk) rc = RecordBlockReferences(block, mark);
  if (rc == kOk && block != merging_block_) rc = PlanQueryBlock(block);
  if (rc == kOk && query_level_ == 1 && context_->main_object == nullptr && view_.Load(block, b)) {
    BoundTableRef first{};
    if (view_.Load(b.first_table_ref, first)) context_->main_object = SlotObject(first.table_number);
  }
  PopScope();
  binding_condition_ = saved.condition;
  aliases_allowed_ = saved.aliases;
  alias_list_ = saved.alias_list;
  forced_row_limit_ = saved.forced_limit;
  return rc;
}

// The part of a block's WHERE whose predicates may be put in a cheaper
// order. The outer joins' conditions stand in front of the WHERE proper
// and are ordered each on its own with its join: a predicate moved across
// would change which rows a join NULL-extends.
uint32_t CExecutePlanManager::WherePartToOrder(const BlockClauses& clauses) const {
  if (clauses.outer_merge == kOuterMergeWholeWhere) return 0;
  if (clauses.outer_merge != kOuterMergeAndedWithTree) return kOrderWholeCondition;
  CondNodeRecord top{};
  if (!view_.Load(clauses.where, top) || top.right_kind != kCondOperandNode) return 0;
  return top.right;
}

int32_t CExecutePlanManager::BindBlockClauses(uint32_t block) {
  QueryBlock b{};
  if (!view_.Load(block, b)) return kBadArgument;
  if (b.into_chain != 0) {
    if (int32_t rc = CheckIntoTargets(block); rc != kOk) return rc;
  }
  BlockClauses clauses{};
  const bool has_clauses = b.clauses != 0 && view_.Load(b.clauses, clauses);
  if (has_clauses && clauses.match_table != 0) return kGraphMatchNotBuilt;
  alias_list_ = b.first_select_item;
  if (b.join_root != 0) {
    if (int32_t rc = BindJoinConditions(b.join_root, 0); rc != kOk) return rc;
  }
  aliases_allowed_ = true;
  if (has_clauses) {
    if (int32_t rc = BindCondition(clauses.where, true, WherePartToOrder(clauses)); rc != kOk) return rc;
    if (clauses.having != 0) {
      if (int32_t rc = BindHaving(block, clauses.having); rc != kOk) return rc;
    }
    if (clauses.connect_by != 0) {
      if (int32_t rc = BindHierarchyClause(clauses.connect_by); rc != kOk) return rc;
    }
  }
  if (!view_.Load(block, b)) return kBadArgument;
  if (int32_t rc = BindOrderPositions(b.group_by, b.first_select_item, kGroupByInvalid); rc != kOk) return rc;
  if (int32_t rc = BindOrderPositions(b.order_by, b.first_select_item, kOrderByInvalid); rc != kOk) return rc;
  if (int32_t rc = BindOrderEntries(b.group_by); rc != kOk) return rc;
  if (int32_t rc = BindOrderEntries(b.order_by); rc != kOk) return rc;
  OrderByShownColumns(b.order_by, b.first_select_item);
  AlignGroupAndOrder(b.group_by, b.order_by);
  if (int32_t rc = CheckFullGroupBy(block); rc != kOk) return rc;
  return BindLimit(block);
}

int32_t CExecutePlanManager::BindJoinConditions(uint32_t join, uint32_t depth) {
  if (depth >= kMaxChainLength) return kInvalidExpression;
  JoinNode node{};
  if (!view_.Load(join, node)) return kBadArgument;
  if (node.kind != kJoinNodeJoin) return kOk;
  // ROWNUM bounds the block, not one join: none here.
  if (int32_t rc = BindCondition(node.condition, false); rc != kOk) return rc;
  if (int32_t rc = BindJoinConditions(node.left, depth + 1); rc != kOk) return rc;
  return BindJoinConditions(node.right, depth + 1);
}

int32_t CExecutePlanManager::BindOrderPositions(uint32_t list, uint32_t first_item, int32_t beyond) {
  OrderList head{};
  if (list == 0) return kOk;
  if (!view_.Load(list, head)) return kBadArgument;
  for (uint32_t k = 0; k < head.count; ++k) {
    const uint32_t at = head.entries + k * uint32_t{sizeof(OrderItem)};
    OrderItem entry{};
    if (!view_.Load(at, entry)) return kBadArgument;
    if (entry.position == 0) continue;
    // The n-th item the client sees: hidden items do not count.
    uint32_t item = first_item;
    uint32_t seen = 0;
    for (uint32_t n = 0; item != 0 && n < kMaxChainLength; ++n) {
      SelectItem select{};
      if (!view_.Load(item, select)) return kBadArgument;
      if (select.hidden == 0 && ++seen == entry.position) break;
      item = select.next;
    }
    if (item == 0) return beyond;
    entry.select_item = item;
    (void)view_.Store(at, entry);  // loaded above
  }
  return kOk;
}

int32_t CExecutePlanManager::BindOrderEntries(uint32_t list) {
  OrderList head{};
  if (list == 0) return kOk;
  if (!view_.Load(list, head)) return kBadArgument;
  for (uint32_t k = 0; k < head.count; ++k) {
    OrderItem entry{};
    if (!view_.Load(head.entries + k * uint32_t{sizeof(OrderItem)}, entry)) return kBadArgument;
    SelectItem item{};
    if (!view_.Load(entry.select_item, item)) return kBadArgument;
    // Every entry names an item of the list (the parser added a hidden one
    // for an expression), bound with the list: binding it again would bind
    // a sub-query's block twice.
    NoteShownColumn(entry.select_item);
  }
  return kOk;
}

namespace {

// The (table number, column) of a select item that is a plain column,
// {0, 0} otherwise.
std::pair<uint8_t, uint8_t> PlainColumnOfItem(const DocumentView& view, uint32_t select_item) {
  BoundSelectItem item{};
  if (!view.Load(select_item, item) || item.expression_class != kClassColumn || item.column == 0) {
    return {0, 0};
  }
  return {item.table_number, item.column};
}

// The same of a grouping or ordering entry's item.
std::pair<uint8_t, uint8_t> PlainColumnOf(const DocumentView& view, const OrderItem& entry) {
  return PlainColumnOfItem(view, entry.select_item);
}

}  // namespace

void CExecutePlanManager::OrderByShownColumns(uint32_t order_by, uint32_t first_item) {
  OrderList order{};
  if (order_by == 0 || !view_.Load(order_by, order)) return;
  for (uint32_t k = 0; k < order.count; ++k) {
    const uint32_t at = order.entries + k * uint32_t{sizeof(OrderItem)};
    OrderItem entry{};
    BoundSelectItem item{};
    if (!view_.Load(at, entry) || !view_.Load(entry.select_item, item) || item.hidden == 0) continue;
    const auto wanted = PlainColumnOf(view_, entry);
    if (wanted.second == 0) continue;
    uint32_t shown = first_item;
    for (uint32_t count = 0; shown != 0 && count < kMaxChainLength; ++count) {
      BoundSelectItem candidate{};
      if (!view_.Load(shown, candidate)) return;
      if (candidate.hidden == 0 && PlainColumnOfItem(view_, shown) == wanted) break;
      shown = candidate.next;
    }
    if (shown == 0) continue;
    entry.select_item = shown;
    (void)view_.Store(at, entry);  // loaded above
  }
}

void CExecutePlanManager::AlignGroupAndOrder(uint32_t group_by, uint32_t order_by) {
  OrderList group{};
  OrderList order{};
  if (group_by == 0 || order_by == 0 || !view_.Load(group_by, group) || !view_.Load(order_by, order)) return;
  if (order.count == 0 || group.count < order.count) return;
  OrderItem groups[kMaxOrderItems] = {};
  OrderItem orders[kMaxOrderItems] = {};
  for (uint32_t k = 0; k < group.count; ++k) {
    if (!view_.Load(group.entries + k * uint32_t{sizeof(OrderItem)}, groups[k])) return;
    if (PlainColumnOf(view_, groups[k]).second == 0) return;
  }
  for (uint32_t k = 0; k < order.count; ++k) {
    if (!view_.Load(order.entries + k * uint32_t{sizeof(OrderItem)}, orders[k])) return;
  }
  // Every ORDER BY column must be one of the GROUP BY columns.
  for (uint32_t k = 0; k < order.count; ++k) {
    const auto wanted = PlainColumnOf(view_, orders[k]);
    if (wanted.second == 0) return;
    uint32_t j = k;
    while (j < group.count && PlainColumnOf(view_, groups[j]) != wanted) ++j;
    if (j == group.count) return;
    // The grouping takes the ORDER BY's order and directions.
    std::swap(groups[j], groups[k]);
    groups[k].direction = orders[k].direction;
  }
  for (uint32_t k = 0; k < group.count; ++k) {
    (void)view_.Store(group.entries + k * uint32_t{sizeof(OrderItem)}, groups[k]);  // loaded above
  }
  order.covered = 1;
  (void)view_.Store(order_by, order);  // loaded above
}

int32_t CExecutePlanManager::BindHaving(uint32_t block, uint32_t having) {
  HavingNode node{};
  if (!view_.Load(having, node)) return kBadArgument;
  if (node.condition == 0) return kOk;
  // ROWNUM bounds rows before grouping, so none in HAVING.
  const uint32_t outer_block = having_block_;
  const uint32_t outer_level = having_level_;
  having_block_ = block;
  having_level_ = query_level_;
  const int32_t bound = BindCondition(node.condition, false);
  having_block_ = outer_block;
  having_level_ = outer_level;
  if (bound != kOk) return bound;
  // Each side HAVING compares that depends on the group is read from a
  // select item of the grouped row: hidden when the list has none.
  std::vector<uint32_t> pending{node.condition};
  while (!pending.empty() && pending.size() < kMaxChainLength) {
    CondNodeRecord c{};
    const uint32_t at = pending.back();
    pending.pop_back();
    if (!view_.Load(at, c)) return kInvalidExpression;
    for (const auto& [kind, handle] : {std::pair{c.left_kind, c.left}, std::pair{c.right_kind, c.right}}) {
      if (kind == 1) pending.push_back(handle);
      if (kind != 0) continue;
      ConditionPredicate p{};
      if (!view_.Load(handle, p)) return kInvalidExpression;
      // A sub-query tested as a set (EXISTS, IN, ALL, ANY) is run for the
      // group, once its rows are gone: the block's columns it reads come
      // from the grouped row.
      const uint32_t set = SetSubqueryOf(p);
      bool correlated = false;
      if (int32_t rc = ChainIsCorrelated(set, correlated); rc != kOk) return rc;
      if (correlated) {
        if (int32_t rc = GiveOuterColumnsGroupedCells(block, set); rc != kOk) return rc;
      }
      const bool in_list = p.code == kNodeOperatorIn || p.code == kNodeOperatorNotIn;
      for (const uint32_t side : {p.left, in_list || set != 0 ? 0u : p.right, p.third}) {
        if (side == 0) continue;
        if (int32_t rc = BindHavingSide(block, side); rc != kOk) return rc;
      }
    }
  }
  return kOk;
}

int32_t CExecutePlanManager::BindHavingSide(uint32_t block, uint32_t expression) {
  ExprNodeRecord n{};
  if (!view_.Load(expression, n)) return kInvalidExpression;
  if (n.op == 0 && (n.left_kind == kOperandIsStoredValue || IsFoldable(expression, 0))) return kOk;
  // A side that is an item's own expression (an alias) reads that item.
  QueryBlock b{};
  if (!view_.Load(block, b)) return kBadArgument;
  uint32_t item = b.first_select_item;
  for (uint32_t position = 1; item != 0 && position < kMaxChainLength; ++position) {
    SelectItem select{};
    if (!view_.Load(item, select)) return kBadArgument;
    if (Unwrapped(select.expression) == Unwrapped(expression)) {
      uint8_t* place = view_.At(expression, sizeof(ExprNodeRecord));
      if (place == nullptr) return kInvalidExpression;
      place[kSelectPositionByte] = static_cast<uint8_t>(position);
      return kOk;
    }
    item = select.next;
  }
  return AddHiddenItem(block, expression);
}

uint32_t CExecutePlanManager::SetSubqueryOf(const ConditionPredicate& p) const {
  if (p.code == kNodeOperatorIn || p.code == kNodeOperatorNotIn) {
    InListRecord list{};
    uint32_t block = 0;
    const bool subquery = view_.Load(p.right, list) && list.kind == kInListSubquery &&
                          view_.Load(p.right + uint32_t{sizeof(InListRecord)}, block);
    return subquery ? block : 0;
  }
  // Through parentheses to the sub-query operand.
  ExprNodeRecord n{};
  uint32_t node = p.right;
  for (uint32_t k = 0; k < kMaxExpressionDepth && node != 0 && view_.Load(node, n); ++k) {
    if (n.left_kind == kOperandIsCall || (n.op != 0 && n.op != node_operator::kParenthesis)) return 0;
    if (n.left_kind == kOperandIsSubquery) break;
    node = n.left_kind == kOperandIsNode ? n.left : 0;
  }
  if (node == 0 || n.left_kind != kOperandIsSubquery) return 0;
  if (p.code == kPredicateExists || p.code == kPredicateNotExists) return n.left;
  QueryBlock b{};
  const bool quantified = view_.Load(n.left, b) && (b.subquery_kind == kSubqueryAll || b.subquery_kind == kSubqueryAny);
  return quantified ? n.left : 0;
}

uint32_t CExecutePlanManager::Unwrapped(uint32_t node) const {
  ExprNodeRecord n{};
  for (uint32_t k = 0; k < kMaxExpressionDepth && view_.Load(node, n); ++k) {
    if (n.op != 0 || n.left_kind != kOperandIsNode) break;
    node = n.left;
  }
  return node;
}

int32_t CExecutePlanManager::AddHiddenItem(uint32_t block, uint32_t expression) {
  QueryBlock b{};
  if (!view_.Load(block, b)) return kBadArgument;
  uint32_t last = 0;
  uint32_t count = 0;
  for (uint32_t item = b.first_select_item; item != 0 && count < kMaxChainLength; ++count) {
    SelectItem select{};
    if (!view_.Load(item, select)) return kBadArgument;
    last = item;
    item = select.next;
  }
  // The grouped row has one cell per item, its place a byte.
  if (count + 1 >= kJsonDocumentColumn) return kInvalidExpression;
  uint32_t made = 0;
  if (int32_t rc = view_.Append(sizeof(SelectItem), false, made); rc != kOk) return rc;
  SelectItem hidden{};
  hidden.expression_class = GetExpressionClass(*arena_, expression);
  hidden.hidden = 1;
  hidden.expression = expression;
  (void)view_.Store(made, hidden);  // just appended
  if (last != 0) {
    SelectItem tail{};
    if (!view_.Load(last, tail)) return kBadArgument;
    tail.next = made;
    (void)view_.Store(last, tail);  // loaded above
  }
  if (!view_.Load(block, b)) return kBadArgument;
  if (last == 0) b.first_select_item = made;
  b.select_count += 1;
  (void)view_.Store(block, b);  // loaded above
  uint8_t* place = view_.At(expression, sizeof(ExprNodeRecord));
  if (place == nullptr) return kInvalidExpression;
  place[kSelectPositionByte] = static_cast<uint8_t>(count + 1);
  return kOk;
}

bool CExecutePlanManager::IsParameterMarker(uint32_t expression) const {
  return LoneOperandKind(expression) == static_cast<uint8_t>(OperandKind::kParameter);
}

uint8_t CExecutePlanManager::LoneOperandKind(uint32_t expression) const {
  ExprNodeRecord n{};
  OperandRecord operand{};
  const bool lone = view_.Load(expression, n) && n.op == 0 && n.left_kind == kOperandIsValue && view_.Load(n.left, operand);
  return lone ? operand.kind : uint8_t{0};
}

// SELECT ... INTO variables: one list, in the outermost block, naming as
// many variables as the block shows columns. The variables are set when
// the statement runs.
int32_t CExecutePlanManager::CheckIntoTargets(uint32_t block) const {
  QueryBlock b{};
  IntoTargetList list{};
  if (!view_.Load(block, b) || !view_.Load(b.into_chain, list)) return kBadArgument;
  if (query_level_ != 1 || list.previous != 0) return kMisplacedInto;
  uint32_t targets = 0;
  for (uint32_t cell = list.first; cell != 0 && targets < kMaxChainLength; ++targets) {
    IntoTargetCell target{};
    if (!view_.Load(cell, target)) return kBadArgument;
    cell = target.next;
  }
  return targets == VisibleItemCount(block) ? kOk : kIntoVariableCountMismatch;
}

int32_t CExecutePlanManager::BindLimit(uint32_t block) {
  QueryBlock b{};
  if (!view_.Load(block, b)) return kBadArgument;
  if (b.limit_form == kLimitFormExpressions) {
    int64_t values[2] = {0, 0};
    const uint32_t handles[2] = {static_cast<uint32_t>(b.limit_count), static_cast<uint32_t>(b.limit_offset)};
    if (handles[0] == 0) return kBadArgument;
    bool awaits_parameters = false;
    for (int k = 0; k < 2; ++k) {
      if (handles[k] == 0) continue;
      if (int32_t rc = BindExpression(handles[k]); rc != kOk) return rc;
      if (IsParameterMarker(handles[k])) {
        awaits_parameters = true;
        continue;
      }
      if (!IsFoldable(handles[k], 0)) return kBadArgument;
      ExprEvaluator evaluator;
      evaluator.arena = arena_;
      evaluator.folding = true;
      ValueCell value{};
      if (int32_t rc = evaluator.EvaluateExpression(handles[k], value); rc != kOk) return rc;
      // A parameter's value (frozen before binding) must be a count,
      // whatever type the client bound it as.
      const bool parameter = LoneOperandKind(handles[k]) == static_cast<uint8_t>(OperandKind::kFrozenVariable);
      int64_t count = ValueToBigint(value);
      const bool counts = !parameter || LimitCountOf(value, &count);
      if (value.OwnsBuffer()) value.ReleaseBuffer();
      if (!counts) return kIncorrectExecuteArguments;
      values[k] = std::clamp<int64_t>(count, 0, kLargestLimit);
    }
    // LIMIT ?: the expressions stay, bound, for the execution that has the
    // parameters' values (a ROWNUM bound has nowhere to go beside them).
    if (awaits_parameters) return forced_row_limit_ >= 0 ? kBadArgument : kOk;
    b.limit_form = kLimitFormConstants;
    b.limit_count = static_cast<int32_t>(values[0]);
    b.limit_offset = static_cast<int32_t>(values[1]);
  }
  if (forced_row_limit_ >= 0) {
    if (b.limit_form == kLimitFormConstants) {
      b.limit_count = static_cast<int32_t>(std::min<int64_t>(b.limit_count, forced_row_limit_));
    } else {
      b.limit_form = kLimitFormPaging;
      b.limit_offset = 0;
      b.limit_count = static_cast<int32_t>(forced_row_limit_);
    }
  } else if (b.limit_form == kLimitFormNone && session_.select_limit != 0) {
    b.limit_form = kLimitFormConstants;
    b.limit_offset = 0;
    b.limit_count = static_cast<int32_t>(std::min<uint64_t>(session_.select_limit, kLargestLimit));
  }
  (void)view_.Store(block, b);  // loaded above
  return kOk;
}

}  // namespace trelun
