#pragma once
// The heap buffer an aggregate's accumulator cell owns (GROUP_CONCAT's
// pieces, a JSON aggregate's document so far): its text pointer, used
// length and capacity are the cell's own. The buffer grows by doubling and
// may move.
#include <cstdint>

#include "core/values/cell/value_cell.h"

namespace trelun {

// The size a buffer starts with.
inline constexpr uint32_t kFirstAccumulatorCapacity = 256;

// Room for `need` bytes in all. kOk or kOutOfMemory (the buffer then stays).
[[nodiscard]] int32_t ReserveAccumulatorBytes(ValueCell& accumulator, uint64_t need);

// Appends bytes at the end of the used part. kOk or kOutOfMemory.
[[nodiscard]] int32_t AppendAccumulatorBytes(ValueCell& accumulator, const void* bytes, uint64_t size);

}  // namespace trelun
