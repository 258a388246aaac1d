#pragma once
// Filling the cells of system-view rows.
#include <cstdint>

#include "core/values/cell/value_cell.h"

namespace trelun {

// Marks a cell as a system-view value (its flag byte).
inline constexpr uint8_t kViewValueFlag = 255;

// Releases the text the cell owns, then makes it an INT cell with the value,
// flagged as a system-view value.
void SetViewValueInt(ValueCell& cell, int32_t value);

}  // namespace trelun
