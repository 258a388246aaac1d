// Derived tables and views merged into the block that reads them. A
// derived table or view that reads one table, shows plain columns of it and
// filters by a plain WHERE is no table of its own: the reading block reads
// that table in its place, its WHERE joins the reader's, and every name the
// reader gives one of its columns reads the base column. The join planner
// then sees the base table with all the conditions on it, so a key serves
// `SELECT … FROM v WHERE v.id = 5` and `… JOIN v ON v.id = t.x` alike,
// where reading the view whole first would make every row of it.
//
// A block merges only where its rows are exactly the rows of its table
// that meet its WHERE: no LIMIT, GROUP BY, DISTINCT, aggregate, ORDER BY,
// set operation, HAVING, hierarchy, ROWNUM, user variable or sub-query in
// it, and the reader joins it with inner joins only (its WHERE would
// otherwise belong to an outer join's condition). A view made with
// ALGORITHM = TEMPTABLE never merges. Blocks of UPDATE and DELETE keep
// reading their derived tables whole first: their rows are made before the
// first write.
#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/condition_codes.h"
#include "core/session/condition_walk.h"
#include "core/session/expression_class.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/object_kind.h"
#include "server/sql/binder/derived_block_checks.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/front/condition_parser.h"
#include "server/sql/front/table_slots.h"
#include "server/sql/front/view_reference.h"
#include "server/sql/optimizer/plan_document.h"
#include "server/sql/records/column_reference.h"
#include "server/sql/records/expression_records.h"

