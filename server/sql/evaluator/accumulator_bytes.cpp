/*
 * Grows an accumulator cell's heap buffer and appends to it; appending reserves first, so a
 * failure leaves the text and its length as they were.
 */
#include "server/sql/evaluator/accumulator_bytes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/common/result_codes.h"

namespace trelun {

// Growth goes to the largest of need, twice the capacity and the first size: with capacity 256, a
// need of 260 gives 512.
int32_t ReserveAccumulatorBytes(ValueCell& accumulator, uint64_t need) {
  if (need <= accumulator.capacity) return kOk;
  // Capacity is a 32-bit field.
  if (need > UINT32_MAX) return kOutOfMemory;
  const uint64_t grown = std::max<uint64_t>({need, uint64_t{accumulator.capacity} * 2, kFirstAccumulatorCapacity});
  const auto capacity = static_cast<uint32_t>(std::min<uint64_t>(grown, UINT32_MAX));
  void* moved = std::realloc(accumulator.MutableText(), capacity);
  if (moved == nullptr) return kOutOfMemory;
  accumulator.StoreText(static_cast<char*>(moved));
  accumulator.capacity = capacity;
  return kOk;
}

// The bytes must not lie in the accumulator's own buffer, which realloc may move before they are
// copied.
int32_t AppendAccumulatorBytes(ValueCell& accumulator, const void* bytes, uint64_t size) {
  if (int32_t code = ReserveAccumulatorBytes(accumulator, uint64_t{accumulator.length} + size); code != kOk) {
    return code;
  }
  if (size != 0) std::memcpy(accumulator.MutableText() + accumulator.length, bytes, size);
  accumulator.length += static_cast<uint32_t>(size);
  return kOk;
}

}  // namespace trelun
