#pragma once
// Reading the text of a cell in place as a number or a date: the one place
// where a text cell turns into the value it spells.
#include "core/values/cell/value_cell.h"

namespace trelun {

// Parses the text of a VARCHAR cell in place into the target type (INT,
// TINYINT, SMALLINT, BIGINT, DOUBLE, DECIMAL; other targets leave the text).
// DATETIME, DATE and TIME targets are read by the date text readers; a text
// of no acceptable shape or out of range makes the cell NULL.
bool ParseTextValue(ValueCell& cell, ValueType target);

}  // namespace trelun
