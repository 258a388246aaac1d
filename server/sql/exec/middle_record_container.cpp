/*
 * Keeps copies of joined rows: the slots of a row lie in an array from values_pool_, and store_
 * holds the pointer to that array. AddRow makes the copy, StoredRow follows the pointer back, and
 * after Reset the next AddRow configures the store again.
 */
#include "server/sql/exec/middle_record_container.h"

#include <cstring>

#include "core/common/result_codes.h"

namespace trelun {

CMiddleRecordContainer::~CMiddleRecordContainer() = default;

int32_t CMiddleRecordContainer::AddRowFromSlots(const RowSlot* slots) {
  uint64_t ids[kMaxFromTables] = {};
  // The second test keeps the writes inside ids; AddRow then refuses a table count above
  // kMaxFromTables.
  for (uint32_t t = 0; t < tables_ && t < kMaxFromTables; ++t) ids[t] = slots[t].data_id;
  return AddRow(slots, ids);
}

int32_t CMiddleRecordContainer::AddRow(const RowSlot* slots, const uint64_t* data_ids) {
  if (tables_ == 0 || tables_ > kMaxFromTables || slots == nullptr) return kBadArgument;
  if (!store_ready_) {
    store_.Configure(&pool_, CRowBuffer::kModeValue, 16, CSortRowSet::kPlainPageSize / 16);
    store_ready_ = true;
  }
  auto* copies = static_cast<RowSlot*>(values_pool_.AllocZero(uint64_t{sizeof(RowSlot)} * tables_));
  if (copies == nullptr) return NoMemory();
  for (uint32_t t = 0; t < tables_; ++t) {
    const uint64_t id = data_ids != nullptr ? data_ids[t] : slots[t].data_id;
    if (int32_t code = CopyRowSlot(slots[t], id, copies[t]); code != kOk) return code;
  }
  const int32_t code = store_.AddRow(copies, nullptr);
  if (code == kOutOfMemory) return NoMemory();
  // Counted only once the store has taken the row, so a copy that fails halfway through its slots
  // never shows in the count.
  if (code == kOk) ++row_count_;
  return code;
}

const RowSlot* CMiddleRecordContainer::StoredRow(uint32_t number) const {
  const uint8_t* row = store_ready_ ? store_.GetRow(number) : nullptr;
  if (row == nullptr) return nullptr;
  const RowSlot* slots = nullptr;
  // The stored bytes are the pointer's value, not the slots themselves.
  std::memcpy(&slots, row, sizeof slots);
  return slots;
}

void CMiddleRecordContainer::Reset() {
  CDataIDContainer::Reset();
  store_.Reset();
  store_ready_ = false;
}

}  // namespace trelun
