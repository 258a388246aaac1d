#pragma once
// DECIMAL numbers: a sign, up to 36 significant digits held in four base-10^9
// limbs (least significant first) and a signed scale that places the point.
// A DECIMAL lives in a ValueCell of type 240, laid out as DecimalHead
// (value_cell.h) says: sign, scale, limb count (0 marks the empty DECIMAL, the
// result of an exponent overflow) and precision (0 none, 1-36 declared, 255 a
// quotient), then the limbs; they are read and written only through the
// cell's accessors. Results longer than 36 digits are rounded half away from
// zero on the first dropped digit; they do not fail.
//
// Operations return a result code ([[nodiscard]]); NULL results are written
// into the result cell (type 10) with code kOk.

#include <cstdint>

#include "core/values/cell/value_cell.h"

namespace trelun {

using DecimalValue = ValueCell;

inline constexpr int kDecimalMaxDigits = 36;
inline constexpr int kDecimalMaxLimbs = 4;
static_assert(kDecimalMaxLimbs == kDecimalCellLimbs);
inline constexpr uint32_t kDecimalLimbBase = 1000000000u;
inline constexpr int kDecimalMinScale = -127;
inline constexpr int kDecimalMaxScale = 127;
inline constexpr uint8_t kDecimalCompareUnordered = 255;

extern const uint32_t kPowersOfTen[10];

// Writers of whole DECIMAL cells (an owned text buffer of the old value is
// released first).
void SetDecimalZero(DecimalValue& cell, int scale);
void SetDecimalEmpty(DecimalValue& cell);
bool IsDecimalZero(const DecimalValue& value);

int DecimalGetDigitCount(const DecimalValue& value);
void DecimalTrimLimbs(DecimalValue& value);

// -1, 0 or 1; kDecimalCompareUnordered when either value is empty.
int DecimalCompare(const DecimalValue& a, const DecimalValue& b);

// Changes the scale; dropped digits round half away from zero when `round`,
// else truncate. A result that needs more than 36 digits is NULL with
// kDecimalPrecisionError.
[[nodiscard]] int32_t DecimalRescale(const DecimalValue& source, DecimalValue& result, int8_t scale, bool round);
// Exact scale-up by k digits; the caller makes sure the result fits.
void DecimalScaleUp(const DecimalValue& source, DecimalValue& result, uint8_t k);

// With n of the value's own sign (|n| < 10^9): adds |n| units in the last
// place, away from zero. Any other n is added as an integer.
[[nodiscard]] int32_t DecimalAddSmall(DecimalValue& value, int32_t n);

// Sums are exact at the larger operand scale when that takes 36 digits or
// fewer, else rounded once to 36 digits; a rounding that would take the scale
// below -127 is an overflow (NULL). An empty operand gives the empty DECIMAL.
// Always kOk.
[[nodiscard]] int32_t DecimalAdd(const DecimalValue& a, const DecimalValue& b, DecimalValue& result);
[[nodiscard]] int32_t DecimalAddTo(DecimalValue& value, const DecimalValue& b);
[[nodiscard]] int32_t DecimalSubtract(const DecimalValue& a, const DecimalValue& b, DecimalValue& result);
[[nodiscard]] int32_t DecimalSubtractFrom(DecimalValue& value, const DecimalValue& b);
// The product keeps the sum of the operand scales, at most 30 fraction
// digits unless an operand has more, and 36 digits at most; a scale outside
// -127..127 gives the empty DECIMAL.
[[nodiscard]] int32_t DecimalMultiply(const DecimalValue& a, const DecimalValue& b, DecimalValue& result);
// 36 significant digits, precision 255; a zero divisor gives NULL. A
// quotient too small for 36 digits at scale 127 is rounded to scale 127
// (0 when nothing is left); one too large for scale -127 is the empty
// DECIMAL.
[[nodiscard]] int32_t DecimalDivide(const DecimalValue& a, const DecimalValue& b, DecimalValue& result);
// Remainder of the quotient truncated toward zero; result must be a third cell.
// kInvalidData for an empty dividend; a zero divisor gives NULL.
[[nodiscard]] int32_t DecimalModulo(const DecimalValue& a, const DecimalValue& b, DecimalValue& result);
[[nodiscard]] int32_t DecimalCeiling(const DecimalValue& value, DecimalValue& result);
[[nodiscard]] int32_t DecimalFloor(const DecimalValue& value, DecimalValue& result);

}  // namespace trelun
