#pragma once
// UTF-8 and UTF-16 conversions for the recordsets' wide-character access to
// text. UTF-16 texts end with a 0 unit, UTF-8 texts with a NUL; no routine
// reads past either terminator.
#include <cstddef>
#include <cstdint>

namespace trelun {
class CTrelunBufferPool;
}

namespace trelun::client {

// Letters a-z of a NUL-terminated text become A-Z.
void UpperCaseInPlace(char* text);

// The UTF-8 bytes of a code point into `out` (4 bytes of room): their
// count, or -1 above 0x10FFFF. Surrogates are encoded as any 3-byte value.
int EncodeUtf8(uint32_t codePoint, uint8_t* out);

// A UTF-8 sequence packed big-endian into 32 bits (C3 A9 is 0xC3A9) as
// UTF-16 units into `out` (2 units of room): 1 or 2, or -1 outside the
// ranges of 1- to 4-byte sequences.
int Utf8SequenceToUtf16(uint32_t packed, char16_t* out);

// A UTF-16 text as UTF-8. Without `out`: the bytes of the whole text plus
// 2. With it: converts whole characters while they fit in `capacity`
// bytes, then a NUL when there is room; the bytes written with it. -1 when
// a character cannot be encoded.
int WideStringToUtf8(const char16_t* text, uint8_t* out, size_t capacity);

// A UTF-8 text as UTF-16. Without `out`: the units plus 1. With it:
// converts while fewer than capacity - 1 units are written, then a 0 unit
// when there is room; the units written with it. -1 at a lead byte that
// begins no sequence (a continuation byte, F8 to FF). A sequence the
// converter refuses still takes its units, as U+FFFD.
int Utf8ToWide(const uint8_t* text, char16_t* out, size_t capacity);

// The UTF-16 form of a UTF-8 text in a block of `pool`, 0-terminated; null
// for a bad lead byte or when the pool has no memory.
char16_t* Utf8ToWideAlloc(const uint8_t* text, CTrelunBufferPool& pool);

}  // namespace trelun::client
