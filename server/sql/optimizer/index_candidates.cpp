// Candidates that read a whole index: a covering index instead of the
// table's rows, and an index whose order serves ORDER BY ... LIMIT; with
// them the rules every candidate shares (which indexes may be used, what
// covers the query).
#include <algorithm>
#include <cstring>
#include <new>

#include "core/common/result_codes.h"
#include "core/session/binder_records.h"
#include "core/session/expression_class.h"
#include "core/session/from_records.h"
#include "core/session/query_records.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/optimizer/default_selectivity.h"
#include "server/sql/optimizer/index_hint_rules.h"
#include "server/sql/optimizer/plan_steps.h"
#include "server/sql/records/column_reference.h"

namespace trelun {
namespace {

constexpr uint8_t kIndexBeingBuilt = 1;
// The most rows a sort keeps for ORDER BY ... LIMIT while rows arrive.
constexpr int64_t kMostSortedLimit = int64_t{1} << 16;
constexpr uint8_t kRangeEqualCode = 20;  // the = of a key range

// FORCE takes the path of USE (index_hint_rules.h): beyond that it asks
// for an index over a scan, and the planner takes a usable index over a
// table scan, and a key lookup over a nested loop or hash join, wherever
// it has one.
bool AllowedByHints(const AccessPlanState& plan, const IndexInfo& index, uint8_t scope) {
  return IndexAllowedByHints(plan.evaluator, plan.index_hints, index, scope);
}

bool IsTextColumn(uint8_t type) {
  return type == static_cast<uint8_t>(ValueType::Char) || type == static_cast<uint8_t>(ValueType::Varchar);
}

}  // namespace

bool PartialKeyColumn(const ObjectInfo& table, const IndexInfo& index, int32_t position) {
  const uint8_t column = index.m_nKeyFields[position];
  if (column == 0 || column > table.m_nFieldNum) return column != 0;
  const FieldInfo& field = table.m_pFieldInfo[column - 1];
  const auto type = static_cast<ValueType>(field.m_nValueType);
  if (type == ValueType::Clob || type == ValueType::Blob) return true;
  const uint16_t key_length = index.m_nKeyLength[position];
  return IsTextColumn(field.m_nValueType) && key_length != 0 && key_length != field.m_nLength;
}

bool NullSharesSmallestKey(const ObjectInfo& table, const IndexInfo& index, int32_t position) {
  const uint8_t column = index.m_nKeyFields[position];
  if (column == 0 || column > table.m_nFieldNum) return column != 0;
  const FieldInfo& field = table.m_pFieldInfo[column - 1];
  return field.m_bNullable != 0 && !IsTextColumn(field.m_nValueType);
}

bool IntegerKeyColumn(const ObjectInfo& table, const IndexInfo& index, int32_t position) {
  const uint8_t column = index.m_nKeyFields[position];
  if (column == 0 || column > table.m_nFieldNum) return false;
  switch (static_cast<ValueType>(table.m_pFieldInfo[column - 1].m_nValueType)) {
    case ValueType::TinyInt: case ValueType::SmallInt: case ValueType::Int: case ValueType::Bigint: return true;
    default: return false;
  }
}

namespace {

bool HasPartialColumns(const ObjectInfo& table, const IndexInfo& index) {
  for (int32_t position = 0; position < kIndexKeyColumns && index.m_nKeyFields[position] != 0; ++position) {
    if (PartialKeyColumn(table, index, position)) return true;
  }
  return false;
}

bool IsKeyColumn(const IndexInfo& index, uint8_t column) {
  for (int32_t position = 0; position < kIndexKeyColumns && index.m_nKeyFields[position] != 0; ++position) {
    if (index.m_nKeyFields[position] == column) return true;
  }
  return false;
}

// The select list's column references of the plan's table, gathered once;
// false when the list cannot be read or asks for whole rows.
bool SelectColumns(AccessPlanState& plan) {
  if (plan.select_columns_built) return true;
  bool readable = plan.select_list != 0;
  uint32_t item = plan.select_list;
  for (int32_t guard = 0; readable && item != 0 && guard < 4096; ++guard) {
    const uint8_t* place = plan.evaluator.At(item, sizeof(SelectItem));
    if (place == nullptr) return false;
    const auto select = LoadRecord<SelectItem>(place);
    // COUNT(*) counts rows: its star reads no column.
    const bool aggregate = select.expression_class == kClassAggregate;
    readable = ForEachColumnReference(plan.evaluator, select.expression, [&plan, aggregate](uint32_t reference) {
      const uint8_t* record = plan.evaluator.OperandAt(reference);
      const auto c = LoadRecord<ColumnReference>(record);
      if (!IsPlanTableColumn(plan, record)) return true;
      if (aggregate && (c.all_columns != 0 || c.column == kWholeRowColumn)) return true;
      if (c.all_columns != 0 || c.column == 0 || c.path_form != 0) return false;
      return plan.select_columns.Add(reference) == kOk;
    });
    item = select.next;
  }
  plan.select_columns_built = readable;
  return readable;
}

// The ORDER BY columns of the table in list order, one direction for all;
// false when the list does not read so (expressions, other tables, mixed
// directions).
bool OrderColumns(const AccessPlanState& plan, uint8_t* columns, int32_t& count, bool& descending) {
  const uint8_t* place = plan.evaluator.At(plan.order_list, sizeof(OrderList));
  if (place == nullptr) return false;
  const auto list = LoadRecord<OrderList>(place);
  if (list.count == 0 || list.count > kMaxOrderedItems) return false;
  count = list.count;
  for (int32_t k = 0; k < count; ++k) {
    const uint8_t* entry_place = plan.evaluator.At(list.entries + k * uint32_t{sizeof(OrderItem)}, sizeof(OrderItem));
    if (entry_place == nullptr) return false;
    const auto entry = LoadRecord<OrderItem>(entry_place);
    const bool desc = entry.direction == kOrderDescending;
    if (k == 0) descending = desc;
    if (desc != descending || entry.select_item == 0) return false;
    const uint8_t* item_place = plan.evaluator.At(entry.select_item, sizeof(SelectItem));
    if (item_place == nullptr) return false;
    const auto item = LoadRecord<SelectItem>(item_place);
    const uint8_t* node_place = plan.evaluator.At(item.expression, sizeof(ExprNodeRecord));
    if (node_place == nullptr) return false;
    const auto node = LoadRecord<ExprNodeRecord>(node_place);
    if (node.left_kind != kOperandIsValue || node.op != 0) return false;
    const uint8_t* record = plan.evaluator.OperandAt(node.left);
    if (record == nullptr || !IsColumnReference(record) || !IsPlanTableColumn(plan, record)) return false;
    const auto c = LoadRecord<ColumnReference>(record);
    if (c.path_form != 0 || c.column == 0 || c.column > plan.table->m_nFieldNum) return false;
    columns[k] = c.column;
  }
  return true;
}

// Whether the index's key order is the ORDER BY order.
// `first`: the key column the order starts at (the ones before it bound
// by equalities of the range read).
bool IndexMatchesOrder(const AccessPlanState& plan, const IndexInfo& index, const uint8_t* columns, int32_t count,
                       int32_t first = 0) {
  if (!OrderedIndexKind(index) || first + count > kIndexKeyColumns) return false;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t k = first + i;
    if (index.m_nKeyFields[k] != columns[i] || PartialKeyColumn(*plan.table, index, k)) return false;
    // NULLs among the smallest integers: the rows are still sorted, which
    // pays only while the LIMIT keeps few of them.
    if (NullSharesSmallestKey(*plan.table, index, k) &&
        !(IntegerKeyColumn(*plan.table, index, k) && plan.row_limit > 0 && plan.row_limit <= kMostSortedLimit)) {
      return false;
    }
  }
  return true;
}

// Whether one range of `best` binds its first key columns by equalities
// (=) and the order names the key columns right after some of them.
bool OrderAfterEqualities(const AccessPlanState& plan, const IndexCandidate& best, const uint8_t* columns,
                          int32_t count) {
  if (best.next != nullptr || best.index == nullptr || best.key_type != best.index->m_nIndexType) return false;
  for (int32_t first = 1; first < kCandidateKeyParts && first < kIndexKeyColumns; ++first) {
    const KeyRange* bound = best.parts[first - 1];
    if (bound == nullptr || bound->code != kRangeEqualCode) return false;
    if (IndexMatchesOrder(plan, *best.index, columns, count, first)) return true;
  }
  return false;
}

}  // namespace

