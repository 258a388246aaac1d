#include "core/json/json_stored_lookup.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/json/json_document.h"
#include "core/json/json_key_index_layout.h"
#include "core/json/json_member_order.h"
#include "core/json/json_text_check.h"
#include "core/json/json_value_text.h"

namespace trelun {

namespace {

bool IsKnownKind(uint8_t kind) {
  switch (static_cast<JsonNodeKind>(kind)) {
    case JsonNodeKind::kInteger:
    case JsonNodeKind::kLongInteger:
    case JsonNodeKind::kDecimal:
    case JsonNodeKind::kString:
    case JsonNodeKind::kObject:
    case JsonNodeKind::kArray:
    case JsonNodeKind::kBoolean:
    case JsonNodeKind::kNull:
      return true;
  }
  return false;
}

bool Within(int64_t at, int64_t length, int64_t size) { return at >= 0 && length >= 0 && at + length <= size; }

}  // namespace

JsonLookup StoredJsonDocument::Open(const uint8_t* bytes, uint32_t size) {
  JsonContainerHeader header;
  if (size < sizeof header) return JsonLookup::kDamaged;
  std::memcpy(&header, bytes, sizeof header);
  if (header.zero != 0 || !Within(header.end_offset, header.text_length, size)) return JsonLookup::kDamaged;
  const int64_t entries = static_cast<int64_t>(sizeof header) + int64_t{header.member_count} * 14;
  if (header.end_offset < entries) return JsonLookup::kDamaged;
  bytes_ = bytes;
  directory_ = header.end_offset;
  text_ = reinterpret_cast<const char*>(bytes) + header.end_offset;
  text_length_ = header.text_length;
  if (text_length_ == 0) return JsonLookup::kDamaged;
  root_ = StoredJsonValue{JsonNodeKind::kNull, text_, text_length_, 0, header.member_count};
  if (text_[0] == '{' || text_[0] == '[') {
    root_.kind = text_[0] == '{' ? JsonNodeKind::kObject : JsonNodeKind::kArray;
    return text_[text_length_ - 1] == (text_[0] == '{' ? '}' : ']') ? JsonLookup::kFound : JsonLookup::kDamaged;
  }
  // A scalar root: its kind from its text, which the writer never leaves
  // anything but a valid scalar.
  root_.container = -1;
  root_.count = 0;
  if (header.member_count != 0) return JsonLookup::kDamaged;
  if (text_[0] == '"') {
    if (text_length_ < 2 || text_[text_length_ - 1] != '"') return JsonLookup::kDamaged;
    root_ = StoredJsonValue{JsonNodeKind::kString, text_ + 1, text_length_ - 2, -1, 0};
    return JsonLookup::kFound;
  }
  return ClassifyJsonScalar(text_, text_length_, &root_.kind) == kOk ? JsonLookup::kFound : JsonLookup::kDamaged;
}

// A container header at directory offset `at`, lying after `above` (the
// header that points to it) and inside the directory.
bool StoredJsonDocument::ReadHeader(int32_t at, int32_t above, int32_t* count, int32_t* text_length) const {
  JsonContainerHeader header;
  if (at <= above || !Within(at, sizeof header, directory_)) return false;
  std::memcpy(&header, bytes_ + at, sizeof header);
  if (header.zero != 0 || header.text_length < 2) return false;
  if (!Within(at, static_cast<int64_t>(sizeof header) + int64_t{header.member_count} * 14, directory_)) return false;
  *count = header.member_count;
  *text_length = header.text_length;
  return true;
}

// The length of the scalar (not a string) starting at text offset `at`.
bool StoredJsonDocument::ScalarLength(JsonNodeKind kind, int32_t at, int32_t* length) const {
  if (kind == JsonNodeKind::kBoolean || kind == JsonNodeKind::kNull) {
    *length = text_[at] == 'f' ? 5 : 4;
    return Within(at, *length, text_length_);
  }
  const int32_t end = JsonNumberEnd(text_, at, text_length_);
  if (end < 0) return false;
  *length = end - at;
  return true;
}

bool StoredJsonDocument::ValueOf(const uint8_t* entry_bytes, int32_t parent, StoredJsonValue* value) const {
  JsonMemberEntry entry;
  std::memcpy(&entry, entry_bytes, sizeof entry);
  if (!IsKnownKind(entry.kind)) return false;
  const auto kind = static_cast<JsonNodeKind>(entry.kind);
  *value = StoredJsonValue{kind, nullptr, entry.value_length, -1, 0};
  if (IsJsonContainer(kind)) {
    int32_t text_length = 0;
    if (!ReadHeader(entry.target, parent, &value->count, &text_length)) return false;
    value->container = entry.target;
    // The container's text starts at the first bracket after its name (an
    // element's entry points one past it).
    int32_t at = entry.key_offset - 1;
    if (entry.key_length != kJsonElementKey) {
      at = entry.key_offset + entry.key_length + 1;
      while (at < text_length_ && (text_[at] == ':' || IsJsonBlank(text_[at]))) ++at;
    }
    const char open = kind == JsonNodeKind::kObject ? '{' : '[';
    const char close = kind == JsonNodeKind::kObject ? '}' : ']';
    if (!Within(at, text_length, text_length_) || text_[at] != open || text_[at + text_length - 1] != close) return false;
    value->text = text_ + at;
    value->length = text_length;
    return true;
  }
  if (kind == JsonNodeKind::kString) {
    const int32_t at = entry.target;
    if (!Within(at - 1, 1, text_length_) || text_[at - 1] != '"') return false;
    if (entry.value_length == kJsonLongValue) {
      // Longer strings: to the closing quote, escapes skipped.
      int32_t k = at;
      while (k < text_length_ && text_[k] != '"') k += text_[k] == '\\' ? 2 : 1;
      value->length = k - at;
    }
    if (!Within(at, int64_t{value->length} + 1, text_length_) || text_[at + value->length] != '"') return false;
    value->text = text_ + at;
    return true;
  }
  if (!Within(entry.target, 1, text_length_)) return false;
  if (entry.value_length == kJsonLongValue && !ScalarLength(kind, entry.target, &value->length)) return false;
  if (!Within(entry.target, value->length, text_length_)) return false;
  value->text = text_ + entry.target;
  return true;
}

bool StoredJsonDocument::ReadEntry(const StoredJsonValue& container, int32_t i, uint8_t* key_length,
                                   int32_t* key_offset, StoredJsonValue* value) const {
  // The header was checked to have room for all its entries.
  const uint8_t* entry = bytes_ + container.container + sizeof(JsonContainerHeader) + int64_t{i} * 14;
  JsonMemberEntry head;
  std::memcpy(&head, entry, sizeof head);
  *key_length = head.key_length;
  *key_offset = head.key_offset;
  if (value == nullptr) return true;
  return ValueOf(entry, container.container, value);
}

JsonLookup StoredJsonDocument::Member(const StoredJsonValue& object, const char* name, int32_t length,
                                      StoredJsonValue* out) const {
  if (object.kind != JsonNodeKind::kObject) return JsonLookup::kMissing;
  int32_t lo = 0;
  int32_t hi = object.count - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    uint8_t key_length = 0;
    int32_t key_offset = 0;
    ReadEntry(object, mid, &key_length, &key_offset, nullptr);
    if (key_length == kJsonElementKey || !Within(key_offset, key_length, text_length_)) return JsonLookup::kDamaged;
    const int c = CompareJsonNameBytes(name, length, text_ + key_offset, key_length);
    if (c == 0) return ReadEntry(object, mid, &key_length, &key_offset, out) ? JsonLookup::kFound : JsonLookup::kDamaged;
    if (c < 0) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return JsonLookup::kMissing;
}

JsonLookup StoredJsonDocument::Element(const StoredJsonValue& array, int32_t index, StoredJsonValue* out) const {
  if (array.kind != JsonNodeKind::kArray || index < 0 || index >= array.count) return JsonLookup::kMissing;
  uint8_t key_length = 0;
  int32_t key_offset = 0;
  return ReadEntry(array, index, &key_length, &key_offset, out) ? JsonLookup::kFound : JsonLookup::kDamaged;
}

JsonLookup StoredJsonDocument::Find(const JsonPathStep* first, StoredJsonValue* out) const {
  StoredJsonValue at = root_;
  for (const JsonPathStep* step = first; step != nullptr; step = step->next) {
    JsonLookup found = JsonLookup::kFound;
    switch (step->kind) {
      case JsonPathStepKind::kRoot:
        continue;
      case JsonPathStepKind::kEnd:
        *out = at;
        return JsonLookup::kFound;
      case JsonPathStepKind::kMember:
        if (IsJsonWildcard(*step)) return JsonLookup::kMissing;
        found = Member(at, step->name, step->name_length, &at);
        break;
      case JsonPathStepKind::kIndex:
        if (IsJsonWildcard(*step)) return JsonLookup::kMissing;
        found = Element(at, step->index, &at);
        break;
      default:
        return JsonLookup::kMissing;
    }
    if (found != JsonLookup::kFound) return found;
  }
  *out = at;
  return JsonLookup::kFound;
}

JsonLookup StoredJsonDocument::CountElements(const JsonPathStep* first, int32_t* count) const {
  *count = 0;
  // The path up to its wildcard, which must be its last step.
  const JsonPathStep* wildcard = first;
  while (wildcard != nullptr && !(wildcard->kind == JsonPathStepKind::kIndex && IsJsonWildcard(*wildcard))) {
    wildcard = wildcard->next;
  }
  if (wildcard == nullptr || wildcard->next == nullptr || wildcard->next->kind != JsonPathStepKind::kEnd) {
    return JsonLookup::kMissing;
  }
  StoredJsonValue at = root_;
  for (const JsonPathStep* step = first; step != wildcard; step = step->next) {
    JsonLookup found = JsonLookup::kFound;
    if (step->kind == JsonPathStepKind::kMember && !IsJsonWildcard(*step)) {
      found = Member(at, step->name, step->name_length, &at);
    } else if (step->kind == JsonPathStepKind::kIndex) {
      found = Element(at, step->index, &at);
    } else if (step->kind != JsonPathStepKind::kRoot) {
      return JsonLookup::kMissing;
    }
    if (found != JsonLookup::kFound) return found;
  }
  if (at.kind != JsonNodeKind::kArray) return JsonLookup::kMissing;
  *count = at.count;
  return JsonLookup::kFound;
}

int32_t StoredJsonStringText(const StoredJsonValue& value, CTrelunBufferPool& pool, const char** text,
                             int32_t* length) {
  if (std::memchr(value.text, '\\', static_cast<size_t>(value.length)) == nullptr) {
    *text = value.text;
    *length = value.length;
    return kOk;
  }
  auto* out = static_cast<char*>(pool.Alloc(static_cast<uint32_t>(value.length) + 1));
  if (out == nullptr) return kOutOfMemory;
  // The quotes around the stored text are part of the stored bytes.
  if (const int32_t code = UnquoteJsonText(value.text - 1, value.length + 2, out, length); code != kOk) return code;
  out[*length] = '\0';
  *text = out;
  return kOk;
}

}  // namespace trelun
