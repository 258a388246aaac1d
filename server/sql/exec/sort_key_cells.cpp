// The cells the ORDER BY sort, the GROUP BY groups and DISTINCT compare: a row's keys
// after its other cells, each JSON value as its sort key, made once when
// the row first meets the sort or starts a group.
#include "core/common/diagnostics_area.h"
#include "core/common/result_codes.h"
#include "server/sql/exec/data_id_container.h"
#include "server/sql/exec/json_key_cell.h"

namespace trelun {

namespace {

// Byte 1 of a filled sort key cell (the item cells' byte 1 says hidden or not).
constexpr uint8_t kFilledKeyMark = 0x5B;
// MySQL 5.7's ER_NOT_SUPPORTED_YET, which it gives as a warning when a sort
// meets an object or an array.
constexpr uint16_t kNotSupportedYetNumber = 1235;

// The column map of a sort set holds cell positions in a byte.
constexpr uint32_t kMostMappedCells = 256;

// Key cells from `base` on when the row has room for them below cell 256,
// else the items themselves; the count of key cells the row then has.
uint32_t PlaceKeys(uint8_t* map, const uint8_t* items, uint32_t count, uint32_t base) {
  const bool room = base + count <= kMostMappedCells;
  for (uint32_t k = 0; k < count; ++k) map[k] = room ? static_cast<uint8_t>(base + k) : items[k];
  return room ? count : 0;
}

}  // namespace

void CDataIDContainer::PlaceSortKeyCells() {
  if (sort_key_map_ != nullptr) sort_key_cells_ = PlaceKeys(sort_key_map_, sort_map_, sort_key_count_, RowCells());
  if (group_key_map_ != nullptr) {
    group_key_cells_ = PlaceKeys(group_key_map_, group_map_, group_key_count_, RowCells() + sort_key_cells_);
  }
  if (distinct_key_map_ != nullptr) {
    distinct_key_cells_ = PlaceKeys(distinct_key_map_, distinct_items_, distinct_item_count_,
                                    RowCells() + sort_key_cells_ + group_key_cells_);
  }
}

int32_t CDataIDContainer::MakeKeyCell(const ValueCell& value, CTrelunBufferPool& pool, ValueCell& key,
                                      bool* container) {
  const int32_t code = MakeJsonKeyCell(value, sort_key_scratch_, pool, key, container);
  return code == kOutOfMemory ? NoMemory() : code;
}

int32_t CDataIDContainer::FillKeyCells(ValueCell* row, const uint8_t* items, uint32_t count, uint32_t base,
                                       bool sorting) {
  ValueCell* keys = row + base;
  if (count == 0 || keys[0].reserved1 == kFilledKeyMark) return kOk;
  for (uint32_t k = 0; k < count; ++k) {
    bool container = false;
    if (int32_t code = MakeKeyCell(row[items[k]], values_pool_, keys[k], &container); code != kOk) return code;
    keys[k].reserved1 = kFilledKeyMark;
    if (sorting && container && !warned_container_sort_) {
      warned_container_sort_ = true;
      RaiseCondition(ConditionLevel::kWarning, kNotSupportedYetNumber,
                     "This version of MySQL doesn't yet support 'sorting of non-scalar JSON values'");
    }
  }
  return kOk;
}

int32_t CDataIDContainer::FillSortKeys(ValueCell* row) {
  return FillKeyCells(row, sort_map_, sort_key_cells_, RowCells(), true);
}

int32_t CDataIDContainer::FillGroupKeys(ValueCell* row) {
  return FillKeyCells(row, group_map_, group_key_cells_, RowCells() + sort_key_cells_, false);
}

int32_t CDataIDContainer::FillDistinctKeys(ValueCell* row) {
  return FillKeyCells(row, distinct_items_, distinct_key_cells_, RowCells() + sort_key_cells_ + group_key_cells_,
                      false);
}

int32_t CDataIDContainer::ProbeGroupKeys(ValueCell* key) {
  for (uint32_t k = 0; k < group_key_cells_; ++k) {
    if (!key[k].IsJsonText()) continue;
    bool container = false;
    ValueCell value = key[k];
    if (int32_t code = MakeKeyCell(value, key_pool_, key[k], &container); code != kOk) return code;
  }
  return kOk;
}

}  // namespace trelun
