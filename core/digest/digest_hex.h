#pragma once
// A digest as the lower-case hexadecimal text the SQL digest functions
// return.
#include <cstddef>

namespace trelun {

// Writes 2 * size hexadecimal digits of `digest` and a NUL into `out`.
inline void WriteDigestHex(const unsigned char* digest, size_t size, char* out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < size; ++i) {
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 0x0F];
  }
  out[2 * size] = '\0';
}

}  // namespace trelun
