#pragma once
// What the bound cells of a write statement (an INSERT row's values, an
// UPDATE's SET items) say about their columns: the column slot a cell
// assigns, and whether its value is the NULL constant.
#include <cstdint>

#include "core/encoding/log_field_value.h"
#include "server/sql/binder/document_view.h"

namespace trelun {

// The slot of bound column `column` (254 the JSON document column) over a
// table of `columns`, or the slot count when the table has none.
uint32_t SlotOfBoundColumn(const ObjectColumns& columns, uint8_t column);

// True when the value tree at `value` is the NULL constant, as written or
// as the binder folded it.
bool IsBoundNullConstant(const DocumentView& view, uint32_t value);

}  // namespace trelun
