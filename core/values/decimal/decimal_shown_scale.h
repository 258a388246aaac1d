#pragma once
// The declared scale a quotient carries. An exact quotient keeps more
// fraction digits than its type declares (the declared scale rounded up to
// whole groups of nine), so that `1/3*3` computes with 0.999999999 and not
// with 0.9999; what is computed from a quotient by + - * MOD carries its
// declared scale on, and text output and packing round half away from
// zero to it (`1/3*3` shows 1.0000). Comparisons see every digit, as they
// do in MySQL.
//
// The mark: precision kQuotientPrecision and the declared scale in the
// head's `shown_scale` byte (0: none; a quotient's declared scale is at
// least 4).
#include <cstdint>

#include "core/values/decimal/decimal.h"

namespace trelun {

// Fraction digits a quotient keeps for a declared scale: the scale rounded
// up to a multiple of nine, at most the largest scale.
int QuotientKeptScale(int declared);

bool CarriesShownScale(const DecimalValue& value);
// The scale `value` is declared with: the one it carries, else its own
// (0 for a negative scale).
int DeclaredScale(const DecimalValue& value);
// Marks `value` as shown with `scale` (held to the largest scale).
void MarkShownScale(DecimalValue& value, int scale);

// The declared scale of a + - MOD (the larger) or * (the sum) of a and b,
// marked on `result` when either operand carries one; a NULL or empty
// result stays as it is.
void CarryShownScale(const DecimalValue& a, const DecimalValue& b, bool product, DecimalValue& result);

// `value` rounded half away from zero to the scale it carries, unmarked;
// a copy of `value` when it carries none.
DecimalValue ShownDecimal(const DecimalValue& value);

}  // namespace trelun
