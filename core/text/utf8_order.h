#pragma once
// What two UTF-8 texts need at their first difference to be ordered one
// character at a time, whatever the bytes: where the difference lies, the
// character that holds it, and an order key for a character that is not
// ASCII. The text collation and CompareUtf8Text both order text this way,
// so both are total orders over any bytes, ill-formed UTF-8 included: a
// byte that does not start a well-formed character is a character of its
// own and orders after every code point, by its byte value.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/text/ascii_fold.h"
#include "platform/utf8_char.h"

namespace trelun {

// Order key of a byte that starts no well-formed character: above every
// code point (U+10FFFF at most), byte values kept apart.
inline constexpr int32_t kMalformedByteKey = 0x200000;

// Every byte through FoldAsciiUpper: comparisons that ignore letter case
// fold every byte they look at, one load per byte.
inline constexpr std::array<uint8_t, 256> kUpperFoldedByte = [] {
  std::array<uint8_t, 256> table{};
  for (size_t b = 0; b < table.size(); ++b) table[b] = FoldAsciiUpper(static_cast<uint8_t>(b));
  return table;
}();

// Equal bytes, or with `fold` the two cases of one ASCII letter.
inline bool SameTextByte(uint8_t x, uint8_t y, bool fold) {
  return x == y || (fold && kUpperFoldedByte[x] == kUpperFoldedByte[y]);
}

// Order of two bytes of which at least one is ASCII: an ASCII byte sorts
// before every byte that starts another character; with `fold` letters
// compare through their upper-case form.
inline int32_t AsciiByteOrder(uint8_t x, uint8_t y, bool fold) {
  return fold ? kUpperFoldedByte[x] - kUpperFoldedByte[y] : x - y;
}

// First position below n where the texts differ, n when none does. Equal
// 8-byte words are skipped at once: most keys share long prefixes.
inline size_t FirstTextDifference(const uint8_t* a, const uint8_t* b, size_t n, bool fold) {
  size_t i = 0;
  while (i + 8 <= n) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) {
      for (size_t end = i + 8; i < end; ++i) {
        if (!SameTextByte(a[i], b[i], fold)) return i;
      }
    } else {
      i += 8;
    }
  }
  for (; i < n; ++i) {
    if (!SameTextByte(a[i], b[i], fold)) return i;
  }
  return n;
}

// Start of the character of text that holds position d: the lead byte
// before d when it announces a sequence reaching d over continuation bytes,
// else d itself.
inline size_t Utf8LeadBefore(const uint8_t* text, size_t d) {
  if (!platform::IsUtf8Continuation(text[d])) return d;
  for (size_t back = 1; back <= 3 && back <= d; ++back) {
    const uint8_t byte = text[d - back];
    if (platform::IsUtf8Continuation(byte)) continue;
    return platform::Utf8LeadLength(byte) > back ? d - back : d;
  }
  return d;
}

// Start of the character that holds the first difference d of two texts.
// The bytes before d are the same in both (folding changes only ASCII
// letters, never a lead or continuation byte); when either byte at d
// continues a character, the character starts at the lead byte before it.
inline size_t Utf8CharacterStart(const uint8_t* a, const uint8_t* b, size_t d) {
  if (platform::IsUtf8Continuation(a[d])) return Utf8LeadBefore(a, d);
  if (platform::IsUtf8Continuation(b[d])) return Utf8LeadBefore(b, d);
  return d;
}

// Order key of the character at text[0] (size bytes left, text[0] not
// ASCII): its code point, or kMalformedByteKey plus the byte for a byte
// that starts no well-formed character.
inline int32_t Utf8OrderKey(const uint8_t* text, size_t size) {
  // Every character from U+1000 to U+CFFF, ideographs among them, is three
  // bytes led by 0xE1..0xEC. No overlong form or surrogate starts with
  // those lead bytes, so two continuation bytes after one make a
  // well-formed character and the full check can be skipped.
  if (size >= 3 && static_cast<uint8_t>(text[0] - 0xE1) <= 0xEC - 0xE1 &&
      platform::IsUtf8Continuation(text[1]) && platform::IsUtf8Continuation(text[2])) {
    return static_cast<int32_t>(platform::Utf8SequenceValue(text, 3));
  }
  char32_t codePoint;
  if (platform::DecodeUtf8Strict(text, size, codePoint) == 0) return kMalformedByteKey + text[0];
  return static_cast<int32_t>(codePoint);
}

}  // namespace trelun
