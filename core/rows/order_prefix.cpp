#include "core/rows/order_prefix.h"

#include <algorithm>

namespace trelun {

namespace {

constexpr uint64_t kSignBit = uint64_t{1} << 63;

uint64_t IntegerBits(int64_t value) { return static_cast<uint64_t>(value) ^ kSignBit; }

}  // namespace

uint64_t CellOrderPrefix(const ValueCell& cell, bool descending) {
  uint64_t bits = 0;
  switch (cell.type) {
    case ValueType::Int: bits = IntegerBits(cell.Int()); break;
    case ValueType::Bigint: bits = IntegerBits(cell.Bigint()); break;
    case ValueType::Null:
    case ValueType::None: bits = 0; break;  // before every number
    default: return kNoOrderPrefix;
  }
  if (descending) bits = ~bits;
  return std::max<uint64_t>(bits, 1);
}

}  // namespace trelun
