#pragma once
// Text primitives shared by every layer. Text is UTF-8; wherever case is
// folded only the ASCII letters are, every other byte compares exactly.
#include <cstdint>
#include <string_view>

#include "core/text/ascii_fold.h"

namespace trelun {

// Equal texts apart from the case of ASCII letters.
bool EqualsNoCase(std::string_view a, std::string_view b);

// The code point of the UTF-8 character at p. Accepts the 5- and 6-byte long
// forms; continuation bytes are not checked; a stray continuation byte or
// 0xFE/0xFF gives the byte itself, and so does a lead byte whose sequence is
// cut off by a NUL.
int32_t DecodeUtf8Char(const char* p);
// The same, for a character that must lie within `available` bytes: a
// sequence cut off by the end gives its lead byte.
int32_t DecodeUtf8CharWithin(const char* p, size_t available);

// Case-insensitive comparison of the first n bytes: at the first difference
// the second text's byte minus the first's (as signed 8-bit values); -1 when
// b is null. Inside the 4-byte groups a NUL does not end the comparison; in
// the last n mod 4 bytes a NUL in a does.
int32_t StrCompareNoCaseN(const char* a, const char* b, size_t n);

// Case-insensitive comparison of NUL-terminated names (either may be null):
// at the first difference b's upper-cased byte minus a's.
int32_t StrCompareNoCase(const char* a, const char* b);

// The order of two texts by code point, without the pinyin rank and the
// space padding of the collation: 0 equal, negative when a sorts first. Trailing NUL bytes are ignored; a length of 0
// means "up to the NUL". Bytes compare exactly with `binary`, else ASCII
// letters fold to upper case. At a difference the character that holds it
// decides: an ASCII byte by its value, before every other character; other
// characters by code point; a byte that starts no well-formed character
// after every code point (core/text/utf8_order.h). A text that is a prefix
// of the other sorts first. So the order is total over any bytes: only equal
// texts compare equal with `binary`, and swapping a and b flips the sign.
int32_t CompareUtf8Text(const char* a, size_t la, const char* b, size_t lb, bool binary);

// The text in the system code page, a new heap text the caller frees with
// std::free; null when memory ran out. The system code page is UTF-8 here,
// so this is a copy.
char* Utf8ToAnsi(const char* text);

}  // namespace trelun
