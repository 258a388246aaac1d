#pragma once
// An open-addressed set of 64-bit integers: the probe of an IN list whose
// items are all plain integers, one multiply and a short run of slots per
// row instead of hashing and comparing cells.
#include <cstdint>
#include <vector>

#include "core/values/cell/value_cell.h"

namespace trelun {

// An INT, or a signed BIGINT, without an ENUM or SET mark: a value whose
// equality with another such value is that of its 64-bit number.
inline bool IsPlainInteger(const ValueCell& c) {
  return (c.type == ValueType::Int || (c.type == ValueType::Bigint && c.sign == 0)) && c.owner == 0;
}

inline int64_t PlainIntegerOf(const ValueCell& c) { return c.type == ValueType::Int ? c.Int() : c.Bigint(); }

class IntegerProbeSet {
 public:
  // False when memory runs out (the set is then unchanged).
  [[nodiscard]] bool Insert(int64_t value);
  bool Contains(int64_t value) const {
    if (count_ == 0) return false;
    for (size_t at = Slot(value);; at = (at + 1) & mask_) {
      if (used_[at] == 0) return false;
      if (values_[at] == value) return true;
    }
  }
  void Clear();
  size_t Size() const { return count_; }

 private:
  size_t Slot(int64_t value) const {
    return static_cast<size_t>((static_cast<uint64_t>(value) * 0x9E3779B97F4A7C15ull) >> shift_) & mask_;
  }
  [[nodiscard]] bool Grow();

  std::vector<int64_t> values_;
  std::vector<uint8_t> used_;
  size_t count_ = 0;
  size_t mask_ = 0;
  uint32_t shift_ = 64;
};

}  // namespace trelun
