#pragma once
// The stored form of DECIMAL values in rows and index keys: a header byte
// (0x80 negative, 0x40 a scale byte follows, 0x20 binary magnitude, bits 0-4
// the number of magnitude bytes: 0, 1, 2, 3, 4, 8, 12 or 16), the signed
// scale, then the magnitude little-endian. 2 to 18 bytes. The bytes do not
// sort in numeric order: ordering decodes with UnpackDecimal and compares
// with DecimalCompare.

#include <cstddef>
#include <cstdint>

#include "core/values/decimal/decimal.h"

namespace trelun {

inline constexpr int kPackedDecimalMaxSize = 18;
inline constexpr uint8_t kPackedNegative = 0x80;
inline constexpr uint8_t kPackedHasScale = 0x40;
inline constexpr uint8_t kPackedBinary = 0x20;
inline constexpr uint8_t kPackedClassMask = 0x1F;
// Scale argument that keeps the value's own scale.
inline constexpr int8_t kKeepScale = 127;

// Bytes of the packed form of a column of precision P (255: a quotient).
int32_t GetDecimalStoreSize(int32_t precision);
// Bytes that PackDecimal writes for the value.
int32_t GetDecimalValueStoreSize(const DecimalValue& value);

// Packs the value by its digit count (or by its precision byte when set).
// `out` holds kPackedDecimalMaxSize bytes.
[[nodiscard]] int32_t PackDecimal(const DecimalValue& value, unsigned char* out, int32_t* length);
// Packs for a column of precision P and scale S (kKeepScale keeps the value's
// scale); a value with more digits than the class holds is rounded to P
// significant digits. Returns kOk or the code of a failed rescale
// (kDecimalPrecisionError).
[[nodiscard]] int32_t PackDecimalWithScale(const DecimalValue& value, int32_t precision, int8_t scale,
                                           unsigned char* out, int32_t* length);
// Reads `size` bytes at most: kOk, or kDecimalLoadFailed with the cell NULL for
// an unknown length class or bytes that end early.
[[nodiscard]] int32_t UnpackDecimal(const unsigned char* bytes, size_t size, DecimalValue& result);
// A packed value above every value of a column of precision P (the upper
// bound of index range scans). Returns the length written.
int32_t PackDecimalMax(int32_t precision, unsigned char* out);
// Fits a value to a DECIMAL(P, S) column before it is stored; kOk, or
// kDecimalPrecisionError with the cell NULL, or the code of a rescale.
[[nodiscard]] int32_t CheckDecimalFits(DecimalValue& value, uint8_t precision, int8_t scale);

}  // namespace trelun
