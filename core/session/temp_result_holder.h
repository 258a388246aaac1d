#pragma once
// A record in the statement arena that keeps what one execution step built
// for later steps (an object, a hash map, a pool, a value and an array of
// cells). The arena releases every registered holder when the statement's
// work is released.
#include <cstdint>

#include "core/memory/arena_pool.h"
#include "core/session/owned_object.h"
#include "core/values/cell/value_cell_ops.h"

namespace trelun {

struct TempResultHolder {
  OwnedObject* object;
  OwnedObject* hash_map;
  CTrelunBufferPool* pool;
  uint64_t value;
  ValueArray cells;

  // Deletes the object, the hash map and the pool (each pointer cleared),
  // then frees the cell array. A second release finds nothing to do.
  static void Release(TempResultHolder* holder);
};

}  // namespace trelun
