// The output of a result container: finishing a block's rows and reading
// them back.
#include <cstring>

#include "core/common/result_codes.h"
#include "core/parse/function_codes.h"
#include "core/session/expression_class.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell_ops.h"
#include "server/sql/evaluator/evaluator_detail.h"
#include "server/sql/exec/data_id_container.h"

namespace trelun {

int32_t CDataIDContainer::FinishQueryBlock() {
  if (finished_) return kOk;
  finished_ = true;
  if (int32_t code = StoreHeldRows(); code != kOk) return code;
  if (aggregate_ && !grouping_ && general_set_.Count() == 0) {
    if (int32_t code = StoreEmptyAggregateRow(); code != kOk) return code;
  }
  if (aggregate_) {
    if (int32_t code = FinishAggregates(grouping_ ? group_set_ : general_set_); code != kOk) return code;
    for (uint32_t k = 0; rollup_ && k < group_key_count_; ++k) {
      if (int32_t code = FinishAggregates(rollup_levels_[k]); code != kOk) return code;
    }
  }
  if (grouping_) return rollup_ ? MergeRollupRows() : RefineGroups();
  if (aggregate_) return FilterSingleGroup();
  return kOk;
}

// Without GROUP BY an aggregate block is one group: HAVING keeps its row
// or leaves no row at all.
int32_t CDataIDContainer::FilterSingleGroup() {
  if (having_ == 0 || output_set_ == nullptr) return kOk;
  if (int32_t code = output_set_->StartWalk(); code != kOk) return code == kOutOfMemory ? NoMemory() : code;
  void* row = nullptr;
  void* keys = nullptr;
  if (int32_t code = GetNextSortedEntry(*output_set_, &row, &keys); code != kOk) return code;
  if (row == nullptr) return kOk;
  bool keep = true;
  if (int32_t code = PassesHaving(static_cast<ValueCell*>(row), keep); code != kOk) return code;
  if (keep) return kOk;
  // Nothing is read from the row buffer, which holds no row.
  output_set_ = nullptr;
  row_count_ = 0;
  return kOk;
}

// An aggregate query without GROUP BY over no rows still gives one row:
// COUNT 0, BIT_AND all ones, BIT_OR and BIT_XOR 0, every other aggregate
// NULL; a constant item keeps its value (SELECT 5, COUNT(*) gives 5, 0),
// a column without a row is NULL.
int32_t CDataIDContainer::StoreEmptyAggregateRow() {
  ValueCell* row = NewRow();
  if (row == nullptr) return NoMemory();
  BindRow(nullptr, nullptr, 1);
  for (uint32_t i = 0; i < item_count_; ++i) {
    const ResultItem& item = items_[i];
    if (item.aggregate_code == 0 && item.slot_count == 0 && item.expression_class == kClassConstant) {
      if (int32_t code = EvaluateItem(item, row[i], nullptr); code != kOk) return code;
    } else {
      row[i] = evaluator_detail::EmptyAggregateValue(item.aggregate_code);
    }
    row[i].reserved1 = item.hidden;
  }
  const int32_t code = InsertOutputRow(general_set_, row, nullptr, SortInsertMode::kOrdered, nullptr, nullptr);
  if (code != kOk) return code;
  output_set_ = &general_set_;
  row_count_ = 1;
  return kOk;
}

// The accumulators become values: averages are divided out, an aggregate
// that met only NULLs is NULL.
int32_t CDataIDContainer::FinishAggregates(CSortRowSet& set) {
  if (int32_t code = set.StartWalk(); code != kOk) return code == kOutOfMemory ? NoMemory() : code;
  void* row = nullptr;
  void* keys = nullptr;
  while (true) {
    row = nullptr;
    if (int32_t code = GetNextSortedEntry(set, &row, &keys); code != kOk) return code;
    if (row == nullptr) return kOk;
    auto* cells = static_cast<ValueCell*>(row);
    for (uint32_t i = 0; i < item_count_; ++i) {
      if (items_[i].slot_count != 0) {
        if (int32_t code = RebuildItem(items_[i], cells); code != kOk) return code;
      } else if (items_[i].column_entry != 0) {
        FinishColumnSum(items_[i], cells);
      } else if (items_[i].aggregate_code != 0) {
        if (int32_t code = evaluator_.FinishAccumulator(cells[i], values_pool_); code != kOk) return NoMemory();
      } else {
        continue;
      }
      // An aggregate that met no row: COUNT 0, the others NULL.
      if (cells[i].type == ValueType::None) {
        cells[i] = evaluator_detail::EmptyAggregateValue(items_[i].aggregate_code);
      }
      cells[i].reserved1 = items_[i].hidden;
    }
  }
}

// DISTINCT and ORDER BY of a grouped block act on the finished groups,
// once, so that every later read sees the same rows.
int32_t CDataIDContainer::RefineGroups() {
  output_set_ = &group_set_;
  row_count_ = static_cast<uint32_t>(group_set_.Count());
  if (!distinct_ && !ordered_ && having_ == 0) return kOk;
  if (int32_t code = group_set_.StartWalk(); code != kOk) return code == kOutOfMemory ? NoMemory() : code;
  uint32_t kept = 0;
  while (true) {
    void* row = nullptr;
    void* keys = nullptr;
    if (int32_t code = GetNextSortedEntry(group_set_, &row, &keys); code != kOk) return code;
    if (row == nullptr) break;
    auto* cells = static_cast<ValueCell*>(row);
    bool keep = true;
    if (int32_t code = PassesHaving(cells, keep); code != kOk) return code;
    if (!keep) continue;
    if (distinct_) {
      bool found = false;
      const int32_t code = InsertOutputRow(distinct_set_, cells, nullptr, SortInsertMode::kUnique, &found, nullptr);
      if (code != kOk) return code;
      if (found) continue;
    }
    const int32_t code = ordered_ ? InsertOutputRow(sort_set_, cells, nullptr, SortInsertMode::kOrdered, nullptr, nullptr)
                                  : AppendRow(cells, nullptr);
    if (code != kOk) return code;
    ++kept;
  }
  // A grouped result that is neither sorted again nor filtered stays where
  // the kept groups went.
  output_set_ = ordered_ ? &sort_set_ : nullptr;
  row_count_ = kept;
  return kOk;
}

void CDataIDContainer::SetHaving(uint32_t condition, const uint32_t* references, uint32_t count) {
  having_ = condition;
  having_references_ = references;
  having_reference_count_ = count;
  having_checker_.Init(evaluator_.services, evaluator_.context, evaluator_.arena, evaluator_.table, nullptr);
  having_checker_.evaluator.subqueries = evaluator_.subqueries;
  // Every group is a new row: no answer of an earlier group is reused.
  having_checker_.mode = kCheckReevaluate;
}

int32_t CDataIDContainer::PassesHaving(const ValueCell* row, bool& keep) {
  keep = true;
  if (having_ == 0) return kOk;
  int32_t code = having_checker_.LoadCellValues(row, item_count_, having_references_, having_reference_count_);
  if (code != kOk) return code;
  // A side the binder gave a select position reads that cell of the row.
  RowSlot grouped{};
  grouped.kind = RowKind::kGroupedCells;
  grouped.data = row;
  uint8_t answer = 0;
  code = having_checker_.CheckCondition(nullptr, &grouped, having_, answer);
  having_checker_.evaluator.current_row = nullptr;
  having_checker_.evaluator.scratch.Reset();
  keep = answer == 1 || answer == 4;
  return code;
}

int32_t CDataIDContainer::MoveFirst() {
  rownum_counter_ = 0;
  if (output_set_ == nullptr) {
    row_buffer_.RewindRead();
    return kOk;
  }
  const int32_t code = output_set_->StartWalk();
  return code == kOutOfMemory ? NoMemory() : code;
}

int32_t CDataIDContainer::NextRow(const uint64_t** data_ids, const ValueCell** row) {
  *data_ids = nullptr;
  *row = nullptr;
  ValueCell* cells = nullptr;
  if (output_set_ != nullptr) {
    void* found = nullptr;
    void* keys = nullptr;
    if (int32_t code = GetNextSortedEntry(*output_set_, &found, &keys); code != kOk) return code;
    if (found == nullptr) return kOk;
    cells = static_cast<ValueCell*>(found);
    if (DataIdWords() != 0) *data_ids = static_cast<const uint64_t*>(keys);
  } else {
    const void* key = nullptr;
    const void* value = nullptr;
    if (!row_buffer_ready_) return kOk;
    if (int32_t code = row_buffer_.NextRow(&key, &value); code != kOk) return code;
    if (value == nullptr) return kOk;
    cells = static_cast<ValueCell*>(const_cast<void*>(value));
    if (DataIdWords() != 0) *data_ids = static_cast<const uint64_t*>(key);
  }
  // ROWNUM numbers the rows in the order they are returned.
  ++rownum_counter_;
  for (uint32_t i = 0; i < item_count_; ++i) {
    if (items_[i].rownum) ReplaceValue(cells[i], BigintCell(static_cast<int64_t>(rownum_counter_)));
  }
  *row = cells;
  return kOk;
}

}  // namespace trelun
