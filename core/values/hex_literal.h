#pragma once
// The one reading of a hexadecimal literal (type 127). Its text keeps the
// form it was written in: 0x10 or 0X10, or X'10' or x'10' with a closing
// quote; the length counts a NUL after it. Arithmetic, bit operators,
// conversions, comparisons and hashing all take the literal's number from
// here, and its bytes come from the same digits, so that no layer reads one
// form and misreads another.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/values/value_cell.h"

namespace trelun {

// The digits between the two-character prefix and the closing quote (or the
// end of the text for the 0x form).
std::string_view HexLiteralDigits(const ValueCell& literal);

// The literal as an unsigned 64-bit number. Leading zeros do not count; a
// literal whose significant digits need more than 64 bits reads as the
// largest unsigned 64-bit value, as the 0x numbers of DECIMAL text do.
uint64_t HexLiteralValue(const ValueCell& literal);

// The same number as a DECIMAL.
void HexLiteralToDecimal(const ValueCell& literal, ValueCell& decimal);

// Decodes the digits, two to a byte, into at most max_bytes bytes and
// returns how many were written (0 when a character is no digit or blank).
size_t HexLiteralBytes(const ValueCell& literal, unsigned char* out, size_t max_bytes);

}  // namespace trelun
