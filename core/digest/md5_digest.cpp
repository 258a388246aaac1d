// The MD5 context calls are deprecated in OpenSSL 3 in favour of EVP
// contexts, which allocate; this fixed-size context is what a per-row digest
// wants.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "core/digest/md5_digest.h"

#include "core/digest/digest_hex.h"

namespace trelun {

void Md5Digest::Reset() { MD5_Init(&context_); }

void Md5Digest::Update(const void* data, size_t length) {
  if (length != 0) MD5_Update(&context_, data, length);
}

void Md5Digest::Final(unsigned char out[kMd5DigestSize]) {
  MD5_Final(out, &context_);
  Reset();
}

void Md5Digest::FinalHex(char out[kMd5HexSize]) {
  unsigned char digest[kMd5DigestSize];
  Final(digest);
  WriteDigestHex(digest, kMd5DigestSize, out);
}

}  // namespace trelun
