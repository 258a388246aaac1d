#include "core/digest/native_password.h"

#include <openssl/crypto.h>

namespace trelun {

bool CheckNativePassword(std::span<const uint8_t> response, const char* challenge,
                         const unsigned char (&stored)[kSha1DigestSize]) {
  if (response.size() < kSha1DigestSize) return false;
  unsigned char mask[kSha1DigestSize];
  Sha1Digest digest;
  digest.Update(challenge, kNativeChallengeBytes);
  digest.Update(stored, kSha1DigestSize);
  digest.Final(mask);
  unsigned char candidate[kSha1DigestSize];
  for (size_t i = 0; i < kSha1DigestSize; ++i) candidate[i] = static_cast<unsigned char>(response[i] ^ mask[i]);
  unsigned char check[kSha1DigestSize];
  digest.Update(candidate, kSha1DigestSize);
  digest.Final(check);
  return CRYPTO_memcmp(check, stored, kSha1DigestSize) == 0;
}

void ScrambleNativePasswordHash(const unsigned char (&password_sha1)[kSha1DigestSize], const char* challenge,
                                uint8_t (&out)[kSha1DigestSize]) {
  unsigned char stage2[kSha1DigestSize];
  Sha1Digest digest;
  digest.Update(password_sha1, kSha1DigestSize);
  digest.Final(stage2);
  unsigned char mask[kSha1DigestSize];
  digest.Update(challenge, kNativeChallengeBytes);
  digest.Update(stage2, kSha1DigestSize);
  digest.Final(mask);
  for (size_t i = 0; i < kSha1DigestSize; ++i) out[i] = static_cast<uint8_t>(password_sha1[i] ^ mask[i]);
}

std::vector<uint8_t> ScrambleNativePassword(std::string_view password, const char* challenge) {
  if (password.empty()) return {};
  unsigned char stage1[kSha1DigestSize];
  Sha1Digest digest;
  digest.Update(password.data(), password.size());
  digest.Final(stage1);
  uint8_t answer[kSha1DigestSize];
  ScrambleNativePasswordHash(stage1, challenge, answer);
  OPENSSL_cleanse(stage1, sizeof stage1);
  return std::vector<uint8_t>(answer, answer + kSha1DigestSize);
}

}  // namespace trelun
