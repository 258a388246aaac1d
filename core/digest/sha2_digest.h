#pragma once
// The SHA-2 digests SHA2() offers: SHA-224, SHA-256, SHA-384 and SHA-512
// (FIPS 180-4), over libcrypto's fixed-size contexts, so a digest per row
// allocates nothing.
#include <cstddef>

namespace trelun {

inline constexpr size_t kSha2LargestDigest = 64;

// The digest size in bytes of SHA-2 with `bits` (224, 256, 384 or 512);
// 0 for any other width.
size_t Sha2DigestSize(int bits);

// Writes the digest of `bits` into `out` and returns its size; 0 (nothing
// written) for a width Sha2DigestSize does not know.
size_t Sha2Digest(int bits, const void* data, size_t length, unsigned char out[kSha2LargestDigest]);

}  // namespace trelun
