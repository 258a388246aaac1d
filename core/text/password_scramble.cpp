/*
 * Derives a fixed-size password hash with OpenSSL's PBKDF2 from a salt assembled on the stack, and
 * compares two such hashes. The same password matches again only if both salts, the label and the
 * iteration count are unchanged.
 */
#include "core/text/password_scramble.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>

namespace trelun {
namespace {

// Keeps these hashes apart from any other use of the same salt.
constexpr char kSaltLabel[] = "trelun-password";
constexpr size_t kMaxAccountSalt = 64;

}  // namespace

int32_t ScramblePassword(const char* password, size_t length, uint16_t salt,
                         unsigned char out[kScrambledPasswordSize], const unsigned char* account_salt,
                         size_t account_salt_length) {
  // The account salt limit keeps the copy below inside full_salt, and the length limit keeps the
  // cast to int from overflowing; both failures also return kNullArgument.
  if (out == nullptr || (password == nullptr && length != 0) ||
      (account_salt == nullptr && account_salt_length != 0) || account_salt_length > kMaxAccountSalt ||
      length > static_cast<size_t>(INT32_MAX)) {
    return kNullArgument;
  }
  unsigned char full_salt[sizeof kSaltLabel - 1 + 2 + kMaxAccountSalt];
  size_t n = sizeof kSaltLabel - 1;
  std::memcpy(full_salt, kSaltLabel, n);
  // Low byte first by explicit shifts, so the hash does not depend on the host's byte order.
  full_salt[n++] = static_cast<unsigned char>(salt & 0xFF);
  full_salt[n++] = static_cast<unsigned char>(salt >> 8);
  if (account_salt_length != 0) std::memcpy(full_salt + n, account_salt, account_salt_length);
  n += account_salt_length;
  // Stands in for a password pointer that may be null when length is 0.
  static const char kEmpty[1] = {0};
  const int done = PKCS5_PBKDF2_HMAC(length == 0 ? kEmpty : password, static_cast<int>(length), full_salt,
                                     static_cast<int>(n), kPasswordHashIterations, EVP_sha256(),
                                     static_cast<int>(kScrambledPasswordSize), out);
  return done == 1 ? kOk : kOutOfMemory;
}

bool ScrambledPasswordsEqual(const unsigned char a[kScrambledPasswordSize],
                             const unsigned char b[kScrambledPasswordSize]) {
  return CRYPTO_memcmp(a, b, kScrambledPasswordSize) == 0;
}

}  // namespace trelun
