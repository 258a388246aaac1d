#pragma once
// The tree of a parsed JSON document: one node per value, linked to its
// parent, its first member or element and its next sibling, so that every
// walk over it is a loop, never a recursion.
#include <cstdint>

namespace trelun {

// The kind of a value; the numbers are those of the stored key index.
enum class JsonNodeKind : uint8_t {
  kInteger = 1,      // an integer written with fewer than 10 characters
  kLongInteger = 2,  // an integer written with 10 or more characters
  kDecimal = 3,      // a number with a point or an exponent
  kString = 6,
  kObject = 30,
  kArray = 31,
  kBoolean = 32,
  kNull = 33,
};

inline bool IsJsonContainer(JsonNodeKind kind) { return kind == JsonNodeKind::kObject || kind == JsonNodeKind::kArray; }

// Longest member name, in bytes of its written (escaped) form.
inline constexpr int32_t kMaxJsonNameLength = 253;
// Most members of one object or elements of one array.
inline constexpr int32_t kMaxJsonMembers = 65535;

struct JsonNode {
  JsonNodeKind kind;
  // Bytes of the member name without its quotes; 0 for an element or the
  // root (whose `name` is null).
  uint8_t name_length;
  // For a member the offset of its name's opening quote in the text; for an
  // element or the root the offset of its value.
  int32_t key_offset;
  int32_t value_offset;
  int32_t value_length;  // a string with its quotes, a container with its brackets
  int32_t member_count;  // members or elements of a container
  int32_t array_index;   // position of an element in its array, -1 for the others
  // The member name in its one written form (escapes as the writer writes
  // them: json_string_escape.h), without quotes; it lies in the text when
  // the text already has that form, else in the document's pool.
  const char* name;
  JsonNode* parent;
  JsonNode* first_child;
  JsonNode* next_sibling;
  // Where the key index writer puts this container's header, and the end of
  // the directories of everything nested in it.
  int32_t index_offset;
  int32_t index_end;
};

// The next node of a walk in document order (a node before its members),
// staying below `top`; null after the last.
inline const JsonNode* NextJsonNode(const JsonNode* node, const JsonNode* top) {
  if (node->first_child != nullptr) return node->first_child;
  while (node != top) {
    if (node->next_sibling != nullptr) return node->next_sibling;
    node = node->parent;
  }
  return nullptr;
}

}  // namespace trelun
