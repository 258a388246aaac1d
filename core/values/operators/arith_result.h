#pragma once
// Writing the results of the arithmetic operators. A result replaces the
// whole value: an owned text buffer of the old value is released and bytes
// 1-7 are cleared, so no stale unsigned flag, ENUM mark or precision survives
// when the result cell was an operand (accumulation).

#include <cstdint>

#include "core/values/cell/value_cell.h"

namespace trelun {

void SetArithNull(ValueCell& out);
// A marker (49 or 50), or none.
void SetArithMarker(ValueCell& out, ValueType marker);
void SetArithInt(ValueCell& out, int32_t v);
void SetArithBigint(ValueCell& out, int64_t v, bool is_unsigned);
// DOUBLE or DATETIME; a DATETIME whose day number does not fit in 32 bits
// (or is not a number) makes the result NULL.
void SetArithDouble(ValueCell& out, double v, ValueType type);
// A DOUBLE result that must be a number: an infinity or NaN (1e308 * 10)
// makes the result NULL and answers kDoubleOutOfRange, as MySQL refuses it.
[[nodiscard]] int32_t SetFiniteDouble(ValueCell& out, double v);
// Day number to DATE and span in days to TIME; a date that cannot be
// encoded makes the result NULL, a span beyond 838:59:59 is held there.
void SetArithDate(ValueCell& out, double day_number);
void SetArithTime(ValueCell& out, double days);
// Copies a computed DECIMAL (or the NULL of a failed DECIMAL operation).
void SetArithDecimal(ValueCell& out, const ValueCell& decimal);

// An exact integer result: a BIGINT when it fits the signed range, an
// unsigned-flagged BIGINT when it fits only the unsigned range and an operand
// was unsigned (kOk); otherwise kBigintOutOfRange and the result is left as it
// was.
[[nodiscard]] int32_t SetArithExactInteger(ValueCell& out, __int128 v, bool unsigned_operand);

}  // namespace trelun
