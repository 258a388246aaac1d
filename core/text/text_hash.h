#pragma once
// Hashes that key tables across the system: the checksum of statement texts
// (the parsed-statement cache) and the bucket hash of names (accounts,
// sessions, named locks). Both values are stable across processes.
#include <cstdint>

namespace trelun {

// Sum modulo 2^32 of the text's little-endian 32-bit words, word i rotated
// left by i mod 30 bits; 1-3 trailing bytes form a last, zero-padded word.
uint32_t GetTextChecksum(const void* bytes, int32_t length);

// Bucket below `count` of a NUL-terminated name (0 when count is 0); letters
// hash without regard to case.
uint32_t HashStringToBucket(const char* name, uint32_t count);

}  // namespace trelun
