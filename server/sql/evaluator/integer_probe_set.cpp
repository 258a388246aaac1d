/*
 * Stores distinct integers in an open-addressed table with linear probing; a separate used_ array
 * marks the taken slots, so 0 is an ordinary value.
 */
#include "server/sql/evaluator/integer_probe_set.h"

#include <new>

namespace trelun {

void IntegerProbeSet::Clear() {
  values_.clear();
  used_.clear();
  count_ = 0;
  mask_ = 0;
  shift_ = 64;
}

bool IntegerProbeSet::Insert(int64_t value) {
  // At most half full, so that a probe meets an empty slot soon.
  if ((count_ + 1) * 2 > values_.size() && !Grow()) return false;
  size_t at = Slot(value);
  while (used_[at] != 0) {
    if (values_[at] == value) return true;
    at = (at + 1) & mask_;
  }
  used_[at] = 1;
  values_[at] = value;
  ++count_;
  return true;
}

bool IntegerProbeSet::Grow() {
  const size_t size = values_.empty() ? 16 : values_.size() * 2;
  std::vector<int64_t> old_values;
  std::vector<uint8_t> old_used;
  try {
    old_values.swap(values_);
    old_used.swap(used_);
    values_.assign(size, 0);
    used_.assign(size, 0);
  } catch (const std::bad_alloc&) {
    // Swapping back restores both old arrays; mask_, shift_ and count_ have not changed yet, so
    // the set still works as before.
    values_.swap(old_values);
    used_.swap(old_used);
    return false;
  }
  mask_ = size - 1;
  shift_ = 64;
  // Ends at 64 minus log2 of the size: 16 slots give 60, 32 give 59.
  for (size_t s = size; s > 1; s >>= 1) --shift_;
  count_ = 0;
  for (size_t i = 0; i < old_values.size(); ++i) {
    if (old_used[i] == 0) continue;
    // The old values are distinct, so no equality test is needed.
    size_t at = Slot(old_values[i]);
    while (used_[at] != 0) at = (at + 1) & mask_;
    used_[at] = 1;
    values_[at] = old_values[i];
    ++count_;
  }
  return true;
}

}  // namespace trelun
