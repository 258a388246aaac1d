#pragma once
// A date or time where a number is wanted, as MySQL reads it: a DATE as
// YYYYMMDD, a DATETIME as YYYYMMDDhhmmss, a TIME as [-]hhmmss (fractions
// dropped). CAST(d AS SIGNED), CAST(d AS DECIMAL) and a value stored into a
// numeric column take it; the text of a date would give its year only.
#include <cstdint>

#include "core/values/cell/value_cell.h"

namespace trelun {

// False for a cell that is no date or time, or one that does not decode.
[[nodiscard]] bool TemporalNumber(const ValueCell& cell, int64_t& number);

// The number an arithmetic operator reads for a date or time: a BIGINT, or
// for a DATETIME that shows fractions (its scale byte) a DECIMAL of that
// scale, 20241231235959.5. False, leaving `out` alone, for any other cell.
// Allocates nothing.
[[nodiscard]] bool TemporalNumberCell(const ValueCell& cell, ValueCell& out);

// TINYINT, SMALLINT, INT, BIGINT, DOUBLE and DECIMAL columns.
[[nodiscard]] bool KeepsNumbers(ValueType column_type);

// The cell's date or time replaced by its number (a BIGINT) when the column
// type keeps numbers; any other cell or column is left alone. Stored, a
// DATETIME is 20210615123000 in a numeric column, not a count of days.
void TakeTemporalAsNumber(ValueType column_type, ValueCell& cell);

}  // namespace trelun
