#pragma once
// a DIV b as MySQL computes it: two integers divide as integers (an unsigned
// operand makes the quotient unsigned), any other numbers as DECIMAL, and
// the quotient is truncated toward zero (7.9 DIV 0.5 is 15). The result is
// a BIGINT; NULL for a NULL operand, a zero divisor or an operand that
// does not convert to a number. Text reads as the number it begins with.
#include <cstdint>

#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

// 0; 1803 when the quotient leaves the BIGINT range (BIGINT_MIN DIV -1, or
// a negative quotient of an unsigned operand), the result NULL. `result`
// may be an operand.
[[nodiscard]] int32_t EvaluateDiv(CTrelunBufferPool& pool, const ValueCell& left, const ValueCell& right,
                                  ValueCell& result);

}  // namespace trelun
