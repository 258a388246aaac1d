#pragma once
// The reading and writing of numbers in text shared by the parsers and the
// built-in functions: numeric shapes, radixes, hexadecimal and bit literals.
// None allocates.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/values/cell/value_cell.h"

namespace trelun {

// 0 not numeric, 1 integer, 2 hexadecimal or size, 3 decimal with a point.
inline constexpr int kNumericNone = 0;
inline constexpr int kNumericInteger = 1;
inline constexpr int kNumericHexOrSize = 2;
inline constexpr int kNumericDecimal = 3;
int GetNumericKind(std::string_view text);

// Hexadecimal digits after a two-character prefix; wraps modulo 2^64.
uint64_t HexTextToInteger(std::string_view text);

// Reads digits in |radix| (2-36) with an optional leading "-", exactly;
// saturates at 2^64 - 1 (positive radix) or 2^63 - 1 (negative radix, where
// a negative text beyond that range gives the most negative value). A null
// text writes nothing.
void TextToIntegerRadix(const char* text, int32_t radix, int64_t* out);
uint64_t ReadRadixDigits(std::string_view text, int32_t radix);

// The value of one hexadecimal digit of either case, or -1.
int HexDigit(char c);

// Writes the digits of the value in |radix| (2-36), no NUL; returns the
// number of characters written (at most 65), 0 for a radix out of range.
int IntegerToTextRadix(int64_t value, int32_t radix, char* out);

// "b'0101'" for the n low bits (n clamped to 0-64), NUL-terminated;
// returns n + 3.
int FormatBitLiteral(uint64_t value, int bits, char* out);

// Two upper-case digits per byte, NUL-terminated. Returns kOk.
[[nodiscard]] int32_t BinaryToHex(const void* bytes, size_t count, char* out);
// Pairs of hexadecimal digits (blanks between them skipped) into bytes, at most
// `max_bytes`: kOk, or kBadArgument for any other character. A final unpaired
// digit is dropped.
[[nodiscard]] int32_t HexToBinary(std::string_view text, unsigned char* out, size_t max_bytes, size_t* count);

// Removes trailing fraction zeros and a trailing point from NUL-terminated
// number text; text without a point is left alone. Returns 1.
int TrimFractionZeros(char* text);

// The first non-zero value, replaced by the last one when that is non-zero
// and smaller; 0 when all are zero.
int32_t GetMinNonZero(const int32_t* values, int count);

// Leading number of the text as a double (0 when none), independent of the
// locale.
double TextToDouble(std::string_view text);

}  // namespace trelun