bool OrderedIndexKind(const IndexInfo& index) {
  return index.m_nIndexType > 9 && index.m_nIndexType != 18 && index.m_nIndexType != kSuffixKeyType;
}

bool IndexUsable(const AccessPlanState& plan, const IndexInfo& index, uint8_t scope) {
  return index.m_bState != kIndexBeingBuilt && index.m_nKeyFields[0] != 0 && AllowedByHints(plan, index, scope);
}

IndexCandidate* NewIndexCandidate(AccessPlanState& plan, IndexInfo* index) {
  void* memory = plan.pool.AllocZero(sizeof(IndexCandidate));
  if (memory == nullptr) return nullptr;
  auto* c = new (memory) IndexCandidate();
  c->index = index;
  c->index_id = index->m_nIndexID;
  std::memcpy(c->key_columns, index->m_nKeyFields, sizeof c->key_columns);
  c->key_type = index->m_nIndexType;
  c->order_flag = static_cast<uint8_t>(index->m_nIndexAttribute & 0xFF);
  c->uniqueness = index->m_nIndexKind;
  // A suffix key holds every suffix of a value: one range can meet a row
  // more than once.
  if (c->key_type == kSuffixKeyType) c->scan_flags = kAccessScanRowsOnce;
  return c;
}

uint8_t CoveringFlag(AccessPlanState& plan, const IndexInfo& index, bool first_key_rule) {
  if (plan.no_covering || plan.table == nullptr) return 0;
  const uint8_t kind = index.m_nIndexType;
  if (kind <= 9 || kind == 16 || kind == 18 || kind == 19 || kind == kSuffixKeyType) return 0;
  if (HasPartialColumns(*plan.table, index) || !SelectColumns(plan)) return 0;
  bool first_key_used = plan.select_columns.Count() == 0;
  bool covers = true;
  plan.select_columns.ForEach([&](uint32_t reference) {
    const auto c = LoadRecord<ColumnReference>(plan.evaluator.OperandAt(reference));
    covers = covers && IsKeyColumn(index, c.column);
    first_key_used = first_key_used || c.column == index.m_nKeyFields[0];
  });
  return covers && (!first_key_rule || first_key_used) ? 1 : 0;
}

