#pragma once
// A number with a fraction on its way into an integer column is rounded as
// MySQL rounds it, not cut: a DECIMAL or a number text half away from zero
// (10.5 is 11, -2.5 is -3), a DOUBLE to the nearest even on a tie (2.5e0 is
// 2). The column's range is checked afterwards on the rounded number.
#include "core/values/cell/value_cell.h"

namespace trelun {

// Replaces the cell by its rounded number when the column keeps integers
// (TINYINT, SMALLINT, INT, BIGINT; not BIT, whose text is bytes) and the
// cell is a DECIMAL, a DOUBLE or a text number with a fraction or an
// exponent; any other cell is left alone.
void RoundForIntegerColumn(ValueType column_type, bool bit_column, ValueCell& cell);

}  // namespace trelun
