#pragma once
// An account's stored record turned into what the table keeps of it: the
// profile readers see (name, host, what the login reads), and the account
// id and DataID by which grants and lookups name it.
#include <cstdint>
#include <memory>

#include "formats/system_file.h"
#include "server/system/accounts/loaded_account_store.h"

namespace trelun {

// A connection limit as stored (negative: none). By value: the record
// fields are packed and cannot bind to references.
constexpr int32_t StoredLimit(int32_t limit) { return limit < 0 ? 0 : limit; }
constexpr int16_t StoredUserLimit(int32_t limit) {
  return static_cast<int16_t>(limit < 0 ? 0 : limit > INT16_MAX ? INT16_MAX : limit);
}

// Null when memory is short.
std::unique_ptr<AccountProfile> MakeAccountProfile(const StoredUserRecord& record);

// The login's admission state takes the profile's lock flag and limits
// (under the state's lock once readers may see it).
void ApplyConnectionLimits(const AccountProfile& profile, AccountConnectionState* connections);

// The account id: block number * 65536 + the low 16 bits of the user number.
constexpr uint32_t AccountIdOf(int32_t block_number, uint32_t user_number) {
  return static_cast<uint32_t>(block_number) * 65536 + (user_number & 0xFFFF);
}

// A new account of a record at (block, user number), its connection
// limits from the record; null when memory is short.
std::unique_ptr<LoadedAccount> MakeAccount(const StoredUserRecord& record, int32_t block_number, uint32_t user_number);

}  // namespace trelun
