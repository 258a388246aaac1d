#include "core/json/json_value_text.h"

#include <cstring>

#include "core/json/json_text_check.h"

namespace trelun {

namespace {

struct Range {
  int32_t start;
  int32_t end;  // inclusive; below start when empty
  bool empty() const { return end < start; }
  int32_t length() const { return end - start + 1; }
};

Range Trim(const char* t, int32_t n) {
  int32_t start = 0;
  while (start < n && IsJsonBlank(t[start])) ++start;
  int32_t end = n - 1;
  while (end >= start && (IsJsonBlank(t[end]) || t[end] == '\0')) --end;
  return {start, end};
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits as a JSON number writes them, without a sign.
bool IsNumber(const char* t, Range r) {
  return IsDigit(t[r.start]) && JsonNumberEnd(t, r.start, r.end + 1) == r.end + 1;
}

bool IsBracketed(const char* t, Range r) {
  return (t[r.start] == '{' && t[r.end] == '}') || (t[r.start] == '[' && t[r.end] == ']');
}

bool NeedsEscape(char c) { return c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\\'; }

// Whether the string can go between quotes as it is: its quotes and
// backslashes all form escape pairs \" or \\.
bool NeedsEscapes(const char* t, Range r) {
  for (int32_t i = r.start; i <= r.end; ++i) {
    const char c = t[i];
    if (c == '\t' || c == '\n' || c == '\r' || c == '"') return true;
    if (c == '\\') {
      if (i == r.end || (t[i + 1] != '"' && t[i + 1] != '\\')) return true;
      ++i;
    }
  }
  return false;
}

char Unescaped(char c) {
  switch (c) {
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return c;
  }
}

}  // namespace

int32_t GetJsonValueLength(const char* t, int32_t n, int32_t* start, int32_t* end, int32_t* size,
                           JsonValueKind* kind, bool allow_literals) {
  const Range r = Trim(t, n);
  *start = r.start;
  *end = r.end;
  if (r.empty()) {
    *kind = JsonValueKind::kEmpty;
    *size = 2;
    return 0;
  }
  if (IsNumber(t, r)) {
    *kind = JsonValueKind::kNumber;
    *size = r.length();
    return 0;
  }
  if (IsBracketed(t, r) && CheckJsonText(t + r.start, r.length() - 1, allow_literals) == 0) {
    *kind = JsonValueKind::kJson;
    *size = r.length();
    return 0;
  }
  if ((t[r.start] == '{' || t[r.start] == '[') && !IsBracketed(t, r)) return kInvalidJsonText;
  if (!NeedsEscapes(t, r)) {
    *kind = JsonValueKind::kPlainString;
    *size = r.length() + 2;
    return 0;
  }
  int32_t escapes = 0;
  for (int32_t i = r.start; i <= r.end; ++i) escapes += NeedsEscape(t[i]) ? 1 : 0;
  *kind = JsonValueKind::kEscapedString;
  *size = r.length() + 2 + escapes;
  return 0;
}

int32_t WriteJsonValue(const char* t, char* out, int32_t start, int32_t end, JsonValueKind kind, bool raw) {
  const bool quoted = !raw && kind != JsonValueKind::kNumber && kind != JsonValueKind::kJson;
  if (quoted) *out++ = '"';
  if (kind == JsonValueKind::kEscapedString) {
    for (int32_t i = start; i <= end; ++i) {
      const char c = t[i];
      if (NeedsEscape(c)) {
        *out++ = '\\';
        *out++ = c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : c;
      } else {
        *out++ = c;
      }
    }
  } else if (kind != JsonValueKind::kEmpty && end >= start) {
    std::memcpy(out, t + start, static_cast<size_t>(end - start + 1));
    out += end - start + 1;
  }
  if (quoted) *out++ = '"';
  *out = '\0';
  return 0;
}

int32_t UnquoteJsonText(const char* t, int32_t n, char* out, int32_t* length) {
  Range r = Trim(t, n);
  if (r.empty()) {
    *length = out != nullptr ? 0 : n;
    return 0;
  }
  if (IsBracketed(t, r)) {
    if (out != nullptr) std::memcpy(out, t + r.start, static_cast<size_t>(r.length()));
    *length = out != nullptr ? r.length() : n;
    return 0;
  }
  if (t[r.start] == '"') ++r.start;
  if (r.end >= r.start && t[r.end] == '"') --r.end;
  if (r.empty() || std::memchr(t + r.start, '\\', static_cast<size_t>(r.length())) == nullptr) {
    if (out != nullptr && !r.empty()) std::memcpy(out, t + r.start, static_cast<size_t>(r.length()));
    *length = out != nullptr ? (r.empty() ? 0 : r.length()) : n;
    return 0;
  }
  int32_t written = 0;
  for (int32_t i = r.start; i <= r.end; ++i) {
    char c = t[i];
    if (c == '\\' && i < r.end) c = Unescaped(t[++i]);
    if (out != nullptr) out[written] = c;
    ++written;
  }
  *length = written;
  return 0;
}

}  // namespace trelun
