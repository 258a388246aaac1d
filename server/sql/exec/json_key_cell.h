#pragma once
// The cell a sort, a group or a set of rows compares in place of a value:
// a JSON text as its sort key (core/json/json_sort_key.h), so that two
// values compare by bytes rather than by parsing both at each comparison;
// any other value as itself.
#include <cstdint>
#include <vector>

#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

// `key` becomes the key cell of `value`: a BLOB of its sort key in `pool`
// for a JSON text (`scratch` is reused from call to call), else the value
// itself, its buffer still the value's. `*container` tells whether the
// JSON value is an object or an array. A marked text that is no JSON stays
// itself. kOk; kOutOfMemory.
[[nodiscard]] int32_t MakeJsonKeyCell(const ValueCell& value, std::vector<unsigned char>& scratch,
                                      CTrelunBufferPool& pool, ValueCell& key, bool* container);

}  // namespace trelun
