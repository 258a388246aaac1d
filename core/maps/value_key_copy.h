#pragma once
// Copies of key cells that a map keeps beyond the caller's row: the cells
// themselves and the bytes of every text, BLOB, JSON and hexadecimal
// literal, all from the map's pool (never owned by the copied cells).
#include <cstdint>

#include "core/maps/map_pool.h"
#include "core/values/value_cell.h"

namespace trelun {

// Copies `columns` cells into `destination`; false when the pool gives out
// (the destination is then partly written and must not be used).
bool CopyValueKey(const ValueCell* key, int32_t columns, ValueCell* destination, MapPool& pool);

}  // namespace trelun
