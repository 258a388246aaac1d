// Filters of an outer WHERE copied into the block of a derived table or a
// view before that block is planned. A row the outer WHERE drops would be
// made only to be thrown away; with the filter in its own WHERE the block
// reads only rows that can survive, and an index serves the filter
// (`SELECT … FROM (SELECT … FROM big) d WHERE d.id = 5` reads one row of
// big, not all of it). The outer WHERE keeps every predicate, so each row
// still meets the whole condition; the copy only removes rows earlier.
//
// Removing rows early gives the same answer only where the block's rows do
// not depend on each other: no LIMIT, GROUP BY, DISTINCT, aggregate, set
// operation, HAVING, hierarchy, ROWNUM or user variable in the block, and
// no outer join above it in the outer block (a filter on its side would
// change which rows an outer join NULL-extends). Only predicates of the
// outer AND chain are copied, and only those that compare the derived
// table's plain columns with each other or with literals; anything else
// (expressions, sub-queries, outer columns, parameters) stays outside.
#include <strings.h>

#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/condition_codes.h"
#include "core/session/condition_walk.h"
#include "core/session/expression_class.h"
#include "server/sql/binder/derived_block_checks.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/front/condition_parser.h"
#include "server/sql/front/view_reference.h"
#include "server/sql/records/column_reference.h"

