#pragma once
// Copies of key cells that a map keeps beyond the caller's row: the cells
// themselves and the bytes of every text, BLOB, JSON and hexadecimal
// literal, which the copied cells then point at (never owning them). The
// caller allocates the room, so a key and its texts can share one piece.
#include <cstdint>

#include "core/values/cell/value_cell.h"

namespace trelun {

// Bytes that the texts of a key take in a copy (each with a NUL after it).
uint64_t ValueKeyTextBytes(const ValueCell* key, int32_t columns);

// Copies `columns` cells into `destination` and their texts into `texts`
// (ValueKeyTextBytes bytes).
void CopyValueKey(const ValueCell* key, int32_t columns, ValueCell* destination, char* texts);

}  // namespace trelun
