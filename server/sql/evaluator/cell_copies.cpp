/*
 * Copies cells one by one, giving each non-empty text bytes of its own from the pool.
 */
#include "server/sql/evaluator/cell_copies.h"

#include <cstring>

namespace trelun {

bool CopyCellsWithText(CTrelunBufferPool& pool, const ValueCell* cells, uint8_t count, ValueCell* into) {
  for (uint8_t i = 0; i < count; ++i) {
    into[i] = cells[i];
    // Cleared before the allocation, so that a cell left behind by a failed one does not claim the
    // source's buffer.
    into[i].owner = ValueCell::HoldsBuffer(cells[i].type) ? 0 : cells[i].owner;
    if (!ValueCell::HoldsBuffer(cells[i].type) || cells[i].Text() == nullptr || cells[i].length == 0) continue;
    void* bytes = pool.Alloc(cells[i].length);
    if (bytes == nullptr) return false;
    std::memcpy(bytes, cells[i].Text(), cells[i].length);
    into[i].StoreText(static_cast<const char*>(bytes));
  }
  return true;
}

}  // namespace trelun
