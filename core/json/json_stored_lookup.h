#pragma once
// Reading a stored JSON value (json_key_index_layout.h) at a path without
// parsing its text: one binary search over an object's sorted entries per
// member step, one entry per index step. Every header, entry and text range
// is checked against the stored bytes before it is followed, so damaged
// bytes answer kDamaged, never a read outside them.
#include <cstdint>

#include "core/json/json_node.h"
#include "core/json/json_path.h"
#include "core/memory/arena_pool.h"

namespace trelun {

enum class JsonLookup : uint8_t { kFound, kMissing, kDamaged };

// One value of a stored document.
struct StoredJsonValue {
  JsonNodeKind kind;
  // A string's text between its quotes (escapes as stored), a container's
  // text with its brackets, another value's text.
  const char* text;
  int32_t length;
  int32_t container;  // a container's header in the directory, else -1
  int32_t count;      // a container's members or elements, else 0
};

class StoredJsonDocument {
 public:
  // The stored value bytes[0..size); kDamaged when its root header is
  // unsound.
  JsonLookup Open(const uint8_t* bytes, uint32_t size);

  const StoredJsonValue& Root() const { return root_; }
  const char* Text() const { return text_; }
  int32_t TextLength() const { return text_length_; }

  // The member `name` (written form, no quotes) of an object.
  JsonLookup Member(const StoredJsonValue& object, const char* name, int32_t length, StoredJsonValue* out) const;
  // The element at `index` of an array.
  JsonLookup Element(const StoredJsonValue& array, int32_t index, StoredJsonValue* out) const;
  // The value a path of member and index steps names from the root; a
  // wildcard or a range names no single value (kMissing).
  JsonLookup Find(const JsonPathStep* first, StoredJsonValue* out) const;
  // The elements of the array a path ending in [*] names; 0 when it names
  // none.
  JsonLookup CountElements(const JsonPathStep* first, int32_t* count) const;

 private:
  bool ReadHeader(int32_t at, int32_t above, int32_t* count, int32_t* text_length) const;
  bool ReadEntry(const StoredJsonValue& container, int32_t i, uint8_t* key_length, int32_t* key_offset,
                 StoredJsonValue* value) const;
  bool ValueOf(const uint8_t* entry_bytes, int32_t parent, StoredJsonValue* value) const;
  bool ScalarLength(JsonNodeKind kind, int32_t at, int32_t* length) const;

  const uint8_t* bytes_ = nullptr;
  int32_t directory_ = 0;  // bytes of the directory, where the text starts
  const char* text_ = nullptr;
  int32_t text_length_ = 0;
  StoredJsonValue root_{};
};

// The plain text of a stored string (escapes resolved): the stored text
// itself when it has no escape, else a copy in the pool. kOk, kOutOfMemory.
[[nodiscard]] int32_t StoredJsonStringText(const StoredJsonValue& value, CTrelunBufferPool& pool, const char** text,
                                           int32_t* length);

}  // namespace trelun
