#include "server/sql/exec/middle_record_container.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "server/sql/exec/cell_copies.h"

namespace trelun {

CMiddleRecordContainer::~CMiddleRecordContainer() = default;

int32_t CMiddleRecordContainer::AddRowFromSlots(const RowSlot* slots) {
  uint64_t ids[kMaxFromTables] = {};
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
    if (int32_t code = CopySlot(slots[t], id, copies[t]); code != kOk) return code;
  }
  const int32_t code = store_.AddRow(copies, nullptr);
  if (code == kOutOfMemory) return NoMemory();
  if (code == kOk) ++row_count_;
  return code;
}

int32_t CMiddleRecordContainer::CopySlot(const RowSlot& source, uint64_t data_id, RowSlot& copy) {
  copy = RowSlot{};
  copy.kind = source.kind;
  copy.data_id = data_id;
  switch (source.kind) {
    case RowKind::kStoredRecord: {
      copy.length = source.length;
      copy.timestamp = source.timestamp;
      if (source.length <= 0 || source.data == nullptr) return kOk;
      void* image = values_pool_.Alloc(static_cast<uint32_t>(source.length));
      if (image == nullptr) return NoMemory();
      std::memcpy(image, source.data, static_cast<size_t>(source.length));
      copy.data = image;
      return kOk;
    }
    case RowKind::kCountedCells: {
      if (source.data == nullptr) return kOk;
      int32_t count = 0;
      std::memcpy(&count, source.data, sizeof count);
      if (count < 0) return kBadArgument;
      auto* bytes = static_cast<uint8_t*>(
          values_pool_.Alloc(static_cast<uint32_t>(sizeof(int32_t) + sizeof(ValueCell) * static_cast<uint32_t>(count))));
      if (bytes == nullptr) return NoMemory();
      std::memcpy(bytes, &count, sizeof count);
      const auto* cells = reinterpret_cast<const ValueCell*>(static_cast<const uint8_t*>(source.data) + sizeof count);
      auto* into = reinterpret_cast<ValueCell*>(bytes + sizeof count);
      for (int32_t i = 0; i < count; ++i) {
        if (!CopyCellsWithText(values_pool_, &cells[i], 1, &into[i])) return NoMemory();
      }
      copy.length = source.length;
      copy.data = bytes;
      return kOk;
    }
    case RowKind::kEntity:
      copy.data = source.data;
      copy.entity = source.entity;
      return kOk;
    default:
      return kOk;
  }
}

const RowSlot* CMiddleRecordContainer::StoredRow(uint32_t number) const {
  const uint8_t* row = store_ready_ ? store_.GetRow(number) : nullptr;
  if (row == nullptr) return nullptr;
  const RowSlot* slots = nullptr;
  std::memcpy(&slots, row, sizeof slots);
  return slots;
}

}  // namespace trelun
