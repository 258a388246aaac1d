#pragma once
// The values a MySQL path names in a parsed document, as MySQL 5.7 reads a
// path: a member step names the member of an object, an index step the
// element of an array, and index 0 of a value that is no array the value
// itself; `.*`, `[*]` and ranges name every member or element they cover.
// No step names anything below a scalar.
#include <cstdint>

#include "core/json/json_node.h"
#include "core/json/json_path.h"
#include "core/memory/arena_pool.h"

namespace trelun {

// Nodes in the pool, in document order.
struct JsonNodeList {
  const JsonNode** nodes = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
};

// Appends to a list; false when the pool has no room.
[[nodiscard]] bool AddJsonNode(CTrelunBufferPool& pool, JsonNodeList& list, const JsonNode* node);

// True when a step of the path may name more than one value (a wildcard or
// a range).
bool JsonPathHasWildcard(const JsonPathStep* first);

// The member `name` (written form, no quotes) of an object, or null.
const JsonNode* FindJsonMember(const JsonNode* object, const char* name, int32_t length);
// The element at `index` of an array, or null.
const JsonNode* FindJsonElement(const JsonNode* array, int32_t index);

// The values the path names below `root`, in `out` (emptied first). kOk or
// kOutOfMemory.
[[nodiscard]] int32_t MatchJsonPath(CTrelunBufferPool& pool, const JsonNode* root, const JsonPathStep* first,
                                    JsonNodeList* out);

}  // namespace trelun
