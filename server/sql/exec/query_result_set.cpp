#include "server/sql/exec/query_result_set.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/evaluator/cell_copies.h"

namespace trelun {

CQueryDataID::~CQueryDataID() = default;

int32_t CQueryDataID::AddRowFromSlots(const RowSlot* slots) {
  uint64_t ids[kMaxFromTables] = {};
  for (uint32_t t = 0; t < from_count_ && t < kMaxFromTables; ++t) ids[t] = slots[t].data_id;
  return AddRow(slots, ids);
}

int32_t CQueryDataID::AddRow(const RowSlot* slots, const uint64_t* data_ids) {
  if (items_ == nullptr) return kNullArgument;
  if (data_ids != nullptr && data_ids[0] == kAllNullCombination) return StoreMarkerRow(data_ids);
  if (data_ids != nullptr && static_cast<int64_t>(data_ids[0]) < 0) return kOk;
  int32_t code;
  if (grouping_) {
    code = AddGroupedRow(slots, data_ids);
  } else if (aggregate_) {
    code = AddAggregateRow(slots, data_ids);
  } else if (distinct_) {
    code = AddDistinctRow(slots, data_ids);
  } else if (ordered_) {
    ValueCell* row = HoldsTopRows() ? TakeSpareRow() : NewRow();
    if (row == nullptr) return NoMemory();
    bool past = false;
    if (stop_past_smallest_ && HoldsTopRows() && top_rows_.size() >= keep_first_sorted_) {
      if (code = PastSmallestKeys(slots, data_ids, row, past); code != kOk) return code;
    }
    if (past) {
      spare_row_ = row;
      code = kResultLimitReached;
    } else if (HoldsTopRows() && top_rows_.size() >= keep_first_sorted_ && KeysDecideFirst()) {
      code = OfferTopRowKeysFirst(slots, data_ids, row);
    } else {
      code = EvaluateSelectRow(slots, data_ids, row, nullptr, true);
      bool keep = true;
      if (code == kOk) code = PassesHaving(row, keep);
      if (code == kOk && keep) code = HoldsTopRows() ? OfferTopRow(row, data_ids) : StoreOutput(row, data_ids);
    }
  } else {
    return AddPlainRow(slots, data_ids);
  }
  key_pool_.Reset();
  return code;
}

// The drivers' all-NULL combination: one row whose first cell says "no
// row", which the sub-query evaluation recognises.
int32_t CQueryDataID::StoreMarkerRow(const uint64_t* data_ids) {
  ValueCell* row = NewRow();
  if (row == nullptr) return NoMemory();
  row[0] = TypeOnlyCell(ValueType::NoRow);
  return StoreOutput(row, data_ids);
}

int32_t CQueryDataID::StoreOutput(ValueCell* row, const uint64_t* data_ids) {
  const bool sorted = mode_ == StorageMode::kSorted || mode_ == StorageMode::kSortedWithIds;
  if (!sorted) {
    if (int32_t code = AppendRow(row, data_ids); code != kOk) return code;
    ++row_count_;
    return kOk;
  }
  CSortRowSet& set = ordered_ ? sort_set_ : general_set_;
  if (int32_t code = InsertOutputRow(set, row, data_ids, SortInsertMode::kOrdered, nullptr, nullptr); code != kOk) {
    return code;
  }
  output_set_ = &set;
  ++row_count_;
  return kOk;
}

int32_t CQueryDataID::InsertNewGroup(CSortRowSet& set, ValueCell* row, SortEntry** entry, CRowObject*** sets) {
  CRowObject** made = nullptr;
  int32_t code = NewDistinctSets(made);
  if (code == kOk) code = InsertOutputRow(set, row, nullptr, SortInsertMode::kOrdered, nullptr, entry);
  if (code != kOk) {
    DeleteDistinctSets(made);
    return code;
  }
  (*entry)->SetObjects(made);
  *sets = made;
  return kOk;
}

int32_t CQueryDataID::AddGroupedRow(const RowSlot* slots, const uint64_t* data_ids) {
  auto* key = static_cast<ValueCell*>(key_pool_.AllocZero(uint64_t{sizeof(ValueCell)} * group_key_count_));
  if (key == nullptr) return kOutOfMemory;
  if (int32_t code = EvaluateGroupKey(slots, data_ids, key); code != kOk) return code;
  if (int32_t code = ProbeGroupKeys(key); code != kOk) return code;
  bool found = false;
  SortEntry* entry = nullptr;
  void* stored = nullptr;
  if (int32_t code = group_set_.Find(key, &found, &entry, &stored); code != kOk) {
    return code == kOutOfMemory ? NoMemory() : code;
  }
  int32_t code = kOk;
  if (found) {
    code = EvaluateSelectRow(slots, data_ids, static_cast<ValueCell*>(entry->row), entry->Objects(), false);
  } else {
    ValueCell* row = NewRow();
    if (row == nullptr) return NoMemory();
    CRowObject** sets = nullptr;
    if (code = EvaluateSelectRow(slots, data_ids, row, nullptr, true); code != kOk) return code;
    if (code = FillGroupKeys(row); code != kOk) return code;
    if (code = InsertNewGroup(group_set_, row, &entry, &sets); code != kOk) return code;
    ++row_count_;
    code = EvaluateSelectRow(slots, data_ids, row, sets, false);
  }
  if (code != kOk || !rollup_) return code;
  return AddRollupRows(slots, data_ids, key);
}

int32_t CQueryDataID::AddAggregateRow(const RowSlot* slots, const uint64_t* data_ids) {
  if (int32_t code = EnsureSingleRow(slots, data_ids); code != kOk) return code;
  aggregate_rows_arrived_ = true;
  if (int32_t code = EvaluateSelectRow(slots, data_ids, single_row_, single_sets_, false); code != kOk) return code;
  if (stop_column_ == 0 || grouping_) return kOk;
  bool value = false;
  if (int32_t code = RowHasStopValue(value); code != kOk) return code;
  return value ? kResultLimitReached : kOk;
}

int32_t CQueryDataID::RowHasStopValue(bool& value) {
  evaluator_.pool = &key_pool_;
  ValueCell cell{};
  const int32_t code = evaluator_.EvaluateOperand(0, kOperandIsValue, stop_column_, cell);
  value = code == kOk && cell.type != ValueType::Null && cell.type != ValueType::None;
  cell.ReleaseBuffer();
  return code;
}

int32_t CQueryDataID::EnsureSingleRow(const RowSlot* slots, const uint64_t* data_ids) {
  if (single_row_ != nullptr) return kOk;
  ValueCell* row = NewRow();
  if (row == nullptr) return NoMemory();
  if (slots != nullptr) {
    if (int32_t code = EvaluateSelectRow(slots, data_ids, row, nullptr, true); code != kOk) return code;
  } else {
    // The aggregate cells stay empty: they are the accumulators.
    for (uint32_t i = 0; i < item_count_; ++i) {
      if (items_[i].aggregate_code == 0 && items_[i].slot_count == 0) row[i] = NullCell();
    }
  }
  SortEntry* entry = nullptr;
  if (int32_t code = InsertNewGroup(general_set_, row, &entry, &single_sets_); code != kOk) return code;
  single_row_ = row;
  output_set_ = &general_set_;
  row_count_ = 1;
  return kOk;
}

int32_t CQueryDataID::SetIndexAnswer(uint32_t item, const ValueCell& value) {
  if (item >= item_count_ || items_[item].index_access != static_cast<uint8_t>(IndexAccess::kAnswered)) {
    return kBadArgument;
  }
  if (int32_t code = EnsureSingleRow(nullptr, nullptr); code != kOk) return code;
  ValueCell& cell = single_row_[item];
  cell.ReleaseBuffer();
  return CopyCellsWithText(values_pool_, &value, 1, &cell) ? kOk : NoMemory();
}

// The first occurrence of each distinct row is kept.
int32_t CQueryDataID::AddDistinctRow(const RowSlot* slots, const uint64_t* data_ids) {
  ValueCell* row = NewRow();
  if (row == nullptr) return NoMemory();
  if (int32_t code = EvaluateSelectRow(slots, data_ids, row, nullptr, true); code != kOk) return code;
  bool keep = true;
  if (int32_t code = PassesHaving(row, keep); code != kOk || !keep) return code;
  if (int32_t code = FillDistinctKeys(row); code != kOk) return code;
  bool found = false;
  if (int32_t code = InsertOutputRow(distinct_set_, row, nullptr, SortInsertMode::kUnique, &found, nullptr);
      code != kOk) {
    return code;
  }
  return found ? kOk : StoreOutput(row, data_ids);
}

int32_t CQueryDataID::AddPlainRow(const RowSlot* slots, const uint64_t* data_ids) {
  ValueCell* row = NewRow();
  if (row == nullptr) return NoMemory();
  int32_t code = EvaluateSelectRow(slots, data_ids, row, nullptr, true);
  key_pool_.Reset();
  // Without GROUP BY and aggregates HAVING filters each row.
  bool keep = true;
  if (code == kOk) code = PassesHaving(row, keep);
  if (code != kOk || !keep) return code;
  code = StoreOutput(row, data_ids);
  if (code != kOk) return code;
  ++plain_total_;
  if (row_count_ < kBatchRows || writer_ == nullptr) return kOk;
  code = writer_->WriteRows(*this, false);
  ReleaseStoredRows();
  return code;
}

int32_t CQueryDataID::FinishStream() {
  if (writer_ == nullptr) return kOk;
  return writer_->WriteRows(*this, true);
}

void CQueryDataID::Reset() {
  CDataIDContainer::Reset();
  stop_past_smallest_ = false;
  top_rows_.clear();
  spare_row_ = nullptr;
  spare_ids_ = nullptr;
  arrivals_ = 0;
  plain_total_ = 0;
  single_row_ = nullptr;
  single_sets_ = nullptr;
  aggregate_rows_arrived_ = false;
  // The arena may have been rewound since.
  stream_block_ = nullptr;
}

}  // namespace trelun
