#pragma once
// How a text cell's bytes order, read from its collation byte, and the
// collation byte that gives a text an order: one mapping for every place
// that stamps or reads it.
#include <cstdint>

#include "core/collation/collation.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

inline TextOrder TextOrderOfCollationByte(uint8_t collation) {
  if (collation == kCollationBinary || collation == kCollationBinaryNumber) return TextOrder::kBytes;
  if (collation == kCollationPaddedBinary) return TextOrder::kPaddedBytes;
  return TextOrder::kCollation;
}

inline TextOrder TextOrderOf(const ValueCell& cell) { return TextOrderOfCollationByte(cell.collation); }

// The order two cells compare in (CommonTextOrder).
inline TextOrder TextOrderOf(const ValueCell& a, const ValueCell& b) {
  return CommonTextOrder(TextOrderOf(a), TextOrderOf(b));
}

// The collation byte of text that orders so; `other` for the one collation.
inline uint8_t CollationByteOf(TextOrder order, uint8_t other = 0) {
  return order == TextOrder::kBytes ? kCollationBinary
         : order == TextOrder::kPaddedBytes ? kCollationPaddedBinary : other;
}

}  // namespace trelun
