#pragma once
// Bounded UTF-8 character helpers. Every function takes the number of bytes
// left in the text and never looks past it, whatever the bytes are, so a
// malformed or cut-off sequence cannot make a caller read beyond its text.
#include <cstddef>
#include <cstdint>

namespace trelun {

inline bool IsUtf8Continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Length of the sequence that a lead byte announces when it can start a
// well-formed character (1 for ASCII, 2 to 4 for C2..F4), else 0.
inline size_t Utf8LeadLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF5) return 4;
  return 0;
}

// Bytes of the character that starts at text[0] in the loose sense used by
// LIKE and character counting: a byte from 0xC0 up with the continuation
// bytes that follow it, or any other single byte. At least 1, at most size.
inline size_t Utf8CharSize(const uint8_t* text, size_t size) {
  if (size == 0) return 0;
  size_t length = 1;
  if (text[0] >= 0xC0) {
    while (length < size && IsUtf8Continuation(text[length])) ++length;
  }
  return length;
}

// Decodes the well-formed character at text[0]: shortest form, no
// surrogate, at most U+10FFFF, complete within size. Returns its length in
// bytes and sets codePoint, or returns 0 when the bytes there are not a
// well-formed character. Distinct well-formed sequences decode to distinct
// code points.
// Inline: comparisons decode a character at every difference they find.
inline size_t DecodeUtf8Strict(const uint8_t* text, size_t size, char32_t& codePoint) {
  // Smallest code point that needs a sequence of each length, so that longer
  // (overlong) spellings of smaller code points are refused.
  constexpr char32_t kMinimumForLength[5] = {0, 0, 0x80, 0x800, 0x10000};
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
