#pragma once
// The stored form of a user's password: a salted, iterated one-way hash
// (PBKDF2-HMAC-SHA-256) of the whole password text, cut to the 16 bytes the
// account record holds. The login check scrambles the offered password the
// same way and compares; the stored form is never turned back.
#include <cstddef>
#include <cstdint>

#include "core/common/result_codes.h"

namespace trelun {

inline constexpr size_t kScrambledPasswordSize = 16;
// Fixed for the life of stored passwords: changing it invalidates them all.
inline constexpr int kPasswordHashIterations = 100000;

// Scrambles `length` bytes of password text with the instance's 16-bit salt
// and, optionally, per-account salt bytes (never the account name, which a
// rename changes). Writes 16 bytes to `out`. Returns kOk, kNullArgument for a
// null output or null text with a non-zero length, kOutOfMemory when the hash
// could not be computed.
[[nodiscard]] int32_t ScramblePassword(const char* password, size_t length, uint16_t salt,
                                       unsigned char out[kScrambledPasswordSize],
                                       const unsigned char* account_salt = nullptr, size_t account_salt_length = 0);

// Compares two scrambled forms in constant time.
bool ScrambledPasswordsEqual(const unsigned char a[kScrambledPasswordSize],
                             const unsigned char b[kScrambledPasswordSize]);

}  // namespace trelun
