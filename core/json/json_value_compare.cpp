// The nesting of a document is bounded (kMaxJsonDepth), so the walks over
// nested values recurse at most that deep.
#include "core/json/json_value_compare.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/json/json_value_text.h"

namespace trelun {

namespace {

// The order of the JSON types, lowest first.
int TypeRank(JsonNodeKind kind) {
  switch (kind) {
    case JsonNodeKind::kNull: return 0;
    case JsonNodeKind::kInteger:
    case JsonNodeKind::kLongInteger:
    case JsonNodeKind::kDecimal: return 1;
    case JsonNodeKind::kString: return 2;
    case JsonNodeKind::kObject: return 3;
    case JsonNodeKind::kArray: return 4;
    case JsonNodeKind::kBoolean: return 5;
  }
  return 6;
}

int Sign(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }

template <typename T>
int Order(T a, T b) {
  return a < b ? -1 : b < a ? 1 : 0;
}

// True when text[0..n) is an integer within 64 bits.
bool WholeInteger(const char* text, int32_t n, int64_t* value) {
  const auto read = std::from_chars(text, text + n, *value);
  return read.ec == std::errc{} && read.ptr == text + n;
}

int CompareNumbers(const JsonValueRef& a, const JsonValueRef& b) {
  const char* at = JsonNodeText(a);
  const char* bt = JsonNodeText(b);
  const int32_t an = a.node->value_length;
  const int32_t bn = b.node->value_length;
  int64_t ai = 0;
  int64_t bi = 0;
  const bool a_integer = a.node->kind != JsonNodeKind::kDecimal && WholeInteger(at, an, &ai);
  const bool b_integer = b.node->kind != JsonNodeKind::kDecimal && WholeInteger(bt, bn, &bi);
  if (a_integer && b_integer) return Order(ai, bi);
  double ad = 0;
  double bd = 0;
  std::from_chars(at, at + an, ad);
  std::from_chars(bt, bt + bn, bd);
  return Order(ad, bd);
}

// The bytes a string stands for: its text between the quotes, or with
// escapes resolved into the pool.
std::string_view StringBytes(const JsonValueRef& v, CTrelunBufferPool& pool) {
  const char* quoted = JsonNodeText(v);
  const int32_t n = v.node->value_length;
  std::string_view inner(quoted + 1, n >= 2 ? static_cast<size_t>(n - 2) : 0);
  if (inner.find('\\') == std::string_view::npos) return inner;
  auto* out = static_cast<char*>(pool.Alloc(static_cast<uint32_t>(n)));
  int32_t length = 0;
  if (out == nullptr || UnquoteJsonText(quoted, n, out, &length) != kOk) return inner;
  return {out, static_cast<size_t>(length)};
}

int CompareStrings(const JsonValueRef& a, const JsonValueRef& b, CTrelunBufferPool& pool) {
  const std::string_view as = StringBytes(a, pool);
  const std::string_view bs = StringBytes(b, pool);
  return Sign(as.compare(bs));
}

JsonValueRef Child(const JsonValueRef& parent, const JsonNode* node) { return {node, parent.text}; }

int CompareArrays(const JsonValueRef& a, const JsonValueRef& b, CTrelunBufferPool& pool) {
  const JsonNode* x = a.node->first_child;
  const JsonNode* y = b.node->first_child;
  for (; x != nullptr && y != nullptr; x = x->next_sibling, y = y->next_sibling) {
    if (const int c = CompareJsonValues(Child(a, x), Child(b, y), pool); c != 0) return c;
  }
  return x == nullptr ? (y == nullptr ? 0 : -1) : 1;
}

// Objects in normal form list their members in one order, so two equal
// objects walk in step.
int CompareObjects(const JsonValueRef& a, const JsonValueRef& b, CTrelunBufferPool& pool) {
  if (const int c = Order(a.node->member_count, b.node->member_count); c != 0) return c;
  const JsonNode* x = a.node->first_child;
  const JsonNode* y = b.node->first_child;
  for (; x != nullptr && y != nullptr; x = x->next_sibling, y = y->next_sibling) {
    const std::string_view xn(x->name, x->name_length);
    const std::string_view yn(y->name, y->name_length);
    if (const int c = Sign(xn.compare(yn)); c != 0) return c;
    if (const int c = CompareJsonValues(Child(a, x), Child(b, y), pool); c != 0) return c;
  }
  return 0;
}

bool ArrayHasContaining(const JsonValueRef& array, const JsonValueRef& candidate, CTrelunBufferPool& pool) {
  for (const JsonNode* e = array.node->first_child; e != nullptr; e = e->next_sibling) {
    if (JsonContains(Child(array, e), candidate, pool)) return true;
  }
  return false;
}

}  // namespace

int CompareJsonValues(const JsonValueRef& a, const JsonValueRef& b, CTrelunBufferPool& pool) {
  const int ra = TypeRank(a.node->kind);
  const int rb = TypeRank(b.node->kind);
  if (ra != rb) return Order(ra, rb);
  switch (a.node->kind) {
    case JsonNodeKind::kNull: return 0;
    case JsonNodeKind::kString: return CompareStrings(a, b, pool);
    case JsonNodeKind::kObject: return CompareObjects(a, b, pool);
    case JsonNodeKind::kArray: return CompareArrays(a, b, pool);
    case JsonNodeKind::kBoolean:
      // false before true, as their first letters order.
      return Order(JsonNodeText(a)[0], JsonNodeText(b)[0]);
    default: return CompareNumbers(a, b);
  }
}

bool JsonContains(const JsonValueRef& target, const JsonValueRef& candidate, CTrelunBufferPool& pool) {
  const JsonNodeKind t = target.node->kind;
  const JsonNodeKind c = candidate.node->kind;
  if (t == JsonNodeKind::kObject) {
    if (c != JsonNodeKind::kObject) return false;
    for (const JsonNode* m = candidate.node->first_child; m != nullptr; m = m->next_sibling) {
      const JsonNode* found = nullptr;
      for (const JsonNode* n = target.node->first_child; n != nullptr && found == nullptr; n = n->next_sibling) {
        if (n->name_length == m->name_length && std::memcmp(n->name, m->name, m->name_length) == 0) found = n;
      }
      if (found == nullptr || !JsonContains(Child(target, found), Child(candidate, m), pool)) return false;
    }
    return true;
  }
  if (t == JsonNodeKind::kArray) {
    if (c != JsonNodeKind::kArray) return ArrayHasContaining(target, candidate, pool);
    // Each element of the candidate is in the target; a nested array is
    // read against the target as a whole, as MySQL reads it.
    for (const JsonNode* e = candidate.node->first_child; e != nullptr; e = e->next_sibling) {
      const JsonValueRef element = Child(candidate, e);
      const bool held = e->kind == JsonNodeKind::kArray ? JsonContains(target, element, pool)
                                                         : ArrayHasContaining(target, element, pool);
      if (!held) return false;
    }
    return true;
  }
  return !IsJsonContainer(c) && CompareJsonValues(target, candidate, pool) == 0;
}

}  // namespace trelun
