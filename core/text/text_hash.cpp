#include "core/text/text_hash.h"

#include <cstring>

namespace trelun {
namespace {

uint32_t RotateLeft(uint32_t v, uint32_t bits) { return bits == 0 ? v : (v << bits) | (v >> (32 - bits)); }

// Base-36 digit value of a letter (A/a = 10 .. Z/z = 35), or -1.
int LetterValue(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return -1;
}

}  // namespace

uint32_t GetTextChecksum(const void* bytes, int32_t length) {
  if (length <= 0) return 0;
  const auto* p = static_cast<const unsigned char*>(bytes);
  const uint32_t words = static_cast<uint32_t>(length) / 4;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < words; ++i) {
    uint32_t w;
    std::memcpy(&w, p + 4 * i, 4);
    sum += RotateLeft(w, i % 30);
  }
  const uint32_t rest = static_cast<uint32_t>(length) % 4;
  if (rest != 0) {
    uint32_t w = 0;
    for (uint32_t k = 0; k < rest; ++k) w |= static_cast<uint32_t>(p[4 * words + k]) << (8 * k);
    sum += RotateLeft(w, words % 30);
  }
  return sum;
}

uint32_t HashStringToBucket(const char* name, uint32_t count) {
  if (count == 0) return 0;
  uint64_t v = 0xD3202B73u;
  for (const auto* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
    const unsigned char c = *p;
    if (c >= '0' && c <= '9') {
      v = v * 10 + (c - '0');
    } else if (const int letter = LetterValue(c); letter >= 0) {
      v = v * 37 + static_cast<uint64_t>(letter);
    } else {
      v = v * 131 + c;
    }
  }
  const auto s = static_cast<int64_t>(v);
  if (count >= (1u << 24)) {
    if (v >= (1ull << 31)) {
      const uint32_t folded = static_cast<uint32_t>(s >> 24) + static_cast<uint32_t>(v) +
                              static_cast<uint32_t>(s >> 48);
      return folded % count;
    }
    const auto low = static_cast<uint32_t>(v);
    return low >= count ? low % count : low;
  }
  const uint64_t t = (v & ~(7ull << 60)) + static_cast<uint64_t>(s >> 32);
  return t >= count ? static_cast<uint32_t>(t % count) : static_cast<uint32_t>(t);
}

}  // namespace trelun
