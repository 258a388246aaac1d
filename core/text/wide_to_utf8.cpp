#include "core/text/wide_to_utf8.h"

#include <cstring>

#include "platform/utf.h"

namespace trelun {
namespace {

constexpr bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The next character of the text: its code point and the units it takes
// (0 at the end, -1 for an unpaired surrogate).
int NextCharacter(const char16_t* text, int32_t at, int32_t count, char32_t* code_point) {
  auto unit_at = [&](int32_t i) -> char32_t { return (count >= 0 && i >= count) ? 0 : text[i]; };
  const char32_t unit = unit_at(at);
  if (unit == 0) return 0;
  if (IsLowSurrogate(unit)) return -1;
  if (!IsHighSurrogate(unit)) {
    *code_point = unit;
    return 1;
  }
  const char32_t next = unit_at(at + 1);
  if (!IsLowSurrogate(next)) return -1;
  *code_point = (((unit << 10) & 0xFFFFF) | (next & 0x3FF)) + 0x10000;
  return 2;
}

}  // namespace

int32_t WideToUtf8(const char16_t* text, int32_t count, char* out, int32_t capacity) {
  if (text == nullptr || count < -1) return -1;
  int64_t written = 0;
  int32_t at = 0;
  char encoded[4];
  for (;;) {
    char32_t code_point = 0;
    const int units = NextCharacter(text, at, count, &code_point);
    if (units < 0) return -1;
    if (units == 0) break;
    const size_t length = platform::EncodeUtf8(code_point, encoded);
    if (out != nullptr) {
      if (written + static_cast<int64_t>(length) > capacity) break;
      std::memcpy(out + written, encoded, length);
    }
    written += static_cast<int64_t>(length);
    if (written > INT32_MAX - 2) return -1;
    at += units;
  }
  if (out == nullptr) return static_cast<int32_t>(written + 2);
  if (written < capacity) {
    out[written] = '\0';
    return static_cast<int32_t>(written + 1);
  }
  return static_cast<int32_t>(written);
}

}  // namespace trelun
