#include "core/maps/value_key_copy.h"

#include <cstring>

namespace trelun {
namespace {

bool HoldsBytes(ValueType type) {
  return ValueCell::HoldsBuffer(type) || type == ValueType::Json || type == ValueType::JsonArray;
}

// The bytes and a NUL after them, so that text copies read as C strings.
bool CopyBytes(ValueCell& cell, MapPool& pool) {
  if (cell.Text() == nullptr) return true;
  if (cell.length >= CTrelunBufferPool::kMaxRequest) return false;
  auto* bytes = static_cast<char*>(pool.Alloc(cell.length + 1));
  if (bytes == nullptr) return false;
  std::memcpy(bytes, cell.Text(), cell.length);
  bytes[cell.length] = '\0';
  cell.StoreText(bytes);
  return true;
}

}  // namespace

bool CopyValueKey(const ValueCell* key, int32_t columns, ValueCell* destination, MapPool& pool) {
  for (int32_t i = 0; i < columns; ++i) {
    ValueCell& cell = destination[i];
    std::memcpy(&cell, &key[i], sizeof cell);
    if (!HoldsBytes(cell.type)) continue;
    cell.owner = 0;
    // A kept-buffer capacity describes the caller's buffer, not the copy.
    cell.capacity = 0;
    if (!CopyBytes(cell, pool)) return false;
  }
  return true;
}

}  // namespace trelun
