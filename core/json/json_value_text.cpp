#include "core/json/json_value_text.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/json/json_string_escape.h"
#include "core/json/json_text_check.h"
#include "platform/utf.h"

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

// Whether the string can go between quotes as it is: it holds no control
// character, and its quotes and backslashes all form escape pairs \" or \\.
bool NeedsEscapes(const char* t, Range r) {
  for (int32_t i = r.start; i <= r.end; ++i) {
    const char c = t[i];
    if (c == '\\') {
      if (i == r.end || (t[i + 1] != '"' && t[i + 1] != '\\')) return true;
      ++i;
    } else if (JsonEscapedWidth(c) > 1) {
      return true;  // a double quote or a control character
    }
  }
  return false;
}

// Writes the plain text of the JSON string text t[start..end] into out (when
// not null); returns its length, never more than the text's. An escape that
// is not valid JSON (an unknown letter, a cut \u escape, a lone surrogate)
// gives the character behind its backslash; a backslash at the end stays.
int32_t UnescapeJsonString(const char* t, int32_t start, int32_t end, char* out) {
  int32_t written = 0;
  auto put = [&](const char* bytes, size_t count) {
    if (out != nullptr) std::memcpy(out + written, bytes, count);
    written += static_cast<int32_t>(count);
  };
  for (int32_t i = start; i <= end;) {
    if (t[i] != '\\' || i == end) {
      put(t + i, 1);
      ++i;
      continue;
    }
    const JsonEscape escape = ReadJsonEscape(t, i, end + 1);
    if (escape.length == 0) {
      put(t + i + 1, 1);
      i += 2;
      continue;
    }
    char utf8[4];
    put(utf8, platform::EncodeUtf8(escape.code_point, utf8));
    i += escape.length;
  }
  return written;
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
    return kOk;
  }
  if (IsNumber(t, r)) {
    *kind = JsonValueKind::kNumber;
    *size = r.length();
    return kOk;
  }
  if (IsBracketed(t, r) && CheckJsonText(t + r.start, r.length() - 1, allow_literals) == kOk) {
    *kind = JsonValueKind::kJson;
    *size = r.length();
    return kOk;
  }
  if ((t[r.start] == '{' || t[r.start] == '[') && !IsBracketed(t, r)) return kInvalidJsonText;
  if (!NeedsEscapes(t, r)) {
    *kind = JsonValueKind::kPlainString;
    *size = r.length() + 2;
    return kOk;
  }
  int64_t escaped = 2;
  for (int32_t i = r.start; i <= r.end; ++i) escaped += JsonEscapedWidth(t[i]);
  // Control characters grow sixfold: a huge text may have no size to promise.
  if (escaped >= INT32_MAX) return kOutOfMemory;
  *kind = JsonValueKind::kEscapedString;
  *size = static_cast<int32_t>(escaped);
  return kOk;
}

int32_t WriteJsonValue(const char* t, char* out, int32_t start, int32_t end, JsonValueKind kind, bool raw) {
  const bool quoted = !raw && kind != JsonValueKind::kNumber && kind != JsonValueKind::kJson;
  if (quoted) *out++ = '"';
  if (kind == JsonValueKind::kEscapedString) {
    for (int32_t i = start; i <= end; ++i) out = WriteJsonEscaped(t[i], out);
  } else if (kind != JsonValueKind::kEmpty && end >= start) {
    std::memcpy(out, t + start, static_cast<size_t>(end - start + 1));
    out += end - start + 1;
  }
  if (quoted) *out++ = '"';
  *out = '\0';
  return kOk;
}

int32_t UnquoteJsonText(const char* t, int32_t n, char* out, int32_t* length) {
  Range r = Trim(t, n);
  if (r.empty()) {
    *length = out != nullptr ? 0 : n;
    return kOk;
  }
  if (IsBracketed(t, r)) {
    if (out != nullptr) std::memcpy(out, t + r.start, static_cast<size_t>(r.length()));
    *length = out != nullptr ? r.length() : n;
    return kOk;
  }
  if (t[r.start] == '"') ++r.start;
  if (r.end >= r.start && t[r.end] == '"') --r.end;
  if (r.empty() || std::memchr(t + r.start, '\\', static_cast<size_t>(r.length())) == nullptr) {
    if (out != nullptr && !r.empty()) std::memcpy(out, t + r.start, static_cast<size_t>(r.length()));
    *length = out != nullptr ? (r.empty() ? 0 : r.length()) : n;
    return kOk;
  }
  *length = UnescapeJsonString(t, r.start, r.end, out);
  return kOk;
}

}  // namespace trelun
