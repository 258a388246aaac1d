#pragma once
// A column of a row of cells (a counted cell row, a grouped row, a row of
// cell pointers), as a column value refers to it: text stays the row's, so
// the value never owns the row's buffer.
#include <cstdint>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/evaluator/row_slot.h"

namespace trelun {

inline bool IsCellRow(RowKind kind) {
  return kind == RowKind::kCountedCells || kind == RowKind::kGroupedCells || kind == RowKind::kCellPointers;
}

// The cell of column `column` (1-based) of a cell row with data: null for
// the NULL of a row of cell pointers; kInvalidRecordType in `code` (and
// null) for a column past a counted row's count or a row of another kind.
inline const ValueCell* CellRowCell(const RowSlot& row, uint8_t column, int32_t& code) {
  code = kOk;
  switch (row.kind) {
    case RowKind::kCountedCells: {
      int32_t count;
      std::memcpy(&count, row.data, sizeof count);
      if (column > count) break;
      return reinterpret_cast<const ValueCell*>(static_cast<const uint8_t*>(row.data) + sizeof count +
                                                sizeof(ValueCell) * (column - 1u));
    }
    case RowKind::kGroupedCells:
      return static_cast<const ValueCell*>(row.data) + (column - 1u);
    case RowKind::kCellPointers:
      return static_cast<const ValueCell* const*>(row.data)[column - 1];
    default:
      break;
  }
  code = kInvalidRecordType;
  return nullptr;
}

// The same column as a value referring to the row's text.
inline int32_t CellRowColumn(const RowSlot& row, uint8_t column, ValueCell& value) {
  int32_t code = kOk;
  const ValueCell* cell = CellRowCell(row, column, code);
  if (code != kOk) return code;
  if (cell == nullptr) {
    value = NullCell();
    return kOk;
  }
  std::memcpy(&value, cell, sizeof value);
  if (ValueCell::HoldsBuffer(value.type)) value.owner = 0;
  return kOk;
}

}  // namespace trelun