namespace trelun {
namespace {

constexpr uint32_t kMostConditionDepth = 64;

int32_t NoteSubqueryOperand(const ExprBytes&, uint8_t kind, uint32_t, bool* stop, void* context) {
  if (kind == kOperandIsSubquery) {
    *static_cast<bool*>(context) = true;
    *stop = true;
  }
  return kOk;
}

bool TreeReadsSubquery(const DocumentView& view, uint32_t root) {
  if (root == 0) return false;
  const uint32_t used = view.UsedSize();
  const ExprBytes expr{view.HeadAt(used), used};
  bool found = false;
  bool stop = false;
  return WalkExpressionTree(expr, root, NoteSubqueryOperand, &stop, &found) != kOk || found;
}

bool InListReadsSubquery(const DocumentView& view, uint32_t record) {
  InListRecord list{};
  if (!view.Load(record, list) || list.kind != kInListValues || list.count > kMaxChainLength) return true;
  for (uint32_t k = 0; k < list.count; ++k) {
    uint32_t root = 0;
    if (!view.Load(record + uint32_t{sizeof list} + 4 * k, root) || TreeReadsSubquery(view, root)) return true;
  }
  return false;
}

// Whether a condition holds a sub-query anywhere (EXISTS, IN, ALL, ANY or
// a scalar one); a damaged condition counts as holding one.
bool ConditionReadsSubquery(const DocumentView& view, uint32_t node, uint32_t depth) {
  if (node == 0) return false;
  CondNodeRecord c{};
  if (depth > kMostConditionDepth || !view.Load(node, c)) return true;
  for (const auto& [kind, handle] : {std::pair{c.left_kind, c.left}, std::pair{c.right_kind, c.right}}) {
    if (kind == kCondOperandNode && ConditionReadsSubquery(view, handle, depth + 1)) return true;
    if (kind != kCondOperandPredicate) continue;
    ConditionPredicate p{};
    if (!view.Load(handle, p) || p.code == kPredicateExists || p.code == kPredicateNotExists) return true;
    if (TreeReadsSubquery(view, p.left) || TreeReadsSubquery(view, p.third)) return true;
    const bool in_list = p.right_class == kClassInList;
    if (in_list ? InListReadsSubquery(view, p.right) : TreeReadsSubquery(view, p.right)) return true;
  }
  return false;
}

// Whether a parsed select item is one plain column or a star.
bool IsPlainColumnItem(const DocumentView& view, const SelectItem& item) {
  OperandRecord operand{};
  const uint32_t lone = LoneOperand(view, item.expression);
  return lone != 0 && view.Load(lone, operand) && operand.kind == static_cast<uint8_t>(OperandKind::kColumn) &&
         operand.path_form == 0 && operand.column_number == 0;
}

bool IsMergedTableKind(uint8_t kind) {
  return kind == static_cast<uint8_t>(ObjectKind::Table) || kind == static_cast<uint8_t>(ObjectKind::Table2) ||
         kind == static_cast<uint8_t>(ObjectKind::MemoryTable);
}

}  // namespace

bool CExecutePlanManager::MayMergeDerived(uint32_t outer, const TableRef& ref, uint32_t depth) const {
  QueryBlock o{};
  QueryBlock i{};
  if (depth > kMostConditionDepth || outer == 0 || !view_.Load(outer, o) || !view_.Load(ref.name, i)) return false;
  // Rows an UPDATE or DELETE reads through a derived table are made before
  // its first write; the write's own checks read them so.
  if (o.update_delete != 0 || !write_targets_.empty()) return false;
  BlockClauses outer_clauses{};
  if (o.clauses != 0 &&
      (!view_.Load(o.clauses, outer_clauses) || outer_clauses.outer_merge != kOuterMergeNone ||
       outer_clauses.connect_by != 0 || outer_clauses.match_table != 0)) {
    return false;
  }
  if (o.join_root != 0 && !JoinTreeIsInner(view_, o.join_root, 0)) return false;
  if (ref.reserved8[kViewReferenceFlag] != 0) {
    ViewReference usage{};
    if (!view_.Load(ref.schema, usage) || usage.materialised != 0) return false;
  }
  if (i.set_link != 0 || i.group_by != 0 || i.order_by != 0 || i.limit_form != kLimitFormNone || i.distinct != 0 ||
      i.aggregate != 0 || i.into_chain != 0 || i.outfile_name != 0 || i.from_count != 1 || i.join_root != 0 || i.calc_found_rows != 0) {
    return false;
  }
  BlockClauses clauses{};
  if (i.clauses != 0 &&
      (!view_.Load(i.clauses, clauses) || clauses.having != 0 || clauses.connect_by != 0 ||
       clauses.match_table != 0 || clauses.outer_merge != kOuterMergeNone ||
       ConditionDependsOnRowOrder(view_, clauses.where, 0) || ConditionReadsSubquery(view_, clauses.where, 0))) {
    return false;
  }
  uint32_t item = i.first_select_item;
  for (uint32_t n = 0; item != 0 && n < kMaxChainLength; ++n) {
    SelectItem select{};
    if (!view_.Load(item, select) || !IsPlainColumnItem(view_, select)) return false;
    item = select.next;
  }
  TableRef table{};
  if (!view_.Load(i.first_table_ref, table) || table.kind == kTableRefWith) return false;
  // A derived table or view inside merges first, then this one with it.
  return table.kind != kTableRefDerived || MayMergeDerived(ref.name, table, depth + 1);
}

bool CExecutePlanManager::RecordMergedDerived(uint32_t outer, uint32_t item, const TableRef& ref) {
  QueryBlock i{};
  BoundTableRef table{};
  if (!view_.Load(ref.name, i) || !view_.Load(i.first_table_ref, table)) return false;
  const uint8_t base = table.table_number;
  const ObjectInfo* object = SlotObject(base);
  if (table.derived != 0 || TableBit(base) == 0 || TableBit(ref.table_number) == 0 || object == nullptr ||
      !IsMergedTableKind(object->m_nObjectType) || MergedDerivedNumbered(ref.table_number) != nullptr) {
    return false;
  }
  uint32_t at = i.first_select_item;
  for (uint32_t n = 0; at != 0 && n < kMaxChainLength; ++n) {
    BoundSelectItem select{};
    if (!view_.Load(at, select)) return false;
    ColumnReference column{};
    const uint32_t lone = LoneOperand(view_, select.expression);
    if (select.hidden == 0 &&
        (lone == 0 || !view_.Load(lone, column) || column.kind != static_cast<uint8_t>(OperandKind::kColumn) ||
         column.all_columns != 0 || column.path_form != 0 || column.table_number != base ||
         column.query_level != query_level_ + 1 || column.column == 0 || column.column >= kFirstPseudoColumn)) {
      return false;
    }
    at = select.next;
  }
  merged_derived_.push_back(MergedDerived{outer, item, ref.name, ref.table_number, base});
  // The block's columns (its items, its WHERE and those of a block merged
  // into it) become the reader's.
  for (uint32_t k = 0; k < i.reference_count; ++k) {
    uint32_t handle = 0;
    ColumnReference column{};
    if (!view_.Load(i.references + k * uint32_t{sizeof handle}, handle) || !view_.Load(handle, column)) continue;
    if (column.query_level == query_level_ + 1) {
      column.query_level = static_cast<uint8_t>(query_level_);
      (void)view_.Store(handle, column);  // loaded above
    }
  }
  return true;
}

const CExecutePlanManager::MergedDerived* CExecutePlanManager::MergedDerivedNumbered(uint8_t table_number) const {
  for (const MergedDerived& merged : merged_derived_) {
    if (merged.derived_number == table_number) return &merged;
  }
  return nullptr;
}

bool CExecutePlanManager::MergedBaseColumn(uint8_t table_number, uint32_t position, ColumnReference& base) const {
  const MergedDerived* merged = MergedDerivedNumbered(table_number);
  QueryBlock i{};
  if (merged == nullptr || !view_.Load(merged->inner_block, i)) return false;
  const ObjectInfo* object = SlotObject(merged->base_number);
  if (object == nullptr) return false;
  base = ColumnReference{};
  base.kind = static_cast<uint8_t>(OperandKind::kColumn);
  base.table_number = merged->base_number;
  base.object_kind = object->m_nObjectType;
  base.object_id = object->m_nObjectID;
  // A table-only reference (COUNT(*)) and a pseudo-column read the base
  // table's row as they would the derived table's.
  if (position == 0 || position >= kFirstPseudoColumn) {
    base.column = static_cast<uint8_t>(position);
    return true;
  }
  uint32_t item = i.first_select_item;
  for (uint32_t n = 1; item != 0 && n < kMaxChainLength; ++n) {
    SelectItem select{};
    if (!view_.Load(item, select)) return false;
    if (n == position) {
      const uint32_t lone = LoneOperand(view_, select.expression);
      return lone != 0 && view_.Load(lone, base) && base.table_number == merged->base_number;
    }
    item = select.next;
  }
  return false;
}

int32_t CExecutePlanManager::FoldMergedTables(uint32_t block) {
  for (const MergedDerived& merged : merged_derived_) {
    if (merged.outer_block != block) continue;
    QueryBlock o{};
    QueryBlock i{};
    TableRef derived{};
    TableRef base{};
    if (!view_.Load(block, o) || !view_.Load(merged.inner_block, i) || !view_.Load(merged.item, derived) ||
        !view_.Load(i.first_table_ref, base)) {
      return kBadArgument;
    }
    // The FROM item reads the base table in the derived table's place.
    base.next = derived.next;
    (void)view_.Store(merged.item, base);  // loaded above
    if (o.join_root != 0) RenumberJoinTree(o.join_root, merged.derived_number, merged.base_number, 0);
    BlockClauses clauses{};
    if (i.clauses != 0 && view_.Load(i.clauses, clauses) && clauses.where != 0) {
      if (int32_t rc = AndConditionIntoWhere(block, clauses.where); rc != kOk) return rc;
    }
  }
  return kOk;
}

void CExecutePlanManager::RenumberJoinTree(uint32_t node, uint8_t from, uint8_t to, uint32_t depth) {
  JoinNode join{};
  if (depth > kMaxPlanTables || !view_.Load(node, join)) return;
  uint64_t mask = JoinMask(join);
  if ((mask & TableBit(from)) != 0) {
    mask = (mask & ~TableBit(from)) | TableBit(to);
    std::memcpy(join.mask, &mask, sizeof mask);
  }
  if (join.kind != kJoinNodeJoin) {
    // A leaf names its table in the condition's second byte.
    uint8_t leaf[sizeof join.condition];
    std::memcpy(leaf, &join.condition, sizeof leaf);
    if (leaf[1] == from) leaf[1] = to;
    std::memcpy(&join.condition, leaf, sizeof leaf);
    (void)view_.Store(node, join);  // loaded above
    return;
  }
  (void)view_.Store(node, join);  // loaded above
  RenumberJoinTree(join.left, from, to, depth + 1);
  RenumberJoinTree(join.right, from, to, depth + 1);
}

int32_t CExecutePlanManager::AndConditionIntoWhere(uint32_t block, uint32_t condition) {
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
  if (clauses.where == 0) {
    clauses.where = condition;
    (void)view_.Store(b.clauses, clauses);  // loaded above
    return kOk;
  }
  CondNodeRecord made{};
  made.connective = kConnectiveAnd;
  made.left_kind = kCondOperandNode;
  made.left = clauses.where;
  made.right_kind = kCondOperandNode;
  made.right = condition;
  uint32_t node = 0;
  if (int32_t rc = view_.Append(sizeof made, true, node); rc != kOk) return rc;
  (void)view_.Store(node, made);  // appended above
  clauses.where = node;
  (void)view_.Store(b.clauses, clauses);  // loaded above
  return kOk;
}

}  // namespace trelun
