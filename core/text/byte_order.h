#pragma once
// The order of binary strings: byte by byte as unsigned values, the way
// memcmp orders them, and a string that is a prefix of the other first.
// BLOBs and texts of a binary collation compare this way, so every byte
// counts: letter case, spaces, NULs and bytes that form no character.
#include <cstddef>
#include <cstdint>

#include "core/text/utf8_order.h"

namespace trelun {

// -1, 0 or 1 as a sorts before, equal to or after b. A size of 0 reads
// nothing, so either pointer may then be null. Keys are short and mostly
// differ early: the words compared in line beat a call of memcmp.
inline int32_t CompareByteStrings(const void* a, size_t aSize, const void* b, size_t bSize) {
  const auto* x = static_cast<const uint8_t*>(a);
  const auto* y = static_cast<const uint8_t*>(b);
  const size_t common = aSize < bSize ? aSize : bSize;
  const size_t difference = FirstTextDifference(x, y, common, false);
  if (difference < common) return x[difference] < y[difference] ? -1 : 1;
  return (aSize > bSize) - (aSize < bSize);
}

}  // namespace trelun
