#pragma once
// The bucket of a key in a table of n buckets (n at least 1), the same rule
// in every integer-keyed map and wherever a map recomputes a bucket. Signed
// keys are widened with their sign, unsigned ones with zeros, so every key
// from 0 to 0x7FFFFFFF lands in bucket key mod n.
#include <cstdint>

#include "core/common/dcheck.h"

namespace trelun {

inline uint32_t HashKeyToBucket(int64_t key, uint32_t n) {
  TRELUN_DCHECK(n >= 1);
  if (n < (1u << 24)) {
    constexpr uint64_t kBits60To62 = 0x7000000000000000ull;
    uint64_t d = (static_cast<uint64_t>(key) & ~kBits60To62) + static_cast<uint64_t>(key >> 32);
    return d < n ? static_cast<uint32_t>(d) : static_cast<uint32_t>(d % n);
  }
  if (key >= 0 && key <= 0x7FFFFFFF) {
    auto k = static_cast<uint32_t>(key);
    return k < n ? k : k % n;
  }
  uint32_t s = static_cast<uint32_t>(key) + static_cast<uint32_t>(key >> 24) + static_cast<uint32_t>(key >> 48);
  return s % n;
}

inline uint32_t HashKeyToBucket(int32_t key, uint32_t n) { return HashKeyToBucket(int64_t{key}, n); }
inline uint32_t HashKeyToBucket(uint32_t key, uint32_t n) { return HashKeyToBucket(int64_t{key}, n); }
// 64-bit unsigned keys are read as signed.
inline uint32_t HashKeyToBucket(uint64_t key, uint32_t n) { return HashKeyToBucket(static_cast<int64_t>(key), n); }

}  // namespace trelun
