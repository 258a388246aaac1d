#pragma once
// UTF-8 and UTF-16 (native byte order) by hand: strict decoding (no overlong
// forms, no surrogates in UTF-8, no unpaired surrogates in UTF-16, nothing
// beyond U+10FFFF), writing into caller buffers so that hot callers need not
// allocate.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text_status.h"

namespace trelun::platform {

// Decodes the character at the start of text: its byte length (1..4) and
// code point, or 0 when the bytes there are not valid UTF-8 (including a
// character cut off by the end).
size_t DecodeUtf8(std::string_view text, char32_t* code_point);
// Writes code_point (valid, not a surrogate) as 1..4 bytes; returns the count.
size_t EncodeUtf8(char32_t code_point, char* out);

// The offset of the first invalid byte, or text.size() when all is valid.
size_t FindInvalidUtf8(std::string_view text);

[[nodiscard]] TextResult Utf8ToUtf16(std::string_view text, char16_t* out, size_t capacity);
[[nodiscard]] TextResult Utf16ToUtf8(std::u16string_view text, char* out, size_t capacity);
[[nodiscard]] TextResult Utf8ToUtf16(std::string_view text, std::u16string* out);
[[nodiscard]] TextResult Utf16ToUtf8(std::u16string_view text, std::string* out);

}  // namespace trelun::platform
