#pragma once
// Similarity of two texts in percent: twice the length of their longest
// common subsequence of characters over the sum of their character counts.
#include <cstdint>
#include <memory_resource>

namespace trelun {

// Splits UTF-8 text into characters packed as 32-bit codes: ASCII bytes as
// themselves, a multi-byte character as its bytes packed big-endian (not
// its code point). NUL, stray continuation bytes, bytes 0xF8-0xFF and a
// sequence cut off by the end of the text give no character. The array
// (4 bytes per input byte) comes from pool; null when the pool fails.
uint32_t* SplitUtf8Chars(std::pmr::memory_resource& pool, const char* text, int32_t length,
                         int32_t& count);

// 100 for texts with the same characters, 0 when they share none or either
// is empty, -1 for a null text or when pool fails. Scratch memory comes from
// pool and is given back before returning.
double TextSimilarity(std::pmr::memory_resource& pool, const char* a, int32_t aLength,
                      const char* b, int32_t bLength);

}  // namespace trelun
