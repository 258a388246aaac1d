#pragma once
// The bit operators & | ^ ~ >> << over value cells. Operands are read as
// 64-bit integers (DOUBLE and DATETIME rounded half away from zero, DATE as
// its day number, DECIMAL and hexadecimal literals rounded, binary strings
// big-endian, other texts by their leading number); the result is a BIGINT
// marked unsigned, so a result with the top bit set reads as a large
// positive number. An operand that cannot be read as an integer (TIME, JSON,
// BLOB, column-only types), NULL or none gives NULL; markers 49 and 50
// travel (NULL wins over both, 50 over 49). Shifts by 64 or more, negative
// counts included, give 0; >> is a logical shift.

#include "core/values/cell/value_cell.h"

namespace trelun {

ValueCell ValueBitAnd(const ValueCell& a, const ValueCell& b);
ValueCell ValueBitOr(const ValueCell& a, const ValueCell& b);
ValueCell ValueBitXor(const ValueCell& a, const ValueCell& b);
ValueCell ValueShiftRight(const ValueCell& a, const ValueCell& b);
ValueCell ValueShiftLeft(const ValueCell& a, const ValueCell& b);
ValueCell ValueBitNot(const ValueCell& a);

}  // namespace trelun
