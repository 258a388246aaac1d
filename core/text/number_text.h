#pragma once
// Small helpers on numbers and the texts that spell them: digits in a
// radix, digit counts, integer powers, and two character-class tests.
#include <cstdint>
#include <string_view>

namespace trelun {

// What ParseRadixDigits gives for a character that is no digit of the radix.
inline constexpr uint32_t kBadRadixDigits = 0xEFFFFFFF;

// The value of text[start..] read as digits of `radix` (0-9, then a-z or
// A-Z for 10 to 35), in wrapping 32-bit arithmetic; 0 when start is at or
// past the end. A character that is not a digit below the radix gives
// kBadRadixDigits and sets *valid (when given) to 0.
uint32_t ParseRadixDigits(std::string_view text, size_t start, uint32_t radix, uint8_t* valid = nullptr);

// Decimal digits of a number, its sign not counted (0 has 1).
int32_t CountIntDigits(int64_t value);

// Decimal digits of a double's integer part plus those of its fraction,
// the fraction counted until what is left is at most 1e-10 (at most 17 of
// them, so that a fraction that never runs out in binary still ends).
int32_t CountDoubleDigits(double value);

// x to the power n by squaring; 1 / x^|n| for a negative n.
double PowerInt(double x, int32_t n);

// 1 when every character is '.', '0', '9' or 'D' (an empty text too).
int32_t IsNumberMaskText(const char* text);
// True when every character is a hexadecimal digit (an empty text too).
bool IsHexText(const char* text);

}  // namespace trelun
