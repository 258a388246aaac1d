#pragma once
// Multiplication of two DECIMALs. Internal to the value layer.

#include <cstdint>

#include "core/values/decimal/decimal_magnitude.h"

namespace trelun::decimal_detail {

// Fraction digits a product keeps at most, unless an operand has more.
inline constexpr int kProductMaxFraction = 30;

// What becomes of an exact product of `digits` digits: how many low digits
// are dropped (rounding half away from zero) and the scale that is left:
// the sum of the operands' scales, at most kProductMaxFraction (or the
// larger operand scale when that is more), lowered further when the product
// would need more than 36 digits. A scale outside -127..127 makes the
// product the empty DECIMAL.
struct ProductScale {
  int drop;
  int scale;
};
ProductScale ScaleOfProduct(int a_scale, int b_scale, int digits);

// The common case in 128-bit integers: operands with at most four limbs in
// use between them (say 18 and 18 digits, or 27 and 9), so the exact
// product fits 36 digits. Writes a × b and returns true when it
// decides the result; returns false, leaving result untouched, when
// MultiplyPlain must (an empty operand, a longer operand, a scale out of
// range).
bool TryMultiply128(const Decimal& a, const Decimal& b, DecimalValue& result);

// Limb-by-limb multiplication for every case.
[[nodiscard]] int32_t MultiplyPlain(const Decimal& a, const Decimal& b, DecimalValue& result);

}  // namespace trelun::decimal_detail
