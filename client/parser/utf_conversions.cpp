#include "client/parser/utf_conversions.h"

#include <cstring>

#include "core/memory/arena_pool.h"

namespace trelun::client {
namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr uint32_t kLargestCodePoint = 0x10FFFF;

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

// Bytes of the sequence a lead byte begins; 0 for none.
int SequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC0 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  return 0;
}

// The code point at text[i]: a high surrogate joined with the unit after
// it; i moves past what was taken. A high surrogate just before the 0 unit
// stands alone.
uint32_t NextCodePoint(const char16_t* text, size_t& i) {
  const char16_t unit = text[i++];
  if (!IsHighSurrogate(unit) || text[i] == 0) return unit;
  const char16_t low = text[i++];
  return ((static_cast<uint32_t>(unit & 0x3FF) << 10) | (low & 0x3FF)) + 0x10000;
}

// One character of UTF-8 at `p`: its units into `units` (2 of room) and
// its byte count; 0 when the NUL cuts the sequence short, -1 for a bad
// lead byte.
int ReadCharacter(const uint8_t* p, char16_t* units, int& unitCount) {
  const int length = SequenceLength(p[0]);
  if (length == 0) return -1;
  unitCount = length == 4 ? 2 : 1;
  if (length == 1) {
    units[0] = p[0];
    return 1;
  }
  uint32_t packed = p[0];
  for (int k = 1; k < length; ++k) {
    if (p[k] == 0) return 0;
    packed = packed << 8 | p[k];
  }
  if (Utf8SequenceToUtf16(packed, units) < 0) {
    units[0] = kReplacement;
    units[1] = kReplacement;
  }
  return length;
}

}  // namespace

void UpperCaseInPlace(char* text) {
  for (; *text != '\0'; ++text) {
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
  }
}

int EncodeUtf8(uint32_t c, uint8_t* out) {
  if (c < 0x80) {
    out[0] = static_cast<uint8_t>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
    out[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c <= 0xFFFF) {
    out[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
    out[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    return 3;
  }
  if (c > kLargestCodePoint) return -1;
  out[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
  out[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
  return 4;
}

int Utf8SequenceToUtf16(uint32_t packed, char16_t* out) {
  if (packed < 0x80) {
    out[0] = static_cast<char16_t>(packed);
    return 1;
  }
  if (packed >= 0xC080 && packed <= 0xDFBF) {
    out[0] = static_cast<char16_t>(((packed >> 8) & 0x1F) << 6 | (packed & 0x3F));
    return 1;
  }
  if (packed >= 0xE08080 && packed <= 0xEFBFBF) {
    out[0] = static_cast<char16_t>(((packed >> 16) & 0x0F) << 12 | ((packed >> 8) & 0x3F) << 6 | (packed & 0x3F));
    return 1;
  }
  if (packed >= 0xF0808080 && packed <= 0xF7BFBFBF) {
    const uint32_t c = ((packed >> 24) & 0x07) << 18 | ((packed >> 16) & 0x3F) << 12 | ((packed >> 8) & 0x3F) << 6 |
                       (packed & 0x3F);
    const uint32_t v = c - 0x10000;
    out[0] = static_cast<char16_t>(0xD800 | ((v >> 10) & 0x3FF));
    out[1] = static_cast<char16_t>(0xDC00 | (v & 0x3FF));
    return 2;
  }
  return -1;
}

int WideStringToUtf8(const char16_t* text, uint8_t* out, size_t capacity) {
  uint8_t scratch[4];
  size_t i = 0;
  if (out == nullptr) {
    size_t bytes = 0;
    while (text[i] != 0) {
      const int n = EncodeUtf8(NextCodePoint(text, i), scratch);
      if (n < 0) return -1;
      bytes += static_cast<size_t>(n);
    }
    return static_cast<int>(bytes + 2);
  }
  size_t pos = 0;
  while (pos < capacity && text[i] != 0) {
    // A pair needs four bytes of room beyond the position.
    if (IsHighSurrogate(text[i]) && text[i + 1] != 0 && pos + 3 >= capacity) break;
    size_t next = i;
    const int n = EncodeUtf8(NextCodePoint(text, next), scratch);
    if (n < 0) return -1;
    if (pos + static_cast<size_t>(n) > capacity) break;
    std::memcpy(out + pos, scratch, static_cast<size_t>(n));
    pos += static_cast<size_t>(n);
    i = next;
  }
  if (pos < capacity) out[pos++] = 0;
  return static_cast<int>(pos);
}

int Utf8ToWide(const uint8_t* text, char16_t* out, size_t capacity) {
  size_t i = 0;
  size_t units = 0;
  char16_t pair[2];
  while (text[i] != 0) {
    if (out != nullptr && units + 1 >= capacity) break;
    int count = 0;
    const int length = ReadCharacter(text + i, pair, count);
    if (length < 0) return -1;
    if (length == 0) break;  // cut short by the NUL: the rest is not read
    if (out != nullptr) {
      if (units + static_cast<size_t>(count) > capacity) break;
      std::memcpy(out + units, pair, static_cast<size_t>(count) * sizeof(char16_t));
    }
    units += static_cast<size_t>(count);
    i += static_cast<size_t>(length);
  }
  if (out == nullptr) return static_cast<int>(units + 1);
  if (units < capacity) out[units++] = 0;
  return static_cast<int>(units);
}

char16_t* Utf8ToWideAlloc(const uint8_t* text, CTrelunBufferPool& pool) {
  const int units = Utf8ToWide(text, nullptr, 0);
  if (units < 0) return nullptr;
  const auto room = static_cast<size_t>(units) + 2;
  auto* wide = static_cast<char16_t*>(pool.Alloc(static_cast<uint32_t>(room * sizeof(char16_t))));
  if (wide == nullptr) return nullptr;
  wide[room - 1] = 0;
  if (Utf8ToWide(text, wide, room) < 0) return nullptr;
  return wide;
}

}  // namespace trelun::client
