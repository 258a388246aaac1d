#include "core/text/text_compare.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/text/utf8_order.h"
#include "platform/utf8_char.h"

namespace trelun {
namespace {

int32_t SignedByte(char c) { return static_cast<int32_t>(static_cast<signed char>(c)); }

uint32_t Load32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

size_t WithoutTrailingNuls(const char* text, size_t length) {
  if (length == 0) return std::strlen(text);
  while (length > 0 && text[length - 1] == '\0') --length;
  return length;
}

// Order of the characters at position of both texts: an ASCII byte by its
// value (folded to upper case unless binary) before every other character;
// other characters by code point, a byte that starts no well-formed
// character after every code point.
int32_t CharacterOrder(const uint8_t* a, size_t la, const uint8_t* b, size_t lb, size_t position,
                       bool binary) {
  const uint8_t x = a[position];
  const uint8_t y = b[position];
  if (x < 0x80 || y < 0x80) return AsciiByteOrder(x, y, !binary);
  return Utf8OrderKey(a + position, la - position) - Utf8OrderKey(b + position, lb - position);
}

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

int32_t DecodeUtf8Char(const char* text) { return DecodeUtf8CharWithin(text, SIZE_MAX); }

int32_t DecodeUtf8CharWithin(const char* text, size_t available) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  const int32_t lead = bytes[0];
  // The long forms are read as the lead byte announces them, without
  // checking the bytes that follow; a byte that starts no sequence stands
  // for itself, and so does a sequence cut off by the end or by a NUL.
  const size_t length = platform::Utf8LongFormLength(bytes[0]);
  if (length == 0 || length > available) return lead;
  for (size_t i = 1; i < length; ++i) {
    if (bytes[i] == 0) return lead;  // never read past the NUL
  }
  return static_cast<int32_t>(platform::Utf8SequenceValue(bytes, length));
}

int32_t StrCompareNoCaseN(const char* a, const char* b, size_t n) {
  if (b == nullptr) return -1;
  size_t whole = n - n % 4;
  for (size_t i = 0; i < whole; i += 4) {
    if (Load32(a + i) == Load32(b + i)) continue;
    for (size_t j = i; j < i + 4; ++j) {
      if (!SameIgnoringAsciiCase(a[j], b[j])) return SignedByte(b[j]) - SignedByte(a[j]);
    }
  }
  for (size_t j = whole; j < n; ++j) {
    if (a[j] == '\0' || !SameIgnoringAsciiCase(a[j], b[j])) return SignedByte(b[j]) - SignedByte(a[j]);
  }
  return 0;
}

int32_t StrCompareNoCase(const char* a, const char* b) {
  if (a == nullptr) return b == nullptr ? 0 : SignedByte(b[0]);
  if (b == nullptr) return -SignedByte(a[0]);
  for (; *b != '\0'; ++a, ++b) {
    if (*a == *b) continue;
    if (*a == '\0') return SignedByte(*b);
    char x = AsciiUpper(*a);
    char y = AsciiUpper(*b);
    if (x != y) return SignedByte(y) - SignedByte(x);
  }
  return -SignedByte(*a);
}

int32_t CompareUtf8Text(const char* a, size_t la, const char* b, size_t lb, bool binary) {
  const auto* ua = reinterpret_cast<const uint8_t*>(a);
  const auto* ub = reinterpret_cast<const uint8_t*>(b);
  if (a == nullptr || b == nullptr) {
    if (a == b) return 0;
    return a == nullptr ? -static_cast<int32_t>(ub[0]) : static_cast<int32_t>(ua[0]);
  }
  la = WithoutTrailingNuls(a, la);
  lb = WithoutTrailingNuls(b, lb);
  const size_t common = la < lb ? la : lb;
  const size_t d = FirstTextDifference(ua, ub, common, !binary);
  if (d < common) {
    // Both texts take the character that holds the difference in the same
    // way, whichever side the ill-formed bytes are on.
    const size_t start = Utf8CharacterStart(ua, ub, d);
    const int32_t order = CharacterOrder(ua, la, ub, lb, start, binary);
    // Equal keys at the start: the same malformed lead byte in both, the
    // bytes after it single characters up to the difference.
    if (order == 0 && start != d) return CharacterOrder(ua, la, ub, lb, d, binary);
    return order;
  }
  if (la == lb) return 0;
  // The shorter text may end inside a character of the longer one: its
  // cut-off lead byte is then a character of its own.
  const size_t start = Utf8LeadBefore(la > lb ? ua : ub, d);
  if (start != d) {
    const int32_t order = CharacterOrder(ua, la, ub, lb, start, binary);
    if (order != 0) return order;
  }
  // The shorter text sorts first, also when the longer one goes on with a NUL.
  if (la < lb) return ub[d] == 0 ? -1 : -static_cast<int32_t>(ub[d]);
  return ua[d] == 0 ? 1 : static_cast<int32_t>(ua[d]);
}

char* Utf8ToAnsi(const char* text) {
  if (text == nullptr) return nullptr;
  size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

}  // namespace trelun
