// The MD5 context calls are deprecated in OpenSSL 3 in favour of EVP
// contexts, which allocate; this fixed-size context is what a per-row digest
// wants.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "core/digest/md5_digest.h"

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
  static constexpr char kDigits[] = "0123456789abcdef";
  unsigned char digest[kMd5DigestSize];
  Final(digest);
  for (size_t i = 0; i < kMd5DigestSize; ++i) {
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 0x0F];
  }
  out[2 * kMd5DigestSize] = '\0';
}

}  // namespace trelun