int32_t PlanCoveringScan(AccessPlanState& plan, IndexCandidate*& candidate) {
  candidate = nullptr;
  if (plan.table == nullptr || plan.condition != 0) return kOk;
  for (IndexInfo* index = plan.table->m_pIndexList; index != nullptr; index = index->m_pNext) {
    if (!IndexUsable(plan, *index) || CoveringFlag(plan, *index, true) == 0) continue;
    candidate = NewIndexCandidate(plan, index);
    if (candidate == nullptr) return kOutOfMemory;
    candidate->covering = 1;
    candidate->coverage = 1;
    candidate->own_rows = static_cast<int64_t>(TableRowsOrDefault(plan.table));
    candidate->chain_rows = candidate->own_rows;
    candidate->cost = std::max<int64_t>(1, candidate->own_rows / SpreadOf(plan, index));
    return kOk;
  }
  return kOk;
}

int32_t PlanOrderedScan(AccessPlanState& plan, IndexCandidate* best, IndexCandidate*& candidate) {
  candidate = nullptr;
  if (plan.table == nullptr || plan.order_list == 0) return kOk;
  uint8_t columns[kMaxOrderedItems] = {};
  int32_t count = 0;
  bool descending = false;
  if (!OrderColumns(plan, columns, count, descending)) return kOk;
  if (best != nullptr && OrderAfterEqualities(plan, *best, columns, count)) {
    // The chosen range pins the key columns before the order's: its keys
    // are in the order's order.
    if (descending) best->scan_flags |= kAccessScanBackward;
    return kOk;
  }
  IndexInfo* index = plan.table->m_pIndexList;
  while (index != nullptr &&
         !(IndexUsable(plan, *index, kHintForOrder) && IndexMatchesOrder(plan, *index, columns, count))) {
    index = index->m_pNext;
  }
  if (index == nullptr) return kOk;
  const auto rows = static_cast<int64_t>(TableRowsOrDefault(plan.table));
  const int64_t limit = std::max<int64_t>(plan.row_limit, 0);
  const int64_t wanted = limit == 0 || limit > rows ? rows : limit;
  int64_t estimate = wanted;
  if (best != nullptr) {
    if (best->index == index && best->next == nullptr && best->key_type == index->m_nIndexType) {
      // The chosen range already reads in the index's order.
      if (descending) best->scan_flags |= kAccessScanBackward;
      return kOk;
    }
    if (plan.table->m_pRowCount == nullptr) return kOk;
    // Rows read in order until `wanted` of them pass the condition.
    const double through = static_cast<double>(rows) * static_cast<double>(wanted) /
                           static_cast<double>(std::max<int64_t>(best->chain_rows, 1));
    estimate = std::max<int64_t>(wanted, static_cast<int64_t>(std::min(through, 9.0e18)));
    if (estimate > best->chain_rows) return kOk;
  }
  candidate = NewIndexCandidate(plan, index);
  if (candidate == nullptr) return kOutOfMemory;
  candidate->covering = CoveringFlag(plan, *index, true);
  candidate->coverage = plan.condition == 0 ? 1 : 0;
  candidate->scan_flags = descending ? kAccessScanBackward : 0;
  candidate->own_rows = std::max<int64_t>(estimate, 1);
  candidate->chain_rows = candidate->own_rows;
  candidate->cost = std::max<int64_t>(1, candidate->own_rows / SpreadOf(plan, index));
  return kOk;
}

}  // namespace trelun
