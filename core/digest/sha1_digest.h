#pragma once
// SHA-1 (FIPS 180-1) and the double digest SHA1(SHA1(x)) that the MySQL
// password exchange and the stored account passwords use. A thin layer over
// libcrypto's one-context digest: no allocation, so a digest per row costs
// only the hashing.
#include <openssl/sha.h>

#include <cstddef>
#include <cstdint>

namespace trelun {

inline constexpr size_t kSha1DigestSize = 20;

class Sha1Digest {
 public:
  Sha1Digest() { Reset(); }
  void Reset();
  // Adds bytes; any split of the input gives the same digest as one call.
  void Update(const void* data, size_t length);
  // Writes the 20-byte digest and starts over.
  void Final(unsigned char out[kSha1DigestSize]);

 private:
  SHA_CTX context_;
};

// out receives SHA1(SHA1(data)).
void DoubleSha1(const void* data, size_t length, unsigned char out[kSha1DigestSize]);

}  // namespace trelun
