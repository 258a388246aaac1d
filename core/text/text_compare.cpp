#include "core/text/text_compare.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace trelun {
namespace {

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool SameIgnoringCase(unsigned char x, unsigned char y) {
  return x == y || (IsAsciiLetter(x) && IsAsciiLetter(y) && (x | 0x20) == (y | 0x20));
}

unsigned char FoldUpper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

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

size_t FirstDifference(const unsigned char* a, const unsigned char* b, size_t n, bool binary) {
  size_t i = 0;
  while (i + 4 <= n && Load32(reinterpret_cast<const char*>(a + i)) ==
                           Load32(reinterpret_cast<const char*>(b + i))) {
    i += 4;
  }
  for (; i < n; ++i) {
    if (binary ? a[i] != b[i] : !SameIgnoringCase(a[i], b[i])) return i;
  }
  return n;
}

bool IsContinuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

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
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const uint32_t b0 = p[0];
  int continuation;
  uint32_t lead_bits;
  if (b0 < 0x80) return static_cast<int32_t>(b0);
  if (b0 >= 0xC0 && b0 <= 0xDF) {
    continuation = 1, lead_bits = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    continuation = 2, lead_bits = b0 & 0x0Fu;
  } else if (b0 >= 0xF0 && b0 <= 0xF7) {
    continuation = 3, lead_bits = b0 & 0x07u;
  } else if (b0 >= 0xF8 && b0 <= 0xFB) {
    continuation = 4, lead_bits = b0 & 0x03u;
  } else if (b0 == 0xFC || b0 == 0xFD) {
    continuation = 5, lead_bits = b0 & 0x01u;
  } else {
    return static_cast<int32_t>(b0);
  }
  // A sequence cut off by the end of the text counts as its lead byte.
  if (available <= static_cast<size_t>(continuation)) return static_cast<int32_t>(b0);
  uint32_t code = lead_bits;
  for (int i = 1; i <= continuation; ++i) {
    if (p[i] == 0) return static_cast<int32_t>(b0);  // ended by the NUL: never read past it
    code = (code << 6) | (p[i] & 0x3Fu);
  }
  return static_cast<int32_t>(code);
}

int32_t StrCompareNoCaseN(const char* a, const char* b, size_t n) {
  if (b == nullptr) return -1;
  size_t whole = n - n % 4;
  for (size_t i = 0; i < whole; i += 4) {
    if (Load32(a + i) == Load32(b + i)) continue;
    for (size_t j = i; j < i + 4; ++j) {
      if (!SameIgnoringCase(a[j], b[j])) return SignedByte(b[j]) - SignedByte(a[j]);
    }
  }
  for (size_t j = whole; j < n; ++j) {
    if (a[j] == '\0' || !SameIgnoringCase(a[j], b[j])) return SignedByte(b[j]) - SignedByte(a[j]);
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
  const auto* ua = reinterpret_cast<const unsigned char*>(a);
  const auto* ub = reinterpret_cast<const unsigned char*>(b);
  if (a == nullptr || b == nullptr) {
    if (a == b) return 0;
    return a == nullptr ? -static_cast<int32_t>(ub[0]) : static_cast<int32_t>(ua[0]);
  }
  la = WithoutTrailingNuls(a, la);
  lb = WithoutTrailingNuls(b, lb);
  size_t common = la < lb ? la : lb;
  size_t d = FirstDifference(ua, ub, common, binary);
  if (d == common) {
    if (la == lb) return 0;
    // The shorter text sorts first, also when the longer one goes on with a NUL.
    if (la < lb) return ub[d] == 0 ? -1 : -static_cast<int32_t>(ub[d]);
    return ua[d] == 0 ? 1 : static_cast<int32_t>(ua[d]);
  }
  while (d > 0 && IsContinuation(ua[d])) --d;
  unsigned char x = ua[d];
  unsigned char y = ub[d];
  if (x < 0x80 || y < 0x80) {
    if (!binary) {
      x = FoldUpper(x);
      y = FoldUpper(y);
    }
    return static_cast<int32_t>(x) - static_cast<int32_t>(y);
  }
  return DecodeUtf8CharWithin(a + d, la - d) - DecodeUtf8CharWithin(b + d, lb - d);
}

char* Utf8ToAnsi(const char* text) {
  if (text == nullptr) return nullptr;
  size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

}  // namespace trelun
