#pragma once
// A date or time where a number is wanted, as MySQL reads it: a DATE as
// YYYYMMDD, a DATETIME as YYYYMMDDhhmmss, a TIME as [-]hhmmss (fractions
// dropped). CAST(d AS SIGNED) and CAST(d AS DECIMAL) take it; the text of
// a date would give its year only.
#include <cstdint>

#include "core/values/cell/value_cell.h"

namespace trelun {

// False for a cell that is no date or time, or one that does not decode.
[[nodiscard]] bool TemporalNumber(const ValueCell& cell, int64_t& number);

}  // namespace trelun
