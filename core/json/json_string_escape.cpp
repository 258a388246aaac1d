#include "core/json/json_string_escape.h"

#include "core/values/cell/number_text.h"

namespace trelun {

namespace {

constexpr int32_t kShortEscapeLength = 2;    // \n
constexpr int32_t kUnicodeEscapeLength = 6;  // \u0041
constexpr char32_t kHighSurrogateFirst = 0xD800;
constexpr char32_t kLowSurrogateFirst = 0xDC00;
constexpr char32_t kLowSurrogateLast = 0xDFFF;

// The letter of the short escape of c, or '\0' when c has none.
char ShortEscapeLetter(char c) {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    default: return '\0';
  }
}

// The character a short escape letter stands for, or -1 when it is none.
// The solidus is read but never written: it needs no escape.
int ShortEscapeCharacter(char letter) {
  switch (letter) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return -1;
  }
}

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20; }

// The four hexadecimal digits of a \u escape whose backslash is at s[at], or
// -1 when the text there is not one.
int32_t ReadUnicodeUnit(const char* s, int32_t at, int32_t end) {
  if (end - at < kUnicodeEscapeLength || s[at] != '\\' || s[at + 1] != 'u') return -1;
  int32_t unit = 0;
  for (int32_t k = at + 2; k < at + kUnicodeEscapeLength; ++k) {
    const int digit = HexDigit(s[k]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool IsHighSurrogate(char32_t unit) { return unit >= kHighSurrogateFirst && unit < kLowSurrogateFirst; }
bool IsLowSurrogate(char32_t unit) { return unit >= kLowSurrogateFirst && unit <= kLowSurrogateLast; }

JsonEscape ReadUnicodeEscape(const char* s, int32_t at, int32_t end) {
  const int32_t unit = ReadUnicodeUnit(s, at, end);
  if (unit < 0) return {0, 0};
  const auto first = static_cast<char32_t>(unit);
  if (IsLowSurrogate(first)) return {0, 0};
  if (!IsHighSurrogate(first)) return {kUnicodeEscapeLength, first};
  const int32_t low = ReadUnicodeUnit(s, at + kUnicodeEscapeLength, end);
  if (low < 0 || !IsLowSurrogate(static_cast<char32_t>(low))) return {0, 0};
  const char32_t code_point =
      0x10000 + ((first - kHighSurrogateFirst) << 10) + (static_cast<char32_t>(low) - kLowSurrogateFirst);
  return {2 * kUnicodeEscapeLength, code_point};
}

char HexDigitText(int value) { return "0123456789abcdef"[value & 0xF]; }

}  // namespace

JsonEscape ReadJsonEscape(const char* s, int32_t at, int32_t end) {
  if (end - at < kShortEscapeLength || s[at] != '\\') return {0, 0};
  if (s[at + 1] == 'u') return ReadUnicodeEscape(s, at, end);
  const int character = ShortEscapeCharacter(s[at + 1]);
  if (character < 0) return {0, 0};
  return {kShortEscapeLength, static_cast<char32_t>(character)};
}

int32_t JsonEscapedWidth(char c) {
  if (ShortEscapeLetter(c) != '\0') return kShortEscapeLength;
  return IsControl(c) ? kUnicodeEscapeLength : 1;
}

char* WriteJsonEscaped(char c, char* out) {
  const char letter = ShortEscapeLetter(c);
  if (letter != '\0') {
    *out++ = '\\';
    *out++ = letter;
  } else if (IsControl(c)) {
    const auto byte = static_cast<unsigned char>(c);
    for (const char part : {'\\', 'u', '0', '0', HexDigitText(byte >> 4), HexDigitText(byte)}) *out++ = part;
  } else {
    *out++ = c;
  }
  return out;
}

}  // namespace trelun
