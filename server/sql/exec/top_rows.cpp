// ORDER BY ... LIMIT n over many rows: only the n rows that may be read
// are kept, in a heap ordered by the sort columns whose top is the last of
// them. A row that sorts after it is refused with one comparison, and its
// memory serves the next row; one that sorts before it pushes it out. The
// rows left go to the sort set, smallest first, when the block finishes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "core/common/result_codes.h"
#include "server/sql/exec/query_result_set.h"
#include "core/session/expression_class.h"

namespace trelun {

bool CQueryDataID::HeldBefore(const HeldRow& a, const HeldRow& b) const {
  const int32_t order = sort_set_.Compare(a.row, b.row, false);
  return order != 0 ? order < 0 : a.arrival < b.arrival;
}

ValueCell* CQueryDataID::TakeSpareRow() {
  ValueCell* row = std::exchange(spare_row_, nullptr);
  if (row == nullptr) return NewRow();
  // The cells' texts stay in the values pool: only the cells start afresh.
  std::memset(static_cast<void*>(row), 0, sizeof(ValueCell) * StoredRowCells());
  return row;
}

int32_t CQueryDataID::OfferTopRow(ValueCell* row, const uint64_t* data_ids) {
  if (int32_t code = FillSortKeys(row); code != kOk) return code;
  ++row_count_;  // as the rows came: ROWNUM counts them
  const auto before = [this](const HeldRow& a, const HeldRow& b) { return HeldBefore(a, b); };
  HeldRow offered{row, nullptr, arrivals_++};
  const uint32_t words = data_ids != nullptr ? DataIdWords() : 0;
  if (words != 0) {
    offered.data_ids = std::exchange(spare_ids_, nullptr);
    if (offered.data_ids == nullptr) offered.data_ids = static_cast<uint64_t*>(values_pool_.Alloc(8u * words));
    if (offered.data_ids == nullptr) return NoMemory();
    std::memcpy(offered.data_ids, data_ids, 8u * words);
  }
  if (top_rows_.size() < keep_first_sorted_) {
    try {
      if (top_rows_.empty()) top_rows_.reserve(keep_first_sorted_);
      top_rows_.push_back(offered);
    } catch (const std::bad_alloc&) {
      return NoMemory();
    }
    std::push_heap(top_rows_.begin(), top_rows_.end(), before);
    return kOk;
  }
  if (!HeldBefore(offered, top_rows_.front())) {
    spare_row_ = row;
    spare_ids_ = offered.data_ids;
    return kOk;
  }
  std::pop_heap(top_rows_.begin(), top_rows_.end(), before);
  spare_row_ = top_rows_.back().row;
  spare_ids_ = top_rows_.back().data_ids;
  top_rows_.back() = offered;
  std::push_heap(top_rows_.begin(), top_rows_.end(), before);
  return kOk;
}

bool CQueryDataID::KeysDecideFirst() const {
  if (HasHaving() || top_rows_.empty()) return false;
  for (uint32_t i = 0; i < item_count_; ++i) {
    const ResultItem& item = items_[i];
    if (IsSortKeyItem(i)) continue;
    if (item.expression_class != kClassColumn || item.rownum || item.aggregate_code != 0 || item.slot_count != 0) {
      return false;
    }
  }
  return true;
}

int32_t CQueryDataID::OfferTopRowKeysFirst(const RowSlot* slots, const uint64_t* data_ids, ValueCell* row) {
  if (int32_t code = EvaluatePlainItems(slots, data_ids, row, true); code != kOk) return code;
  if (int32_t code = FillSortKeys(row); code != kOk) return code;
  if (!HeldBefore(HeldRow{row, nullptr, arrivals_}, top_rows_.front())) {
    // Counted as OfferTopRow counts a refused row.
    ++row_count_;
    ++arrivals_;
    spare_row_ = row;
    return kOk;
  }
  if (int32_t code = EvaluatePlainItems(slots, data_ids, row, false); code != kOk) return code;
  return OfferTopRow(row, data_ids);
}

namespace {

// Whether an integer key may hold this value in the bytes NULL shares: the
// smallest value of a signed width, or 0 of an unsigned one.
bool MayShareNullKey(const ValueCell& cell) {
  int64_t value = 0;
  if (cell.type == ValueType::Int) {
    value = cell.Int();
  } else if (cell.type == ValueType::Bigint) {
    value = cell.Bigint();
  } else {
    return cell.type == ValueType::Null || cell.type == ValueType::None;
  }
  return value == 0 || value == INT8_MIN || value == INT16_MIN || value == -8388608 || value == INT32_MIN ||
         value == INT64_MIN;
}

}  // namespace

int32_t CQueryDataID::PastSmallestKeys(const RowSlot* slots, const uint64_t* data_ids, ValueCell* row, bool& past) {
  past = false;
  if (int32_t code = EvaluatePlainItems(slots, data_ids, row, true); code != kOk) return code;
  for (uint32_t k = 0; k < sort_key_count_; ++k) {
    if (MayShareNullKey(row[sort_map_[k]])) return kOk;
  }
  past = true;
  return kOk;
}

int32_t CQueryDataID::StoreHeldRows() {
  if (!HoldsTopRows()) return kOk;
  const auto before = [this](const HeldRow& a, const HeldRow& b) { return HeldBefore(a, b); };
  std::sort_heap(top_rows_.begin(), top_rows_.end(), before);
  row_count_ = 0;
  // In order: each goes in behind the last, without a search.
  for (const HeldRow& held : top_rows_) {
    if (int32_t code = StoreOutput(held.row, held.data_ids); code != kOk) return code;
  }
  output_set_ = &sort_set_;
  top_rows_.clear();
  return kOk;
}

}  // namespace trelun