namespace trelun {
namespace {

constexpr uint32_t kNameLimit = 255;
constexpr uint32_t kMostFilterDepth = 64;
// Predicate codes a copied filter may carry: LIKE and NOT LIKE, <=>, the
// six comparisons, BETWEEN, IS and IS NOT.
constexpr uint8_t kPredicateComparisonFirst = 20;
constexpr uint8_t kPredicateComparisonLast = 25;
constexpr uint8_t kPredicateBetween = 27;
constexpr uint8_t kPredicateIs = 34;
constexpr uint8_t kPredicateIsNot = 35;

bool IsCopiedCode(uint8_t code) {
  return code == kPredicateLike || code == kPredicateNotLike || code == kPredicateNullSafeEqual ||
         (code >= kPredicateComparisonFirst && code <= kPredicateComparisonLast) || code == kPredicateBetween ||
         code == kPredicateIs || code == kPredicateIsNot;
}

// Whether an operand makes a block's rows depend on the rows before them:
// ROWNUM numbers them, a user variable may carry a value from one to the next.
int32_t NoteOrderDependentOperand(const ExprBytes& expr, uint8_t kind, uint32_t position, bool* stop,
                                  void* context) {
  if (kind != kOperandIsValue) return kOk;
  const uint8_t* place = expr.At(position, sizeof(OperandRecord));
  if (place == nullptr) return kOk;
  const auto operand = LoadRecord<OperandRecord>(place);
  bool found = operand.kind == static_cast<uint8_t>(OperandKind::kUserVariable);
  if (operand.kind == static_cast<uint8_t>(OperandKind::kColumn) && operand.length > 0) {
    const uint8_t* name = expr.At(position + uint32_t{sizeof(OperandRecord)}, static_cast<uint32_t>(operand.length));
    found = name != nullptr && name[operand.length - 1] == '\0' &&
            strcasecmp(reinterpret_cast<const char*>(name), "ROWNUM") == 0;
  }
  if (found) {
    *static_cast<bool*>(context) = true;
    *stop = true;
  }
  return kOk;
}

bool TreeDependsOnRowOrder(const DocumentView& view, uint32_t root) {
  if (root == 0) return false;
  const uint32_t used = view.UsedSize();
  const ExprBytes expr{view.HeadAt(used), used};
  bool found = false;
  bool stop = false;
  // A damaged tree counts as dependent: nothing is copied into its block.
  return WalkExpressionTree(expr, root, NoteOrderDependentOperand, &stop, &found) != kOk || found;
}

// Names every table answers to (ROWID, ROWNUM, ROWTIMESTAMP): an outer
// reference by such a name is the outer block's own, whatever the derived
// table's items are called.
bool IsPseudoColumnName(const char* name) {
  return strcasecmp(name, "ROWID") == 0 || strcasecmp(name, "ROWNUM") == 0 || strcasecmp(name, "ROWTIMESTAMP") == 0;
}

}  // namespace

uint32_t LoneOperand(const DocumentView& view, uint32_t expression) {
  ExprNodeRecord node{};
  if (!view.Load(expression, node)) return 0;
  if (node.op != 0 || node.left_kind != kOperandIsValue || node.right_kind != kNoRightOperand) return 0;
  return node.left;
}

bool ConditionDependsOnRowOrder(const DocumentView& view, uint32_t node, uint32_t depth) {
  if (node == 0) return false;
  CondNodeRecord c{};
  if (depth > kMostFilterDepth || !view.Load(node, c)) return true;
  for (const auto& [kind, handle] : {std::pair{c.left_kind, c.left}, std::pair{c.right_kind, c.right}}) {
    if (kind == kCondOperandNode && ConditionDependsOnRowOrder(view, handle, depth + 1)) return true;
    if (kind != kCondOperandPredicate) continue;
    ConditionPredicate p{};
    if (!view.Load(handle, p)) return true;
    if (TreeDependsOnRowOrder(view, p.left) || TreeDependsOnRowOrder(view, p.third)) return true;
    if (p.right_class != kClassInList && TreeDependsOnRowOrder(view, p.right)) return true;
  }
  return false;
}

// A join tree with inner joins only: a filter on any of its tables keeps
// exactly the joined rows that meet it.
bool JoinTreeIsInner(const DocumentView& view, uint32_t node, uint32_t depth) {
  JoinNode join{};
  if (depth > kMaxJoinTables || !view.Load(node, join)) return false;
  if (join.kind != kJoinNodeJoin) return true;
  if (join.join_kind != kJoinInner && join.join_kind != kJoinStraight) return false;
  return JoinTreeIsInner(view, join.left, depth + 1) && JoinTreeIsInner(view, join.right, depth + 1);
}

bool CExecutePlanManager::TakesOuterFilters(uint32_t outer, uint32_t inner) const {
  QueryBlock o{};
  QueryBlock i{};
  BlockClauses outer_clauses{};
  if (outer == 0 || !view_.Load(outer, o) || !view_.Load(inner, i)) return false;
  // The block of an UPDATE or DELETE (marked so until it is bound) filters
  // the rows it writes; its derived tables are left as they are.
  if (o.update_delete != 0 || o.clauses == 0 || !view_.Load(o.clauses, outer_clauses)) return false;
  if (outer_clauses.where == 0 || outer_clauses.outer_merge != kOuterMergeNone || outer_clauses.connect_by != 0 ||
      outer_clauses.match_table != 0) {
    return false;
  }
  if (o.join_root != 0 && !JoinTreeIsInner(view_, o.join_root, 0)) return false;
  if (i.set_link != 0 || i.group_by != 0 || i.limit_form != kLimitFormNone || i.distinct != 0 || i.aggregate != 0 ||
      i.into_chain != 0 || i.outfile_name != 0 || i.from_count == 0) {
    return false;
  }
  if (i.clauses == 0) return true;
  BlockClauses inner_clauses{};
  if (!view_.Load(i.clauses, inner_clauses)) return false;
  return inner_clauses.having == 0 && inner_clauses.connect_by == 0 && inner_clauses.match_table == 0 &&
         inner_clauses.outer_merge == kOuterMergeNone && !ConditionDependsOnRowOrder(view_, inner_clauses.where, 0);
}

bool CExecutePlanManager::ViewMerges(const TableRef& ref) const {
  ViewReference usage{};
  QueryBlock i{};
  if (!view_.Load(ref.schema, usage) || usage.materialised != 0 || !view_.Load(ref.name, i)) return false;
  if (i.set_link != 0 || i.group_by != 0 || i.limit_form != kLimitFormNone || i.distinct != 0 || i.aggregate != 0 ||
      i.from_count == 0) {
    return false;
  }
  BlockClauses clauses{};
  return i.clauses == 0 || (view_.Load(i.clauses, clauses) && clauses.having == 0 && clauses.connect_by == 0);
}

bool CExecutePlanManager::SelectListTakesFilters(uint32_t block) const {
  QueryBlock b{};
  if (!view_.Load(block, b) || b.aggregate != 0) return false;
  uint32_t item = b.first_select_item;
  for (uint32_t n = 0; item != 0 && n < kMaxChainLength; ++n) {
    BoundSelectItem select{};
    if (!view_.Load(item, select)) return false;
    if (select.expression_class == kClassAggregate || select.aggregate_slots != 0) return false;
    if (TreeDependsOnRowOrder(view_, select.expression)) return false;
    item = select.next;
  }
  return true;
}

int32_t CExecutePlanManager::CopyOuterFilters(const DerivedFilterTarget& target) {
  if (!SelectListTakesFilters(target.inner_block)) return kOk;
  QueryBlock outer{};
  BlockClauses clauses{};
  if (!view_.Load(target.outer_block, outer) || !view_.Load(outer.clauses, clauses)) return kOk;
  return CopyOuterFilterNode(target, clauses.where, 0);
}

int32_t CExecutePlanManager::CopyOuterFilterNode(const DerivedFilterTarget& target, uint32_t node, uint32_t depth) {
  CondNodeRecord c{};
  if (depth > kMostFilterDepth || !view_.Load(node, c)) return kOk;
  // Only the AND chain: one side of an OR, or anything under NOT, is no
  // filter every row must pass.
  if (c.negation != 0 || (c.connective != kConnectiveSingle && c.connective != kConnectiveAnd)) return kOk;
  for (const auto& [kind, handle] : {std::pair{c.left_kind, c.left}, std::pair{c.right_kind, c.right}}) {
    if (kind == kCondOperandNode) {
      if (int32_t rc = CopyOuterFilterNode(target, handle, depth + 1); rc != kOk) return rc;
      continue;
    }
    if (kind != kCondOperandPredicate) continue;
    uint32_t copy = 0;
    if (int32_t rc = CopyFilterPredicate(target, handle, copy); rc != kOk) return rc;
    if (copy == 0) continue;
    if (int32_t rc = AndIntoWhere(target.inner_block, copy); rc != kOk) return rc;
  }
  return kOk;
}

int32_t CExecutePlanManager::CopyFilterPredicate(const DerivedFilterTarget& target, uint32_t predicate,
                                                 uint32_t& copy) {
  copy = 0;
  ConditionPredicate p{};
  if (!view_.Load(predicate, p) || !IsCopiedCode(p.code) || p.outer_side > kOuterSideNone || p.bind_flags != 0) {
    return kOk;
  }
  if (p.right_class == kClassInList || p.left == 0 || p.right == 0) return kOk;
  bool column = false;
  ConditionPredicate made = p;
  for (uint32_t* side : {&made.left, &made.right, &made.third}) {
    if (*side == 0) continue;
    bool side_column = false;
    uint32_t side_copy = 0;
    if (int32_t rc = CopyFilterSide(target, *side, side_column, side_copy); rc != kOk) return rc;
    if (side_copy == 0) return kOk;
    column = column || side_column;
    *side = side_copy;
  }
  // A predicate of literals alone filters every block alike: it stays out.
  if (!column) return kOk;
  made.join_position = 0;
  made.last_answer = 0;
  uint32_t at = 0;
  if (int32_t rc = view_.Append(sizeof made, true, at); rc != kOk) return rc;
  (void)view_.Store(at, made);  // appended above
  copy = at;
  return kOk;
}

int32_t CExecutePlanManager::CopyFilterSide(const DerivedFilterTarget& target, uint32_t expression, bool& column,
                                            uint32_t& copy) {
  copy = 0;
  column = false;
  const uint32_t operand = LoneOperand(view_, expression);
  OperandRecord record{};
  if (operand == 0 || !view_.Load(operand, record) || record.length < 0) return kOk;
  uint32_t made = 0;
  if (record.kind == static_cast<uint8_t>(OperandKind::kLiteral)) {
    const uint32_t size = uint32_t{sizeof record} + static_cast<uint32_t>(record.length);
    const uint8_t* from = view_.At(operand, size);
    if (from == nullptr) return kOk;
    if (int32_t rc = view_.Append(size, false, made); rc != kOk) return rc;
    // Both read again after the append, which may have moved the buffer.
    std::memmove(view_.At(made, size), view_.At(operand, size), size);
  } else if (record.kind == static_cast<uint8_t>(OperandKind::kColumn)) {
    if (record.all_columns != 0 || record.path_form != 0 || record.column_number != 0 || record.introducer != 0 ||
        record.length == 0 || (record.table_number != 0 && record.table_number != target.table_number)) {
      return kOk;
    }
    const char* name = view_.Text(operand + uint32_t{sizeof record}, kNameLimit);
    const uint32_t item = name != nullptr && !IsPseudoColumnName(name) ? DerivedItemNamed(target, name) : 0;
    BoundSelectItem select{};
    if (item == 0 || !view_.Load(item, select)) return kOk;
    // The item must be one column of the block's own tables.
    ColumnReference reference{};
    const uint32_t inner = LoneOperand(view_, select.expression);
    if (inner == 0 || !view_.Load(inner, reference) || reference.kind != static_cast<uint8_t>(OperandKind::kColumn) ||
        reference.all_columns != 0 || reference.path_form != 0 || reference.query_level != query_level_ ||
        reference.table_number == 0 || reference.column == 0 || reference.column >= kRowTimestampColumn ||
        reference.length <= 0) {
      return kOk;
    }
    const char* base = view_.Text(inner + uint32_t{sizeof reference}, kNameLimit);
    if (base == nullptr) return kOk;
    // A column read through a view or derived table merged into the block
    // is named as the block names it: that table's is not in its FROM list
    // until the block is bound.
    uint8_t table_number = reference.table_number;
    for (const MergedDerived& merged : merged_derived_) {
      if (merged.outer_block == target.inner_block && merged.base_number == table_number) {
        table_number = merged.derived_number;
      }
    }
    if (int32_t rc = CopyColumnOperand(table_number, base, made); rc != kOk) return rc;
    column = true;
  } else {
    return kOk;
  }
  uint32_t node = 0;
  if (int32_t rc = view_.Append(sizeof(ExprNodeRecord), true, node); rc != kOk) return rc;
  ExprNodeRecord lone{};
  lone.left_kind = kOperandIsValue;
  lone.right_kind = kNoRightOperand;
  lone.left = made;
  (void)view_.Store(node, lone);  // appended above
  copy = node;
  return kOk;
}

int32_t CExecutePlanManager::CopyColumnOperand(uint8_t table_number, const char* name, uint32_t& copy) {
  // Copied before the append: `name` lies in the buffer that grows.
  char kept[kNameLimit + 1];
  const size_t length = strnlen(name, kNameLimit);
  std::memcpy(kept, name, length);
  kept[length] = '\0';
  OperandRecord record{};
  record.kind = static_cast<uint8_t>(OperandKind::kColumn);
  record.table_number = table_number;
  record.length = static_cast<int32_t>(length + 1);
  const uint32_t size = uint32_t{sizeof record} + static_cast<uint32_t>(length + 1);
  if (int32_t rc = view_.Append(size, false, copy); rc != kOk) return rc;
  uint8_t* place = view_.At(copy, size);
  std::memcpy(place, &record, sizeof record);
  std::memcpy(place + sizeof record, kept, length + 1);
  return kOk;
}

uint32_t CExecutePlanManager::DerivedItemNamed(const DerivedFilterTarget& target, const char* name) const {
  QueryBlock b{};
  if (!view_.Load(target.inner_block, b)) return 0;
  ViewColumnNames columns{};
  if (target.view_usage != 0 && !LoadViewColumnNames(target.view_usage, columns)) return 0;
  uint32_t item = b.first_select_item;
  uint32_t named = 0;
  for (uint32_t n = 0; item != 0 && n < kMaxChainLength; ++n) {
    SelectItem select{};
    if (!view_.Load(item, select)) return 0;
    if (select.hidden == 0) {
      // A view's items take the names it stored, as the view's binding
      // gives them; a derived table's show their alias or their text.
      uint32_t shown = 0;
      if (target.view_usage != 0) {
        shown = ViewItemName(columns, item, named);
        if (shown != 0) ++named;
      } else {
        shown = select.alias != 0 && select.alias_size != 0 ? select.alias : select.text;
      }
      const char* text = shown != 0 ? view_.Text(shown, kNameLimit) : nullptr;
      if (text != nullptr && strcasecmp(text, name) == 0) return item;
    }
    item = select.next;
  }
  return 0;
}

int32_t CExecutePlanManager::AndIntoWhere(uint32_t block, uint32_t predicate) {
  QueryBlock b{};
  if (!view_.Load(block, b)) return kBadArgument;
  if (b.clauses == 0) {
    uint32_t clauses = 0;
    if (int32_t rc = view_.Append(sizeof(BlockClauses), true, clauses); rc != kOk) return rc;
    b.clauses = clauses;
    (void)view_.Store(block, b);  // loaded above
  }
  BlockClauses clauses{};
  if (!view_.Load(b.clauses, clauses)) return kBadArgument;
  CondNodeRecord root{};
  const bool single = clauses.where != 0 && view_.Load(clauses.where, root) && root.negation == 0 &&
                      root.connective == kConnectiveSingle && root.left_kind == kCondOperandPredicate &&
                      root.right_kind == kNoRightOperand;
  if (single) {
    // One predicate becomes the AND of two in its own node.
    root.connective = kConnectiveAnd;
    root.right_kind = kCondOperandPredicate;
    root.right = predicate;
    (void)view_.Store(clauses.where, root);  // loaded above
    return kOk;
  }
  CondNodeRecord made{};
  if (clauses.where == 0) {
    made.connective = kConnectiveSingle;
    made.left_kind = kCondOperandPredicate;
    made.left = predicate;
    made.right_kind = kNoRightOperand;
  } else {
    made.connective = kConnectiveAnd;
    made.left_kind = kCondOperandNode;
    made.left = clauses.where;
    made.right_kind = kCondOperandPredicate;
    made.right = predicate;
  }
  uint32_t node = 0;
  if (int32_t rc = view_.Append(sizeof made, true, node); rc != kOk) return rc;
  (void)view_.Store(node, made);  // appended above
  clauses.where = node;
  (void)view_.Store(b.clauses, clauses);  // loaded above
  return kOk;
}

}  // namespace trelun
