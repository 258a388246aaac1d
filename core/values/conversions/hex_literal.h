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

#include "core/values/cell/value_cell.h"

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

// A literal is a binary string: its digits, two to a byte, with a zero
// nibble in front of an odd count (0xaaa is 0x0aaa). The quoted form with
// an odd count is no valid SQL; a cell holding one is padded the same way.
// The bytes, like the number, end at the first character that is no
// hexadecimal digit, so two literals with the same bytes always have the
// same number (and hash).
size_t HexLiteralByteCount(const ValueCell& literal);

// Writes at most max_bytes of the literal's bytes and returns how many.
size_t HexLiteralBytes(const ValueCell& literal, unsigned char* out, size_t max_bytes);

// Byte order (memcmp, a shorter prefix first) of a literal against another
// literal or against raw bytes: -1, 0 or 1.
int CompareHexLiteralBytes(const ValueCell& a, const ValueCell& b);
int CompareHexLiteralBytes(const ValueCell& literal, std::string_view bytes);

}  // namespace trelun
