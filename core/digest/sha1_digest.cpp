// The SHA-1 context calls are deprecated in OpenSSL 3 in favour of EVP
// contexts, which allocate; this fixed-size context is what a per-row digest
// wants.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "core/digest/sha1_digest.h"

namespace trelun {

void Sha1Digest::Reset() { SHA1_Init(&context_); }

void Sha1Digest::Update(const void* data, size_t length) {
  if (length != 0) SHA1_Update(&context_, data, length);
}

void Sha1Digest::Final(unsigned char out[kSha1DigestSize]) {
  SHA1_Final(out, &context_);
  Reset();
}

void DoubleSha1(const void* data, size_t length, unsigned char out[kSha1DigestSize]) {
  Sha1Digest digest;
  unsigned char first[kSha1DigestSize];
  digest.Update(data, length);
  digest.Final(first);
  digest.Update(first, sizeof first);
  digest.Final(out);
}

}  // namespace trelun
