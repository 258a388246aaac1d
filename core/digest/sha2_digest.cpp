// The SHA-2 context calls are deprecated in OpenSSL 3 in favour of EVP
// contexts, which allocate; these fixed-size contexts are what a per-row
// digest wants.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "core/digest/sha2_digest.h"

#include <openssl/sha.h>

namespace trelun {

size_t Sha2DigestSize(int bits) {
  switch (bits) {
    case 224: return SHA224_DIGEST_LENGTH;
    case 256: return SHA256_DIGEST_LENGTH;
    case 384: return SHA384_DIGEST_LENGTH;
    case 512: return SHA512_DIGEST_LENGTH;
    default: return 0;
  }
}

size_t Sha2Digest(int bits, const void* data, size_t length, unsigned char out[kSha2LargestDigest]) {
  if (bits == 224 || bits == 256) {
    SHA256_CTX context;
    if (bits == 224) {
      SHA224_Init(&context);
      SHA224_Update(&context, data, length);
      SHA224_Final(out, &context);
    } else {
      SHA256_Init(&context);
      SHA256_Update(&context, data, length);
      SHA256_Final(out, &context);
    }
    return Sha2DigestSize(bits);
  }
  if (bits == 384 || bits == 512) {
    SHA512_CTX context;
    if (bits == 384) {
      SHA384_Init(&context);
      SHA384_Update(&context, data, length);
      SHA384_Final(out, &context);
    } else {
      SHA512_Init(&context);
      SHA512_Update(&context, data, length);
      SHA512_Final(out, &context);
    }
    return Sha2DigestSize(bits);
  }
  return 0;
}

}  // namespace trelun
