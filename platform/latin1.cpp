/*
 * Converts text between a one-byte character set and UTF-8, one character at a time, into a buffer
 * of the caller. A table covers bytes 0x80 to 0x9F; the other bytes equal their code points. Both
 * directions stop at the first problem and report how much was written.
 */
#include "platform/latin1.h"

#include "platform/utf.h"

namespace trelun::platform {
namespace {

// Code points of the bytes 0x80..0x9F.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

char32_t Latin1ToCodePoint(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : byte;
}

bool CodePointToLatin1(char32_t code_point, unsigned char* byte) {
  // U+0080 to U+009F must go through the table: U+0081 is found there, while U+0080 is not and has
  // no byte.
  if (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF)) {
    *byte = static_cast<unsigned char>(code_point);
    return true;
  }
  // The index gives the byte: U+2122 stands at index 25, so it becomes 0x99.
  for (unsigned i = 0; i < 32; ++i) {
    if (kHighControls[i] == code_point) {
      *byte = static_cast<unsigned char>(0x80 + i);
      return true;
    }
  }
  return false;
}

TextResult Latin1ToUtf8(std::string_view input, char* out, size_t capacity) {
  TextResult result;
  char encoded[4];
  for (unsigned char byte : input) {
    size_t length = EncodeUtf8(Latin1ToCodePoint(byte), encoded);
    // Tested for the whole character, so the output never ends inside one. With capacity 4, the
    // bytes E9 80 need 2 + 3, and only the first character is written.
    if (result.written + length > capacity) {
      result.status = TextStatus::kBufferTooSmall;
      return result;
    }
    for (size_t i = 0; i < length; ++i) out[result.written++] = encoded[i];
  }
  return result;
}

TextResult Utf8ToLatin1(std::string_view input, char* out, size_t capacity) {
  TextResult result;
  size_t at = 0;
  while (at < input.size()) {
    char32_t code_point = 0;
    size_t length = DecodeUtf8(input.substr(at), &code_point);
    unsigned char byte = 0;
    if (length == 0 || !CodePointToLatin1(code_point, &byte)) {
      result.status = length == 0 ? TextStatus::kInvalidInput : TextStatus::kUnmappable;
      // The offset counts input bytes and points at the start of the character that failed.
      result.error_offset = at;
      return result;
    }
    if (result.written == capacity) {
      result.status = TextStatus::kBufferTooSmall;
      return result;
    }
    out[result.written++] = static_cast<char>(byte);
    at += length;
  }
  return result;
}

}  // namespace trelun::platform
