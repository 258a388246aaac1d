// The SHA-2 context calls are deprecated in OpenSSL 3 in favour of EVP
// contexts, which allocate; these fixed-size contexts are what a per-row
// digest wants.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "core/digest/sha2_digest.h"

#include <openssl/sha.h>

namespace trelun {
namespace {

// One digest over a context of libcrypto's: start, add, finish.
template <typename Context>
size_t Digest(int (*start)(Context*), int (*add)(Context*, const void*, size_t),
              int (*finish)(unsigned char*, Context*), const void* data, size_t length, unsigned char* out,
              size_t size) {
  Context context;
  start(&context);
  add(&context, data, length);
  finish(out, &context);
  return size;
}

}  // namespace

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
  const size_t size = Sha2DigestSize(bits);
  switch (bits) {
    case 224: return Digest<SHA256_CTX>(SHA224_Init, SHA224_Update, SHA224_Final, data, length, out, size);
    case 256: return Digest<SHA256_CTX>(SHA256_Init, SHA256_Update, SHA256_Final, data, length, out, size);
    case 384: return Digest<SHA512_CTX>(SHA384_Init, SHA384_Update, SHA384_Final, data, length, out, size);
    case 512: return Digest<SHA512_CTX>(SHA512_Init, SHA512_Update, SHA512_Final, data, length, out, size);
    default: return 0;
  }
}

}  // namespace trelun
