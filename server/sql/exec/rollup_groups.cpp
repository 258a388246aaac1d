// GROUP BY ... WITH ROLLUP: the super-aggregate rows of a grouped block.
//
// Every row that steps its group also steps one row per level: level k
// sums up the groups that share the first k keys. Its rows are made and
// stepped as groups are, so every aggregate (DISTINCT ones, GROUP_CONCAT,
// the averages and variances) is computed from the rows themselves, never
// merged from the groups' results. Once the block is finished, the groups
// and the levels' rows are read side by side, all in the key order, and a
// level's next row goes out after the group that closes its run of equal
// first keys: for GROUP BY a, b
//   (1, 1) (1, 2) (1, NULL) (2, 1) (2, NULL) (NULL, NULL)
// HAVING and DISTINCT then act on every row, super-aggregates included.
// A level's plain items are computed with its rolled-up columns as NULL.
#include <algorithm>
#include <new>

#include "core/common/result_codes.h"
#include "core/rows/cell_order.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/exec/data_id_container.h"
#include "server/sql/exec/query_result_set.h"
#include "server/sql/records/column_reference.h"

namespace trelun {
namespace {

// Two column references name the same column of the same block.
bool SameColumn(const uint8_t* a, const uint8_t* b) {
  const auto x = LoadRecord<ColumnReference>(a);
  const auto y = LoadRecord<ColumnReference>(b);
  return x.table_number == y.table_number && x.column == y.column && x.query_level == y.query_level;
}

}  // namespace

const uint8_t* CDataIDContainer::BareColumnOf(const ResultItem& item) const {
  uint32_t node = item.expression;
  for (uint32_t guard = 0; guard < 64 && node != 0; ++guard) {
    const uint8_t* place = evaluator_.At(node, sizeof(ExprNodeRecord));
    if (place == nullptr) return nullptr;
    const auto n = LoadRecord<ExprNodeRecord>(place);
    if (n.op != 0) return nullptr;
    if (n.left_kind == kOperandIsNode) {
      node = n.left;
      continue;
    }
    if (n.left_kind != kOperandIsValue) return nullptr;
    const uint8_t* operand = evaluator_.OperandAt(n.left);
    return operand != nullptr && IsColumnReference(operand) ? operand : nullptr;
  }
  return nullptr;
}

int32_t CDataIDContainer::ReadRollup(uint32_t group_list) {
  const uint8_t* place = evaluator_.At(group_list, sizeof(OrderList));
  if (place == nullptr) return kInvalidField;
  rollup_ = LoadRecord<OrderList>(place).rollup != 0;
  if (!rollup_) return kOk;
  if (ordered_) return kRollupWithOrderBy;
  rollup_key_ = static_cast<uint8_t*>(config_pool_.AllocZero(item_count_));
  rollup_columns_ = static_cast<const uint8_t**>(config_pool_.AllocZero(sizeof(uint8_t*) * group_key_count_));
  rollup_column_from_ = static_cast<uint32_t*>(config_pool_.AllocZero(sizeof(uint32_t) * group_key_count_));
  rollup_levels_.reset(new (std::nothrow) CSortRowSet[group_key_count_]);
  if (rollup_key_ == nullptr || rollup_columns_ == nullptr || rollup_column_from_ == nullptr ||
      rollup_levels_ == nullptr) {
    return kOutOfMemory;
  }
  // A select item shows a key when it is the key's item or the same bare
  // column: `SELECT a, SUM(b) ... GROUP BY a` gives NULL for a where a is
  // rolled up.
  for (uint32_t k = 0; k < group_key_count_; ++k) {
    const auto shown = static_cast<uint8_t>(k + 1);
    const uint32_t key_item = group_map_[k];
    rollup_key_[key_item] = std::max(rollup_key_[key_item], shown);
    const uint8_t* column = BareColumnOf(items_[key_item]);
    rollup_column_from_[k] = rollup_column_count_;
    if (column != nullptr) rollup_columns_[rollup_column_count_++] = column;
    for (uint32_t i = 0; column != nullptr && i < item_count_; ++i) {
      const uint8_t* other = items_[i].aggregate_code == 0 ? BareColumnOf(items_[i]) : nullptr;
      if (other != nullptr && SameColumn(column, other)) rollup_key_[i] = std::max(rollup_key_[i], shown);
    }
  }
  return kOk;
}

int32_t CQueryDataID::AddRollupRows(const RowSlot* slots, const uint64_t* data_ids, ValueCell* key) {
  for (uint32_t level = group_key_count_; level-- > 0;) {
    key[level] = NullCell();
    CSortRowSet& set = rollup_levels_[level];
    bool found = false;
    SortEntry* entry = nullptr;
    void* stored = nullptr;
    if (int32_t code = set.Find(key, &found, &entry, &stored); code != kOk) {
      return code == kOutOfMemory ? NoMemory() : code;
    }
    if (found) {
      if (int32_t code = EvaluateSelectRow(slots, data_ids, static_cast<ValueCell*>(entry->row), entry->Objects(),
                                           false);
          code != kOk) {
        return code;
      }
      continue;
    }
    ValueCell* row = NewRow();
    if (row == nullptr) return NoMemory();
    // The plain items as the level shows them: its rolled-up columns NULL.
    evaluator_.null_columns = rollup_columns_ + rollup_column_from_[level];
    evaluator_.null_column_count = rollup_column_count_ - rollup_column_from_[level];
    const int32_t evaluated = EvaluateSelectRow(slots, data_ids, row, nullptr, true);
    evaluator_.null_columns = nullptr;
    evaluator_.null_column_count = 0;
    if (evaluated != kOk) return evaluated;
    for (uint32_t i = 0; i < item_count_; ++i) {
      if (rollup_key_[i] <= level) continue;
      row[i].ReleaseBuffer();
      row[i] = NullCell();
      row[i].reserved1 = items_[i].hidden;
    }
    if (int32_t code = FillGroupKeys(row); code != kOk) return code;
    CRowObject** sets = nullptr;
    if (int32_t code = InsertNewGroup(set, row, &entry, &sets); code != kOk) return code;
    if (int32_t code = EvaluateSelectRow(slots, data_ids, row, sets, false); code != kOk) return code;
  }
  return kOk;
}

int32_t CDataIDContainer::KeepGroupRow(ValueCell* row, uint32_t& kept) {
  bool keep = true;
  if (int32_t code = PassesHaving(row, keep); code != kOk || !keep) return code;
  if (distinct_) {
    bool found = false;
    const int32_t code = InsertOutputRow(distinct_set_, row, nullptr, SortInsertMode::kUnique, &found, nullptr);
    if (code != kOk || found) return code;
  }
  if (int32_t code = AppendRow(row, nullptr); code != kOk) return code;
  ++kept;
  return kOk;
}

int32_t CDataIDContainer::MergeRollupRows() {
  const uint32_t keys = group_key_count_;
  for (uint32_t k = 0; k <= keys; ++k) {
    CSortRowSet& set = k == keys ? group_set_ : rollup_levels_[k];
    if (int32_t code = set.StartWalk(); code != kOk) return code == kOutOfMemory ? NoMemory() : code;
  }
  uint32_t kept = 0;
  const ValueCell* previous = nullptr;
  while (true) {
    void* found = nullptr;
    void* ids = nullptr;
    if (int32_t code = GetNextSortedEntry(group_set_, &found, &ids); code != kOk) return code;
    auto* group = static_cast<ValueCell*>(found);
    // The levels whose run of equal first keys ends before this group:
    // all of them after the last group, else those past the keys it
    // shares with the group before.
    if (previous != nullptr) {
      uint32_t shared = 0;
      while (group != nullptr && shared < keys &&
             CompareCellOrder(previous[group_key_map_[shared]], group[group_key_map_[shared]]) == 0) {
        ++shared;
      }
      const uint32_t first_closed = group == nullptr ? 0 : shared + 1;
      for (uint32_t level = keys; level-- > first_closed;) {
        void* rolled = nullptr;
        void* rolled_ids = nullptr;
        if (int32_t code = GetNextSortedEntry(rollup_levels_[level], &rolled, &rolled_ids); code != kOk) return code;
        if (rolled == nullptr) return kInvalidField;  // every run of keys has its row
        if (int32_t code = KeepGroupRow(static_cast<ValueCell*>(rolled), kept); code != kOk) return code;
      }
    }
    if (group == nullptr) break;
    if (int32_t code = KeepGroupRow(group, kept); code != kOk) return code;
    previous = group;
  }
  output_set_ = nullptr;
  row_count_ = kept;
  return kOk;
}

}  // namespace trelun
