/*
 * Builds the integer cells of system-view rows on top of SetValueInt.
 */
#include "server/system/view_value.h"

#include "core/values/cell/value_cell_ops.h"

namespace trelun {

void SetViewValueInt(ValueCell& cell, int32_t value) {
  SetValueInt(cell, value);
  cell.sign = kViewValueFlag;
}

}  // namespace trelun
