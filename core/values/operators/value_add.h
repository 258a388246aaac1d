#pragma once
// a + b and a - b over value cells of any types, written into a result cell
// that may be the left operand (accumulation). Integers give BIGINT, a
// DOUBLE or number-text operand DOUBLE (a text's hexadecimal value
// included), else a DECIMAL operand DECIMAL; a date or time operand
// (or a date or time text) makes the sum a DATETIME, DATE or TIME, and the
// difference of two dates a number of days. An interval value on either
// side hands the operation to AddDateInterval.
//
// Results: kOk (NULL included: unusable pairs and NULL operands give NULL);
// kInvalidDataType when the left operand is a text that is no number, no date
// and no interval (the result untouched); kBigintOutOfRange when a BIGINT sum
// or difference leaves the 64-bit range (the result untouched; it is never
// wrapped); kFunctionError for an interval minus a value.

#include <cstdint>

#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

// left_type is the left operand's type code as the caller read it; the
// dispatch uses it instead of a's own type byte.
[[nodiscard]] int32_t ValueAdd(ValueCell& result, CTrelunBufferPool& pool, const ValueCell& a, const ValueCell& b,
                               int32_t left_type);
[[nodiscard]] int32_t ValueSubtract(ValueCell& result, CTrelunBufferPool& pool, const ValueCell& a, const ValueCell& b,
                                    int32_t left_type);

// -a. An unsigned BIGINT up to 2^63 negates to a BIGINT; above, to the
// DECIMAL that holds it (-18446744073709551615), as MySQL negates a
// constant; anything else as 0 - a.
[[nodiscard]] int32_t ValueNegate(ValueCell& result, CTrelunBufferPool& pool, const ValueCell& a);

}  // namespace trelun
