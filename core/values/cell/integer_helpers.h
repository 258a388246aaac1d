#pragma once
// Small integer helpers: table sizing by powers of two, and binary strings
// (BIT values) read as numbers.

#include <cstddef>
#include <cstdint>

namespace trelun {

// Smallest k with 2^k >= n: 0 for n <= 1, at most 63.
inline int CeilLog2(int64_t n) {
  int k = 0;
  while (k < 63 && (int64_t{1} << k) < n) ++k;
  return k;
}

// The first min(n, 8) bytes as a big-endian unsigned integer; 0 when n is 0.
// The one reader of binary strings (BIT values) as numbers: the arithmetic,
// the bit operators and the conversions all read a string longer than eight
// bytes by its first eight.
inline uint64_t BigEndianToInteger(const void* bytes, size_t n) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  const size_t count = n < 8 ? n : 8;
  uint64_t value = 0;
  for (size_t i = 0; i < count; ++i) value = (value << 8) | p[i];
  return value;
}

}  // namespace trelun
