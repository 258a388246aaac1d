#pragma once
// The one written form of a member name. Two spellings of a name (`"ab"`
// and `"a\u0062"`) are one name; the normal form writes every name with
// the escapes the writer of json_string_escape.h makes and no others, so
// equal names have equal bytes and the member order and the key index's
// search compare bytes only.
#include <cstdint>

#include "core/memory/arena_pool.h"

namespace trelun {

// The written form of the valid JSON string quoted[0..n) (quotes
// included), without its quotes: the text itself when it has no escape,
// else a copy in the pool. kOk, kJsonMemberNameTooLong past
// kMaxJsonNameLength bytes, kOutOfMemory.
[[nodiscard]] int32_t WrittenJsonName(CTrelunBufferPool& pool, const char* quoted, int32_t n, const char** name,
                                      int32_t* length);

}  // namespace trelun
