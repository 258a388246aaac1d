#pragma once
// MD5 (RFC 1321) with its lower-case hexadecimal text, as the MD5() function
// returns it. A thin layer over libcrypto's one-context digest: no
// allocation per digest.
#include <openssl/md5.h>

#include <cstddef>
#include <cstdint>

namespace trelun {

inline constexpr size_t kMd5DigestSize = 16;
// 32 hexadecimal digits and a NUL.
inline constexpr size_t kMd5HexSize = 2 * kMd5DigestSize + 1;

class Md5Digest {
 public:
  Md5Digest() { Reset(); }
  void Reset();
  // Adds bytes; any split of the input gives the same digest as one call.
  void Update(const void* data, size_t length);
  // Writes the 16-byte digest and starts over.
  void Final(unsigned char out[kMd5DigestSize]);
  // Writes 32 lower-case hexadecimal digits and a NUL, and starts over.
  void FinalHex(char out[kMd5HexSize]);

 private:
  MD5_CTX context_;
};

}  // namespace trelun
