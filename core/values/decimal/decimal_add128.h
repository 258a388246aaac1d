#pragma once
// Addition of two DECIMALs. Internal to the value layer.

#include <cstdint>

#include "core/values/decimal/decimal_magnitude.h"

namespace trelun::decimal_detail {

// The common case in 128-bit integers: both operands, brought to the larger
// scale, and their sum stay below 10^36, so the sum is exact. Writes a + b
// and returns true when it decides the result; returns false, leaving
// result untouched, when AddPlain must (an empty operand, scales more than
// 18 apart, a shifted operand or a sum of 37 digits).
bool TryAdd128(const Decimal& a, const Decimal& b, DecimalValue& result);

// Operands whose scales lie far apart: when the operand of the larger scale
// ends two or more digits below the first digit that the rounding of the
// sum drops, it changes neither the kept digits nor their rounding (a
// borrow leaves nines there, which round back up), and the sum is the other
// operand widened to 36 digits. Writes a + b and returns true then; returns
// false, leaving result untouched, when AddPlain must.
bool TryAddFarApart(const Decimal& a, const Decimal& b, DecimalValue& result);

// Limb-by-limb addition for every case, rounding to 36 digits.
[[nodiscard]] int32_t AddPlain(const Decimal& a, const Decimal& b, DecimalValue& result);

}  // namespace trelun::decimal_detail
