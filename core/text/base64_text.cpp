/*
 * Turns bytes into Base64 text and back, into buffers the caller supplies. A caller sizes the
 * buffer with Base64EncodedSize or Base64DecodedBound, then calls the matching function. Both
 * directions work on groups of four characters that carry 24 bits, first byte highest.
 */
#include "core/text/base64_text.h"

#include <cstdint>

namespace trelun {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLineLength = 76;

int DigitOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

size_t Base64EncodedSize(size_t size) {
  const size_t characters = (size + 2) / 3 * 4;
  // The last line gets no break, hence the minus one: 57 bytes give 76 characters and no break, 58
  // bytes give 80 characters and one break, 81 in all.
  return characters == 0 ? 0 : characters + (characters - 1) / kLineLength;
}

void Base64Encode(const unsigned char* data, size_t size, char* out) {
  size_t line = 0;
  for (size_t i = 0; i < size; i += 3) {
    // Breaking before a group rather than after a full line keeps the count equal to
    // Base64EncodedSize.
    if (line == kLineLength) {
      *out++ = '\n';
      line = 0;
    }
    const uint32_t a = data[i];
    const uint32_t b = i + 1 < size ? data[i + 1] : 0;
    const uint32_t c = i + 2 < size ? data[i + 2] : 0;
    const uint32_t group = (a << 16) | (b << 8) | c;
    *out++ = kAlphabet[(group >> 18) & 63];
    *out++ = kAlphabet[(group >> 12) & 63];
    *out++ = i + 1 < size ? kAlphabet[(group >> 6) & 63] : '=';
    *out++ = i + 2 < size ? kAlphabet[group & 63] : '=';
    line += 4;
  }
}

size_t Base64DecodedBound(size_t length) { return (length + 3) / 4 * 3; }

bool Base64Decode(const char* text, size_t length, unsigned char* out, size_t& size) {
  size = 0;
  uint32_t group = 0;
  int held = 0;     // characters of the group read so far
  int padding = 0;  // "=" read in the group
  bool ended = false;
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (IsSpace(c)) continue;
    if (ended) return false;  // nothing may follow the padding
    if (c == '=') {
      // One digit carries six bits, too few for a byte, so "=" can come only third or fourth.
      if (held < 2) return false;
      ++padding;
    } else {
      const int digit = DigitOf(c);
      if (digit < 0 || padding != 0) return false;
      group |= static_cast<uint32_t>(digit) << (18 - 6 * held);
    }
    if (++held < 4) continue;
    // "QQ==" holds 16 and 16, so the top byte is 0x41, and a padding of 2 drops the other two.
    out[size++] = static_cast<unsigned char>(group >> 16);
    if (padding < 2) out[size++] = static_cast<unsigned char>(group >> 8);
    if (padding < 1) out[size++] = static_cast<unsigned char>(group);
    ended = padding != 0;
    group = 0;
    held = 0;
    padding = 0;
  }
  return held == 0;
}

}  // namespace trelun
