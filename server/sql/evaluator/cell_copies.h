#pragma once
// Copies of cells that outlive what their text referred to: the rows of a
// result, a literal, a row image. The text bytes go with the copy.
#include <cstdint>

#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

// Copies `count` cells into `into` (room for `count`), each text or byte
// string into memory from the pool, never owned by the copy. False when the
// pool has no room (the copies made so far stay).
[[nodiscard]] bool CopyCellsWithText(CTrelunBufferPool& pool, const ValueCell* cells, uint8_t count, ValueCell* into);

}  // namespace trelun
