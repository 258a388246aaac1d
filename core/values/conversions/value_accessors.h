#pragma once
// Reading a cell as a plain number or text without changing it, and small
// in-place helpers for integer columns and single built-in functions.

#include <cstdint>

#include "core/values/cell/value_cell.h"

namespace trelun {

class CTrelunBufferPool;

// Integer of a double: truncated toward zero, or rounded half away from zero
// with `round`; NaN and values beyond the range give the type's minimum.
int32_t DoubleToInt32(double x, bool round);
int64_t DoubleToInt64(double x, bool round);

// INT: the value; DOUBLE, DATETIME: truncated (DoubleToInt32); DATE: its day
// number; DECIMAL: rounded half away from zero; any other type: the low 32
// bits of the payload (the wrapped value of a BIGINT, 0 for NULL).
int32_t ValueToInt(const ValueCell& cell);
// As ValueToInt with 64 bits; INT sign-extended.
int64_t ValueToBigint(const ValueCell& cell);
// INT, BIGINT: nearest double; TIME: days; DATE: day number (0.0 when not a
// valid date); DECIMAL: nearest double; any other type: the payload read as a
// double (0.0 for NULL).
double ValueToDouble(const ValueCell& cell);

// Text form of INT, BIGINT, DOUBLE (fixed notation, trailing fraction zeros
// and point removed), DATETIME (no fraction of a second), DATE, TIME and
// DECIMAL, NUL-terminated; a hexadecimal literal gives its decoded bytes.
// Returns the text length + 1, or 0 (empty text) for any other type.
inline constexpr int kValueTextSize = 352;  // holds the longest form
uint32_t ValueToText(const ValueCell& cell, char* buffer);

// Brings a cell to INT (targets INT, TINYINT, SMALLINT) or BIGINT (any other
// target) for an integer column. Text and bytes of 1 to 8 bytes are read as a
// big-endian number and narrowed to the column's width; other lengths give 0.
// Returns kOk.
[[nodiscard]] int32_t ChangeIntegerType(ValueCell& cell, ValueType target);

// Removes every blank, "-" and ":" from the cell's own text in place; the
// length field is left as it was. Returns kOk.
[[nodiscard]] int32_t RemoveDateSeparators(ValueCell& cell);

// The leading run of digits and points of a VARCHAR, as a DOUBLE in place
// (signs and exponents end the run): kOk, or kInvalidDataType for any other
// type. The text itself is not written.
[[nodiscard]] int32_t TruncateToNumberPrefix(ValueCell& cell, CTrelunBufferPool* pool);

// Exchanges two values; texts that a copy needs come from the pool.
void SwapValues(ValueCell& first, CTrelunBufferPool* pool, ValueCell& second);

// Working part of ABS: dates and times become the number of their digits,
// text its number prefix; then INT gives 4, BIGINT and DOUBLE give 8 with a
// negative value negated; -1 for a type without an absolute value. The
// minimum INT and BIGINT stay as they are.
int32_t AbsoluteValueInPlace(ValueCell& cell, CTrelunBufferPool* pool);

// Upper-cases the ASCII letters among the first n bytes of the cell's text (at
// most its length). Returns kOk.
[[nodiscard]] int32_t ValueToUpper(ValueCell& cell, int32_t n);

}  // namespace trelun
