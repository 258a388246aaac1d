#include "core/json/json_text_compare.h"

#include <charconv>
#include <cstring>

#include "core/json/json_document.h"
#include "core/json/json_sort_key.h"
#include "core/json/json_value_compare.h"
#include "core/json/json_value_text.h"

namespace trelun {

namespace {

// This thread's scratch, emptied for each comparison or hash.
CTrelunBufferPool& Scratch() {
  thread_local CTrelunBufferPool scratch;
  scratch.Reset();
  return scratch;
}

bool ParseText(CTrelunJson& document, std::string_view text) {
  return document.Parse(text.data(), static_cast<int32_t>(text.size())) == kOk;
}

constexpr uint64_t kFnvPrime = 0x100000001b3ull;

void Mix(uint64_t& hash, const void* bytes, size_t n) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < n; ++i) hash = (hash ^ p[i]) * kFnvPrime;
}

void MixByte(uint64_t& hash, uint8_t byte) { Mix(hash, &byte, 1); }

// Equal numbers read as equal doubles whatever their written form (an
// integer that no double holds shares its neighbour's hash).
void MixNumber(uint64_t& hash, const char* text, int32_t n) {
  double value = 0;
  std::from_chars(text, text + n, value);
  if (value == 0) value = 0;  // -0 and 0 alike
  Mix(hash, &value, sizeof value);
}

// A string by the bytes it stands for; when the pool has no room for them,
// by its written bytes, as the comparison then compares.
void MixString(uint64_t& hash, const char* quoted, int32_t n, CTrelunBufferPool& pool) {
  auto* out = static_cast<char*>(pool.Alloc(static_cast<uint32_t>(n)));
  int32_t length = 0;
  if (out != nullptr && UnquoteJsonText(quoted, n, out, &length) == kOk) {
    Mix(hash, out, static_cast<size_t>(length));
    return;
  }
  Mix(hash, quoted, static_cast<size_t>(n));
}

// The rank the comparison orders types by: all numbers one.
uint8_t KindClass(JsonNodeKind kind) {
  switch (kind) {
    case JsonNodeKind::kInteger:
    case JsonNodeKind::kLongInteger:
    case JsonNodeKind::kDecimal: return 1;
    default: return static_cast<uint8_t>(kind);
  }
}

}  // namespace

bool CompareJsonTexts(std::string_view a, std::string_view b, int* order) {
  CTrelunBufferPool& scratch = Scratch();
  CTrelunJson left(scratch);
  CTrelunJson right(scratch);
  if (!ParseText(left, a) || !ParseText(right, b)) return false;
  *order = CompareJsonValues({left.Root(), left.Text()}, {right.Root(), right.Text()}, scratch);
  return true;
}

int32_t AppendJsonTextSortKey(std::string_view text, std::vector<unsigned char>& key, bool* container) {
  CTrelunJson document(Scratch());
  if (!ParseText(document, text)) return kBadArgument;
  *container = IsJsonContainer(document.Root()->kind);
  return AppendJsonSortKey({document.Root(), document.Text()}, key) ? kOk : kOutOfMemory;
}

bool HashJsonText(std::string_view text, uint64_t* hash) {
  CTrelunBufferPool& scratch = Scratch();
  CTrelunJson document(scratch);
  if (!ParseText(document, text)) return false;
  uint64_t h = 0xcbf29ce484222325ull;
  const JsonNode* root = document.Root();
  // Document order with member names and counts determines the tree, so
  // equal trees mix the same sequence.
  for (const JsonNode* node = root; node != nullptr; node = NextJsonNode(node, root)) {
    MixByte(h, KindClass(node->kind));
    if (node->name != nullptr) Mix(h, node->name, node->name_length);
    const char* value = document.Text() + node->value_offset;
    switch (node->kind) {
      case JsonNodeKind::kString: MixString(h, value, node->value_length, scratch); break;
      case JsonNodeKind::kObject:
      case JsonNodeKind::kArray: Mix(h, &node->member_count, sizeof node->member_count); break;
      case JsonNodeKind::kBoolean: MixByte(h, static_cast<uint8_t>(value[0])); break;
      case JsonNodeKind::kNull: break;
      default: MixNumber(h, value, node->value_length); break;
    }
  }
  *hash = h;
  return true;
}

}  // namespace trelun
