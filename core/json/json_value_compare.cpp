// The nesting of a document is bounded (kMaxJsonDepth), so the walks over
// nested values recurse at most that deep.
#include "core/json/json_value_compare.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/json/json_value_text.h"

namespace trelun {

namespace {

int Sign(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }

template <typename T>
int Order(T a, T b) {
  return a < b ? -1 : b < a ? 1 : 0;
}

// A JSON number as MySQL holds it: an integer within 64 bits (signed, or
// unsigned above INT64_MAX), else a double, which every number with a point
// or an exponent is.
struct JsonNumber {
  enum class Kind : uint8_t { kSigned, kUnsigned, kDouble } kind = Kind::kDouble;
  int64_t whole = 0;
  uint64_t unsigned_whole = 0;
  double real = 0;
};

}  // namespace

double ReadJsonDouble(const char* text, int32_t n) {
  double value = 0;
  const auto read = std::from_chars(text, text + n, value);
  if (read.ec != std::errc::result_out_of_range) return value;
  const std::string_view written(text, static_cast<size_t>(n));
  const size_t e = written.find_first_of("eE");
  const bool tiny = e != std::string_view::npos && e + 1 < written.size() && written[e + 1] == '-';
  const bool negative = n > 0 && text[0] == '-';
  if (tiny) return negative ? -0.0 : 0.0;
  return negative ? -HUGE_VAL : HUGE_VAL;
}

namespace {

JsonNumber ReadNumber(const JsonValueRef& v) {
  const char* text = JsonNodeText(v);
  const int32_t n = v.node->value_length;
  JsonNumber number;
  if (v.node->kind != JsonNodeKind::kDecimal) {
    const auto whole = std::from_chars(text, text + n, number.whole);
    if (whole.ec == std::errc{} && whole.ptr == text + n) {
      number.kind = JsonNumber::Kind::kSigned;
      return number;
    }
    const auto unsigned_whole = std::from_chars(text, text + n, number.unsigned_whole);
    if (unsigned_whole.ec == std::errc{} && unsigned_whole.ptr == text + n) {
      number.kind = JsonNumber::Kind::kUnsigned;
      return number;
    }
  }
  number.real = ReadJsonDouble(text, n);
  return number;
}

// An integer against a double: a long double holds every 64-bit integer
// exactly, so 9007199254740993 stays above 9007199254740992.0.
long double Widened(const JsonNumber& x) {
  switch (x.kind) {
    case JsonNumber::Kind::kSigned: return static_cast<long double>(x.whole);
    case JsonNumber::Kind::kUnsigned: return static_cast<long double>(x.unsigned_whole);
    case JsonNumber::Kind::kDouble: break;
  }
  return static_cast<long double>(x.real);
}

int CompareNumbers(const JsonValueRef& a, const JsonValueRef& b) {
  const JsonNumber x = ReadNumber(a);
  const JsonNumber y = ReadNumber(b);
  using Kind = JsonNumber::Kind;
  if (x.kind == Kind::kSigned && y.kind == Kind::kSigned) return Order(x.whole, y.whole);
  if (x.kind == Kind::kUnsigned && y.kind == Kind::kUnsigned) return Order(x.unsigned_whole, y.unsigned_whole);
  // Every unsigned whole lies above INT64_MAX, so above every signed one.
  if (x.kind == Kind::kUnsigned && y.kind == Kind::kSigned) return 1;
  if (x.kind == Kind::kSigned && y.kind == Kind::kUnsigned) return -1;
  return Order(Widened(x), Widened(y));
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

int JsonTypeRank(JsonNodeKind kind) {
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

int CompareJsonValues(const JsonValueRef& a, const JsonValueRef& b, CTrelunBufferPool& pool) {
  const int ra = JsonTypeRank(a.node->kind);
  const int rb = JsonTypeRank(b.node->kind);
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

long double JsonNumberValue(const JsonValueRef& number) { return Widened(ReadNumber(number)); }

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
