#pragma once
// The challenge-response password exchange shared by the MySQL login, the
// native login and the client: the client proves it knows the password by
// answering a random challenge, so nothing that crosses the wire can be
// replayed under another challenge, and the server keeps only
// SHA1(SHA1(password)).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/digest/sha1_digest.h"

namespace trelun {

// The challenge is always this long.
inline constexpr size_t kNativeChallengeBytes = 20;

// The mysql_native_password check of a response against the stored
// SHA1(SHA1(password)); the final comparison takes the same time wherever
// the bytes differ.
bool CheckNativePassword(std::span<const uint8_t> response, const char* challenge,
                         const unsigned char (&stored)[kSha1DigestSize]);

// What a client sends for a password: SHA1(password) XOR
// SHA1(challenge, SHA1(SHA1(password))); empty for an empty password.
std::vector<uint8_t> ScrambleNativePassword(std::string_view password, const char* challenge);

// The same answer from SHA1(password), for a client that keeps only that:
// 20 bytes into `out`.
void ScrambleNativePasswordHash(const unsigned char (&password_sha1)[kSha1DigestSize], const char* challenge,
                                uint8_t (&out)[kSha1DigestSize]);

}  // namespace trelun
