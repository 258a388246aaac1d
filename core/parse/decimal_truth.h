#pragma once
// The truth of a DECIMAL operand for the logical operators.
#include <cstdint>

#include "core/values/cell/value_cell.h"

namespace trelun {

// 1 when one of the cell's limbs (limb count in byte 6) is not 0, else 0.
inline int32_t DecimalIsNonZero(const ValueCell& cell) {
  int limbs = cell.LimbCount() > 4 ? 4 : cell.LimbCount();
  for (int i = 0; i < limbs; ++i) {
    if (cell.Limb(i) != 0) return 1;
  }
  return 0;
}

}  // namespace trelun
