#pragma once
// MySQL's latin1: Windows code page 1252, where the five bytes that cp1252
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for U+0081 and so
// on, so that every byte is a character.
#include <cstddef>
#include <string_view>

#include "platform/text_status.h"

namespace trelun::platform {

char32_t Latin1ToCodePoint(unsigned char byte);
// The byte of a code point, or false when latin1 has none.
bool CodePointToLatin1(char32_t code_point, unsigned char* byte);

[[nodiscard]] TextResult Latin1ToUtf8(std::string_view input, char* out, size_t capacity);
[[nodiscard]] TextResult Utf8ToLatin1(std::string_view input, char* out, size_t capacity);

}  // namespace trelun::platform
