#pragma once
// Binary strings (VARCHAR cells with collation code 255) hold a big-endian
// unsigned number; longer strings keep their last eight bytes.
#include <cstddef>
#include <cstdint>

namespace trelun {

inline uint64_t ReadBigEndianInteger(const char* bytes, size_t count) {
  uint64_t v = 0;
  for (size_t i = 0; i < count; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[i]);
  return v;
}

}  // namespace trelun
