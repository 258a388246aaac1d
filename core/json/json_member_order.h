#pragma once
// The one order of member names, for the normal form and for the key
// index's binary search alike: unsigned bytes of the written name without
// its quotes, a name before every longer name it begins ("a" < "a!" < "b").
#include <cstdint>
#include <cstring>

#include "core/json/json_node.h"
#include "core/memory/arena_pool.h"

namespace trelun {

inline int CompareJsonNameBytes(const char* a, int32_t a_length, const char* b, int32_t b_length) {
  const int32_t shorter = a_length < b_length ? a_length : b_length;
  if (shorter > 0) {
    if (const int c = std::memcmp(a, b, static_cast<size_t>(shorter)); c != 0) return c < 0 ? -1 : 1;
  }
  return a_length < b_length ? -1 : a_length > b_length ? 1 : 0;
}

inline int CompareJsonNames(const JsonNode& a, const JsonNode& b) {
  return CompareJsonNameBytes(a.name, a.name_length, b.name, b.name_length);
}

// Orders the members of every object below `root` and drops the later of
// equal names; kOk, or kOutOfMemory when the pool has no room to sort.
[[nodiscard]] int32_t OrderJsonMembers(CTrelunBufferPool& pool, JsonNode* root);

}  // namespace trelun
