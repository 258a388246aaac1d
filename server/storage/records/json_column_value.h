#pragma once
// The value a JSON column stores: a text becomes the stored form of its
// normal-form document (key index, then text); a stored document passes as
// it is once its header accounts for its bytes; any other value is refused
// as MySQL refuses it, since only text is JSON.
#include <cstdint>

#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

// kOk with `value` the stored document (type Json, in the pool);
// kInvalidJsonColumnValue with `message` naming the fault and the column
// (its name is name[0..name_size), up to its first NUL); kInvalidJsonText,
// kInvalidJsonTextIn for a damaged or empty stored document; kOutOfMemory.
[[nodiscard]] int32_t FitJsonColumnValue(CTrelunBufferPool& pool, const char* name, uint32_t name_size,
                                         ValueCell& value, char* message, uint32_t message_size);

}  // namespace trelun
