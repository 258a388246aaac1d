#pragma once
// a * b, a / b and a MOD b over value cells of any types. Dates and times do
// not take part (a date or time operand, and a date-like text, give NULL).
// A DOUBLE or number-text operand gives DOUBLE, else a DECIMAL operand
// DECIMAL; integers (hexadecimal literals and binary strings included)
// multiply and take remainders as BIGINT. The quotient of integers,
// DECIMALs and hexadecimal literals is a DECIMAL with four fraction digits
// more than the dividend, any other one a DOUBLE; a zero divisor gives NULL.
// Markers 49 and 50 and NULL travel as the tables of the operators say.
//
// The cell-returning operators report every failure as a NULL result. A BIGINT
// product that leaves the 64-bit range is never wrapped: the *Values forms
// return kBigintOutOfRange for it (the cell forms give NULL), and so do the
// ...Into wrappers of value_into.h.

#include <cstdint>

#include "core/values/cell/value_cell.h"

namespace trelun {

ValueCell ValueMultiply(const ValueCell& a, const ValueCell& b);
ValueCell ValueDivide(const ValueCell& a, const ValueCell& b);
ValueCell ValueModulo(const ValueCell& a, const ValueCell& b);

// The same into a result cell that is neither operand: kOk, or
// kBigintOutOfRange with the result NULL.
[[nodiscard]] int32_t MultiplyValues(const ValueCell& a, const ValueCell& b, ValueCell& result);
[[nodiscard]] int32_t DivideValues(const ValueCell& a, const ValueCell& b, ValueCell& result);
[[nodiscard]] int32_t ModuloValues(const ValueCell& a, const ValueCell& b, ValueCell& result);

// A division (/, DIV, MOD) by zero gave NULL: warning 1365 "Division by 0",
// or, in a changing statement in strict mode with ERROR_FOR_DIVISION_BY_ZERO,
// the statement's failure kept in its diagnostics area.
void NoteDivisionByZero();

}  // namespace trelun
