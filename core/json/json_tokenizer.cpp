// The token list of a JSON text. Strings are checked here (their escapes
// and the refusal of raw control characters), so the tree's strings are
// valid JSON strings; a bare scalar runs to the next blank, delimiter or
// quote, so `1 2` is two tokens and never one number.
#include <cstring>

#include "core/json/json_document.h"
#include "core/json/json_string_escape.h"
#include "core/json/json_text_check.h"

namespace trelun {

namespace {

constexpr uint32_t kTokenBlock = 64;

bool IsDelimiter(char c) { return c == '{' || c == '}' || c == '[' || c == ']' || c == ':' || c == ','; }

JsonTokenKind DelimiterKind(char c) {
  switch (c) {
    case '{':
      return JsonTokenKind::kOpenObject;
    case '}':
      return JsonTokenKind::kCloseObject;
    case '[':
      return JsonTokenKind::kOpenArray;
    case ']':
      return JsonTokenKind::kCloseArray;
    case ':':
      return JsonTokenKind::kColon;
    default:
      return JsonTokenKind::kComma;
  }
}

// One past the closing quote of the string whose opening quote is at s[at],
// or -1 when it is unterminated or holds a raw control character or an
// escape RFC 8259 does not have.
int32_t StringEnd(const char* s, int32_t at, int32_t end) {
  for (int32_t k = at + 1; k < end; ++k) {
    const char c = s[k];
    if (c == '"') return k + 1;
    if (static_cast<unsigned char>(c) < 0x20) return -1;
    if (c == '\\') {
      const int32_t length = ReadJsonEscape(s, k, end).length;
      if (length == 0) return -1;
      k += length - 1;
    }
  }
  return -1;
}

int32_t BareEnd(const char* s, int32_t at, int32_t end) {
  int32_t k = at;
  while (k < end && !IsJsonBlank(s[k]) && !IsDelimiter(s[k]) && s[k] != '"') ++k;
  return k;
}

}  // namespace

int32_t CTrelunJson::Tokenize(const char* text, int32_t length, JsonToken** first) {
  if (text == nullptr || length < 0) return kNullArgument;
  text_ = text;
  length_ = length;
  root_ = nullptr;
  auto* head = static_cast<JsonToken*>(Alloc(sizeof(JsonToken)));
  if (head == nullptr) return kOutOfMemory;
  head->kind = JsonTokenKind::kHead;
  JsonToken* last = head;
  JsonToken* block = nullptr;
  uint32_t spare = 0;
  int32_t i = 0;
  while (i < length) {
    const char c = text[i];
    if (IsJsonBlank(c)) {
      ++i;
      continue;
    }
    int32_t after = i + 1;
    JsonTokenKind kind = JsonTokenKind::kBare;
    if (IsDelimiter(c)) {
      kind = DelimiterKind(c);
    } else if (c == '"') {
      kind = JsonTokenKind::kString;
      after = StringEnd(text, i, length);
      if (after < 0) return kInvalidJsonText;
    } else {
      after = BareEnd(text, i, length);
      // A backslash or a control character outside a string is never JSON.
      for (int32_t k = i; k < after; ++k) {
        if (text[k] == '\\' || static_cast<unsigned char>(text[k]) < 0x20) return kInvalidJsonText;
      }
    }
    // Tokens come from the pool a block at a time: one call per token
    // would cost more than the scan.
    if (spare == 0) {
      block = static_cast<JsonToken*>(Pool().Alloc(kTokenBlock * sizeof(JsonToken)));
      if (block == nullptr) return kOutOfMemory;
      spare = kTokenBlock;
    }
    JsonToken* token = block++;
    --spare;
    *token = JsonToken{i, kind, after - i, nullptr};
    last->next = token;
    last = token;
    i = after;
  }
  *first = head;
  return kOk;
}

int32_t ClassifyJsonScalar(const char* s, int32_t n, JsonNodeKind* kind) {
  if (n > 0 && JsonNumberEnd(s, 0, n) == n) {
    const bool decimal = std::memchr(s, '.', static_cast<size_t>(n)) != nullptr ||
                         std::memchr(s, 'e', static_cast<size_t>(n)) != nullptr ||
                         std::memchr(s, 'E', static_cast<size_t>(n)) != nullptr;
    *kind = decimal ? JsonNodeKind::kDecimal : n < 10 ? JsonNodeKind::kInteger : JsonNodeKind::kLongInteger;
    return kOk;
  }
  auto is = [&](const char* word) {
    return static_cast<size_t>(n) == std::strlen(word) && std::memcmp(s, word, static_cast<size_t>(n)) == 0;
  };
  if (is("true") || is("false")) {
    *kind = JsonNodeKind::kBoolean;
    return kOk;
  }
  if (is("null")) {
    *kind = JsonNodeKind::kNull;
    return kOk;
  }
  if (n > 0 && (s[0] == 't' || s[0] == 'f' || s[0] == 'n')) return kJsonInvalidObjects;
  return kJsonInvalidNumber;
}

}  // namespace trelun
