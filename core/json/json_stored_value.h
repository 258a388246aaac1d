#pragma once
// A JSON text made into the stored form a JSON column keeps: the key index
// over the normal-form text (json_key_index_layout.h), then that text.
#include <cstdint>

#include "core/memory/arena_pool.h"

namespace trelun {

// The stored form of text[0..length) in the pool: kOk with *bytes and
// *size; a text that is not JSON answers the parser's code (8506, 8510 to
// 8528, kInvalidJsonText), an out-of-memory kOutOfMemory.
[[nodiscard]] int32_t MakeStoredJsonValue(CTrelunBufferPool& pool, const char* text, int32_t length,
                                          const uint8_t** bytes, uint32_t* size);

}  // namespace trelun
