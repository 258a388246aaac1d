#include "core/text/utf8_char.h"

namespace trelun {

namespace {

// Smallest code point that needs a sequence of the given length, so that
// longer (overlong) spellings of smaller code points are refused.
constexpr char32_t kMinimumForLength[5] = {0, 0, 0x80, 0x800, 0x10000};

}  // namespace

size_t DecodeUtf8Strict(const uint8_t* text, size_t size, char32_t& codePoint) {
  if (size == 0) return 0;
  const uint8_t lead = text[0];
  const size_t length = Utf8LeadLength(lead);
  if (length == 0 || length > size) return 0;
  if (length == 1) {
    codePoint = lead;
    return 1;
  }
  char32_t value = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if (!IsUtf8Continuation(text[i])) return 0;
    value = (value << 6) | (text[i] & 0x3F);
  }
  if (value < kMinimumForLength[length] || value > 0x10FFFF ||
      (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  codePoint = value;
  return length;
}

}  // namespace trelun
