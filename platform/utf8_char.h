#pragma once
// One UTF-8 character at a time, inline for callers that walk text in hot
// loops (comparisons, collation, conversions). Every function takes the
// number of bytes left in the text and never looks past it, whatever the
// bytes are, so a malformed or cut-off sequence cannot make a caller read
// beyond its text.
#include <cstddef>
#include <cstdint>

namespace trelun::platform {

inline bool IsUtf8Continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Length of the sequence a lead byte announces in the original, wider
// UTF-8 (sequences of up to six bytes): 1 for ASCII, 2 to 6 for 0xC0 to
// 0xFD, 0 for a continuation byte, 0xFE and 0xFF. Nothing is checked beyond
// the lead byte; code that must refuse malformed text uses Utf8LeadLength.
inline size_t Utf8LongFormLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC0) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  if (lead < 0xFC) return 5;
  if (lead < 0xFE) return 6;
  return 0;
}

// Length of the sequence that a lead byte announces when it can start a
// well-formed character (1 for ASCII, 2 to 4 for 0xC2 to 0xF4), else 0.
// 0xC0 and 0xC1 start only overlong forms, 0xF5 and above only values
// beyond U+10FFFF. Spelled out rather than derived from the long-form
// lengths: collation and comparisons call it at every difference, and the
// plain ladder is the cheapest form.
inline size_t Utf8LeadLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF5) return 4;
  return 0;
}

// The value spelled by a sequence of length bytes (1 to 6) as its lead byte
// announces: the lead's payload bits, then 6 bits of each following byte.
// Neither the following bytes nor the value are checked.
inline char32_t Utf8SequenceValue(const uint8_t* text, size_t length) {
  if (length == 1) return text[0];
  char32_t value = text[0] & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) value = (value << 6) | (text[i] & 0x3F);
  return value;
}

// Decodes the well-formed character at text[0]: shortest form, no
// surrogate, at most U+10FFFF, complete within size. Returns its length in
// bytes and sets codePoint, or returns 0 when the bytes there are not a
// well-formed character (the caller then takes the byte as one unit).
// Distinct well-formed sequences decode to distinct code points.
inline size_t DecodeUtf8Strict(const uint8_t* text, size_t size, char32_t& codePoint) {
  // Smallest code point that needs a sequence of each length, so that longer
  // (overlong) spellings of smaller code points are refused.
  constexpr char32_t kMinimumForLength[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (size == 0) return 0;
  const size_t length = Utf8LeadLength(text[0]);
  if (length == 0 || length > size) return 0;
  if (length == 1) {
    codePoint = text[0];
    return 1;
  }
  // Checks and assembles in one pass, as Utf8SequenceValue would assemble.
  char32_t value = text[0] & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if (!IsUtf8Continuation(text[i])) return 0;
    value = (value << 6) | (text[i] & 0x3F);
  }
  if (value < kMinimumForLength[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  codePoint = value;
  return length;
}

}  // namespace trelun::platform
