#pragma once
// The stored forms of an account's password (never the text itself): the
// salted verifier of the whole text in the 24 bytes at 52 (16 bytes, then
// zeros) for the native login, and SHA1(SHA1(text)) at 152 with hash
// length 20 for mysql_native_password. A hash given as such (AS '*...')
// clears the verifier, so the two forms never name different passwords.
#include <cstdint>
#include <string_view>

#include "server/system/accounts/stored_account_records.h"

namespace trelun {

// The forms of `text` (an empty text: no password, both forms cleared).
// The SHA-1 hash is kept only for the native plugin (0). kOk, or the
// scrambler's failure with the record unchanged.
[[nodiscard]] int32_t StorePasswordText(StoredUserRecord* record, std::string_view text, uint8_t plugin,
                                        uint16_t instance_number);
// A native hash given as such.
void StorePasswordHash(StoredUserRecord* record, const uint8_t* hash, uint8_t hash_length);

// The login seconds of now (since 2017-03-20 00:00:00 UTC).
uint32_t PasswordChangeSecondsNow();

}  // namespace trelun
