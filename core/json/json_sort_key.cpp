#include "core/json/json_sort_key.h"

#include <cmath>
#include <limits>
#include <new>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/json/json_value_text.h"

namespace trelun {

namespace {

// Every 64-bit integer and every double must have an exact long double, or
// the number keys would tie values the comparison tells apart.
static_assert(std::numeric_limits<long double>::digits >= 64);
static_assert(std::numeric_limits<long double>::max_exponent <= 0x7FFF);

// An array's end, below every type byte.
constexpr unsigned char kEndOfArray = 0;
constexpr unsigned char kNegative = 1;
constexpr unsigned char kZero = 2;
constexpr unsigned char kPositive = 3;

// The type byte: the comparison's rank of the type, from 1 up.
unsigned char TypeKey(JsonNodeKind kind) { return static_cast<unsigned char>(JsonTypeRank(kind) + 1); }

void AppendBigEndian(std::vector<unsigned char>& key, uint64_t bits, int bytes, bool inverted) {
  if (inverted) bits = ~bits;
  for (int i = bytes - 1; i >= 0; --i) key.push_back(static_cast<unsigned char>(bits >> (8 * i)));
}

// Class, exponent and mantissa: a larger exponent is a larger magnitude, and
// within one exponent the mantissa orders (its top bit is always set), so a
// negative number inverts both.
void AppendNumber(std::vector<unsigned char>& key, long double value) {
  if (value == 0) {  // -0 as 0
    key.push_back(kZero);
    key.insert(key.end(), 10, 0);  // the exponent's 2 bytes and the mantissa's 8
    return;
  }
  const bool negative = value < 0;
  key.push_back(negative ? kNegative : kPositive);
  const long double magnitude = std::fabs(value);
  uint64_t exponent_bits = 0xFFFF;
  uint64_t mantissa = ~uint64_t{0};
  if (!std::isinf(magnitude)) {
    int exponent = 0;
    const long double fraction = std::frexp(magnitude, &exponent);  // in [0.5, 1)
    exponent_bits = static_cast<uint64_t>(exponent + 0x8000);
    mantissa = static_cast<uint64_t>(std::ldexp(fraction, 64));
  }
  AppendBigEndian(key, exponent_bits, 2, negative);
  AppendBigEndian(key, mantissa, 8, negative);
}

void AppendBytes(std::vector<unsigned char>& key, std::string_view bytes) {
  for (const char c : bytes) {
    key.push_back(static_cast<unsigned char>(c));
    if (c == '\0') key.push_back(0xFF);
  }
  key.push_back(0);
  key.push_back(0);
}

// The bytes a string stands for: its text between the quotes with escapes
// resolved (the written bytes if they do not resolve, as the comparison
// then compares).
void AppendString(std::vector<unsigned char>& key, const JsonValueRef& v, std::vector<char>& unquoted) {
  const char* quoted = JsonNodeText(v);
  const int32_t n = v.node->value_length;
  const std::string_view inner(quoted + 1, n >= 2 ? static_cast<size_t>(n - 2) : 0);
  if (inner.find('\\') == std::string_view::npos) {
    AppendBytes(key, inner);
    return;
  }
  unquoted.resize(static_cast<size_t>(n));
  int32_t length = 0;
  if (UnquoteJsonText(quoted, n, unquoted.data(), &length) != kOk) {
    AppendBytes(key, inner);
    return;
  }
  AppendBytes(key, std::string_view(unquoted.data(), static_cast<size_t>(length)));
}

// A node's own part of the key: its name when it is a member, its type and
// what a scalar holds or an object's count.
void AppendNode(std::vector<unsigned char>& key, const JsonValueRef& v, bool member, std::vector<char>& unquoted) {
  const JsonNode* node = v.node;
  if (member) {
    AppendBytes(key, std::string_view(node->name, node->name_length));
  }
  key.push_back(TypeKey(node->kind));
  switch (node->kind) {
    case JsonNodeKind::kNull:
    case JsonNodeKind::kArray: return;
    case JsonNodeKind::kString: AppendString(key, v, unquoted); return;
    case JsonNodeKind::kObject:
      AppendBigEndian(key, static_cast<uint32_t>(node->member_count), 4, false);
      return;
    case JsonNodeKind::kBoolean: key.push_back(JsonNodeText(v)[0] == 't' ? 1 : 0); return;
    default: AppendNumber(key, JsonNumberValue(v)); return;
  }
}

}  // namespace

bool AppendJsonSortKey(const JsonValueRef& value, std::vector<unsigned char>& key) {
  thread_local std::vector<char> unquoted;
  const JsonNode* const top = value.node;
  try {
    // Document order; an array's end mark when the walk leaves it.
    const JsonNode* node = top;
    while (true) {
      const bool member = node != top && node->parent->kind == JsonNodeKind::kObject;
      AppendNode(key, {node, value.text}, member, unquoted);
      if (node->first_child != nullptr) {
        node = node->first_child;
        continue;
      }
      if (node->kind == JsonNodeKind::kArray) key.push_back(kEndOfArray);
      while (node != top && node->next_sibling == nullptr) {
        node = node->parent;
        if (node->kind == JsonNodeKind::kArray) key.push_back(kEndOfArray);
      }
      if (node == top) return true;
      node = node->next_sibling;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace trelun
