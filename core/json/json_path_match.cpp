#include "core/json/json_path_match.h"

#include <cstring>

#include "core/common/result_codes.h"

namespace trelun {

namespace {

// What one step names of one value, appended to `next`.
bool StepFrom(CTrelunBufferPool& pool, const JsonNode* node, const JsonPathStep& step, JsonNodeList& next) {
  switch (step.kind) {
    case JsonPathStepKind::kMember:
      if (node->kind != JsonNodeKind::kObject) return true;
      if (step.index == 0) {
        for (const JsonNode* child = node->first_child; child != nullptr; child = child->next_sibling) {
          if (!AddJsonNode(pool, next, child)) return false;
        }
        return true;
      }
      if (const JsonNode* member = FindJsonMember(node, step.name, step.name_length); member != nullptr) {
        return AddJsonNode(pool, next, member);
      }
      return true;
    case JsonPathStepKind::kIndex:
    case JsonPathStepKind::kRange: {
      const bool wildcard = step.kind == JsonPathStepKind::kIndex && step.index < 0;
      const int32_t low = wildcard ? 0 : step.index;
      const int32_t high = wildcard ? INT32_MAX : step.kind == JsonPathStepKind::kRange ? step.upper : step.index;
      if (node->kind != JsonNodeKind::kArray) {
        // A value that is no array is read as the array of itself alone.
        return wildcard || low != 0 || AddJsonNode(pool, next, node);
      }
      for (const JsonNode* child = node->first_child; child != nullptr; child = child->next_sibling) {
        if (child->array_index > high) break;
        if (child->array_index >= low && !AddJsonNode(pool, next, child)) return false;
      }
      return true;
    }
    default:
      return AddJsonNode(pool, next, node);
  }
}

}  // namespace

bool AddJsonNode(CTrelunBufferPool& pool, JsonNodeList& list, const JsonNode* node) {
  if (list.count == list.capacity) {
    const int32_t grown = list.capacity < 8 ? 8 : list.capacity * 2;
    auto* bigger = static_cast<const JsonNode**>(pool.Alloc(static_cast<uint32_t>(sizeof(JsonNode*)) *
                                                            static_cast<uint32_t>(grown)));
    if (bigger == nullptr) return false;
    if (list.count > 0) std::memcpy(bigger, list.nodes, sizeof(JsonNode*) * static_cast<size_t>(list.count));
    list.nodes = bigger;
    list.capacity = grown;
  }
  list.nodes[list.count++] = node;
  return true;
}

bool JsonPathHasWildcard(const JsonPathStep* first) {
  for (const JsonPathStep* step = first; step != nullptr; step = step->next) {
    if (IsJsonWildcard(*step) || step->kind == JsonPathStepKind::kRange) return true;
  }
  return false;
}

const JsonNode* FindJsonMember(const JsonNode* object, const char* name, int32_t length) {
  for (const JsonNode* child = object->first_child; child != nullptr; child = child->next_sibling) {
    if (child->name_length == length && (length == 0 || std::memcmp(child->name, name, static_cast<size_t>(length)) == 0)) {
      return child;
    }
  }
  return nullptr;
}

const JsonNode* FindJsonElement(const JsonNode* array, int32_t index) {
  for (const JsonNode* child = array->first_child; child != nullptr; child = child->next_sibling) {
    if (child->array_index == index) return child;
  }
  return nullptr;
}

int32_t MatchJsonPath(CTrelunBufferPool& pool, const JsonNode* root, const JsonPathStep* first, JsonNodeList* out) {
  JsonNodeList current;
  if (root == nullptr) {
    *out = current;
    return kOk;
  }
  if (!AddJsonNode(pool, current, root)) return kOutOfMemory;
  for (const JsonPathStep* step = first; step != nullptr && current.count > 0; step = step->next) {
    if (step->kind == JsonPathStepKind::kRoot || step->kind == JsonPathStepKind::kEnd) continue;
    JsonNodeList next;
    for (int32_t i = 0; i < current.count; ++i) {
      if (!StepFrom(pool, current.nodes[i], *step, next)) return kOutOfMemory;
    }
    current = next;
  }
  *out = current;
  return kOk;
}

}  // namespace trelun
