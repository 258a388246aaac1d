#pragma once
// DECIMAL conversions to and from integers, doubles and SQL number text.

#include <cstdint>
#include <string_view>

#include "core/values/decimal/decimal.h"

namespace trelun {

void DecimalFromInt(int32_t x, DecimalValue& result);
void DecimalFromBigint(int64_t x, DecimalValue& result);
void DecimalFromUnsignedBigint(uint64_t x, DecimalValue& result);
// A whole double below 10^36 gives exactly its integer; any other double
// the fewest significant digits (at most 17) that read back as the same
// double. Infinities and doubles beyond what 36 digits at the lowest scale
// hold give NULL, NaN and magnitudes below 10^-99 give zero.
void DecimalFromDouble(double x, DecimalValue& result);

// SQL number text: blanks, sign, digits, point, exponent, 0x hexadecimal,
// b'...' and 0b binary (both read as unsigned 64-bit numbers, held at 2^64 - 1
// beyond). Text that is not a number is NULL with code kOk; text beginning with
// N other than NA/NAN is NULL with kDecimalLoadFailed. A number whose scale,
// after its exponent and its rounding to 36 digits, leaves -127..127 is an
// overflow: NULL with code kOk. Reading stops at the end of the view or at a
// NUL, whichever comes first.
[[nodiscard]] int32_t DecimalFromText(std::string_view text, DecimalValue& result);
[[nodiscard]] int32_t DecimalFromText(const char* text, DecimalValue& result);

// The integer part of number text (12.7 gives 12, -12.7 gives -12); 0 for
// text that is not a number.
int32_t TextToInt(std::string_view text);
int64_t TextToBigint(std::string_view text);

// Integer forms: a fraction is rounded half away from zero with `round`,
// else truncated. INT gives the low 32 bits beyond its range and 0 from 19
// digits on; BIGINT gives the unsigned pattern up to 2^64 - 1, else 0.
int32_t DecimalToInt(const DecimalValue& value, bool round);
int64_t DecimalToBigint(const DecimalValue& value, bool round);
double DecimalToDouble(const DecimalValue& value);

// Plain text ("-", digits, "."), NUL-terminated; returns the length without
// the NUL. The buffer holds kDecimalTextSize bytes. Quotients are shown with
// nine significant fraction digits at most.
inline constexpr int kDecimalTextSize = 166;
int DecimalToText(const DecimalValue& value, char* buffer);
// HEX of a DECIMAL; buffer of 65 bytes.
int DecimalToHexText(const DecimalValue& value, char* buffer);

// Shortens the fraction of a DECIMAL shown in a DOUBLE column.
[[nodiscard]] int32_t DecimalTrimForDisplay(DecimalValue& value);

// Turn a DECIMAL cell holding an exact integer in range into INT or BIGINT.
void DecimalNarrowToInt(DecimalValue& cell);
void DecimalNarrowToBigint(DecimalValue& cell);

// Integer form of an INT, BIGINT, DOUBLE or DECIMAL that holds an exact
// integer in range: 1 with the value written, else 0.
int ValueToIntForCompare(const ValueCell& cell, int32_t* out);
int ValueToBigintForCompare(const ValueCell& cell, int64_t* out);

}  // namespace trelun
