// The cells the ORDER BY sort compares: a row's sort keys after its other
// cells, each JSON value as its sort key, made once when the row first
// meets the sort.
#include <cstring>

#include "core/common/diagnostics_area.h"
#include "core/common/result_codes.h"
#include "core/json/json_text_compare.h"
#include "core/values/cell/cell_text.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/exec/data_id_container.h"

namespace trelun {

namespace {

// Byte 1 of a filled sort key cell (the item cells' byte 1 says hidden or not).
constexpr uint8_t kFilledKeyMark = 0x5B;
// MySQL 5.7's ER_NOT_SUPPORTED_YET, which it gives as a warning when a sort
// meets an object or an array.
constexpr uint16_t kNotSupportedYetNumber = 1235;

// The column map of a sort set holds cell positions in a byte.
constexpr uint32_t kMostMappedCells = 256;

}  // namespace

void CDataIDContainer::PlaceSortKeyCells() {
  if (sort_key_map_ == nullptr) return;
  const bool room = RowCells() + sort_key_count_ <= kMostMappedCells;
  sort_key_cells_ = room ? sort_key_count_ : 0;
  for (uint32_t k = 0; k < sort_key_count_; ++k) {
    sort_key_map_[k] = room ? static_cast<uint8_t>(RowCells() + k) : sort_map_[k];
  }
}

int32_t CDataIDContainer::FillSortKeys(ValueCell* row) {
  if (sort_key_cells_ == 0) return kOk;
  ValueCell* keys = row + RowCells();
  if (keys[0].reserved1 == kFilledKeyMark) return kOk;
  for (uint32_t k = 0; k < sort_key_cells_; ++k) {
    const ValueCell& value = row[sort_map_[k]];
    ValueCell& key = keys[k];
    // The value itself, its buffer still the item's.
    key = value;
    key.owner = 0;
    if (value.IsJsonText()) {
      sort_key_scratch_.clear();
      bool container = false;
      const int32_t code = AppendJsonTextSortKey(TextBeforeNul(value), sort_key_scratch_, &container);
      if (code == kOutOfMemory) return NoMemory();
      if (code == kOk) {
        const auto size = static_cast<uint32_t>(sort_key_scratch_.size());
        auto* bytes = static_cast<char*>(values_pool_.Alloc(size));
        if (bytes == nullptr) return NoMemory();
        std::memcpy(bytes, sort_key_scratch_.data(), size);
        key = BytesCell(ValueType::Blob, bytes, size);
        if (container && !warned_container_sort_) {
          warned_container_sort_ = true;
          RaiseCondition(ConditionLevel::kWarning, kNotSupportedYetNumber,
                         "This version of MySQL doesn't yet support 'sorting of non-scalar JSON values'");
        }
      }
    }
    key.reserved1 = kFilledKeyMark;
  }
  return kOk;
}

}  // namespace trelun
