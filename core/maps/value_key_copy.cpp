#include "core/maps/value_key_copy.h"

#include <cstring>

namespace trelun {
namespace {

bool HoldsBytes(const ValueCell& cell) {
  const bool typed = ValueCell::HoldsBuffer(cell.type) || cell.type == ValueType::Json ||
                     cell.type == ValueType::JsonArray;
  return typed && cell.Text() != nullptr;
}

}  // namespace

uint64_t ValueKeyTextBytes(const ValueCell* key, int32_t columns) {
  uint64_t bytes = 0;
  for (int32_t i = 0; i < columns; ++i) {
    if (HoldsBytes(key[i])) bytes += uint64_t{key[i].length} + 1;
  }
  return bytes;
}

void CopyValueKey(const ValueCell* key, int32_t columns, ValueCell* destination, char* texts) {
  for (int32_t i = 0; i < columns; ++i) {
    ValueCell& cell = destination[i];
    std::memcpy(&cell, &key[i], sizeof cell);
    if (!HoldsBytes(cell)) continue;
    cell.owner = 0;
    // A kept-buffer capacity describes the caller's buffer, not the copy.
    cell.capacity = 0;
    std::memcpy(texts, key[i].Text(), cell.length);
    texts[cell.length] = '\0';
    cell.StoreText(texts);
    texts += cell.length + 1;
  }
}

}  // namespace trelun
