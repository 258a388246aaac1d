#pragma once
// Base64 (RFC 4648, with "+" and "/") as MySQL 5.7's TO_BASE64 and
// FROM_BASE64 write and read it: the encoded text breaks its lines after
// every 76 characters; the decoder skips white space, takes "=" only as
// the padding of the last group and refuses anything else.
#include <cstddef>

namespace trelun {

// The length of the encoded text of `size` bytes, line breaks included.
size_t Base64EncodedSize(size_t size);
// Writes Base64EncodedSize(size) characters (no NUL) into `out`.
void Base64Encode(const unsigned char* data, size_t size, char* out);

// The most bytes `length` characters decode to.
size_t Base64DecodedBound(size_t length);
// Decodes into `out` (room for Base64DecodedBound(length) bytes) and sets
// `size`; false for a text that is no Base64: a character outside the
// alphabet, a group cut short, or anything after the padding.
bool Base64Decode(const char* text, size_t length, unsigned char* out, size_t& size);

}  // namespace trelun
