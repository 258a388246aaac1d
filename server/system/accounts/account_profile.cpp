/*
 * Turns a stored user record into the heap objects the account table keeps. MakeAccount allocates
 * the account, has MakeAccountProfile copy and interpret the record, then adds the id and
 * connection limits before it publishes the profile through an atomic pointer. Allocation failure
 * at either stage yields null, and the unique_ptrs free what was already built.
 */
#include "server/system/accounts/account_profile.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "formats/layout_field.h"
#include "formats/system_data_id.h"
#include "formats/system_file_header_fields.h"

namespace trelun {
namespace {

// A policy byte beyond the known states counts as expired, so 4 gives kExpired rather than an enum
// value no case handles.
PasswordState StateOf(uint8_t policy) {
  return policy <= static_cast<uint8_t>(PasswordState::kOwnLifetime) ? static_cast<PasswordState>(policy)
                                                                    : PasswordState::kExpired;
}

bool AnyNonZero(const uint8_t* bytes, size_t n) {
  return std::any_of(bytes, bytes + n, [](uint8_t b) { return b != 0; });
}

}  // namespace

std::unique_ptr<AccountProfile> MakeAccountProfile(const StoredUserRecord& record) {
  std::unique_ptr<AccountProfile> profile(new (std::nothrow) AccountProfile);
  if (!profile) return nullptr;
  try {
    profile->record = record;
    // Copying the text can throw bad_alloc, which the catch turns into the same null result as a
    // failed new.
    profile->name = std::string(ReadTextField(record.name, sizeof record.name));
    profile->host = std::string(ReadTextField(record.host, sizeof record.host));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  const StoredUserRecord& r = profile->record;
  LoginAccount& login = profile->login;
  login.enabled = r.enabled == 1 && r.account_kind == 0;
  login.ssl_required = r.require_ssl == 1;
  // Either sign is enough: a 20-byte hash length, or one nonzero byte in the scrambled field.
  login.has_password = r.hash_length == 20 || AnyNonZero(r.scrambled, sizeof r.scrambled);
  login.auth_method = r.plugin;
  login.password_state = StateOf(r.expire_policy);
  login.own_lifetime_days = r.lifetime_days;
  login.password_changed = r.password_changed;
  login.privileges = r.global_privileges;
  // These views point into the profile's own strings, so they are set after those strings are
  // filled, and neither string may change while the login is in use.
  login.name = profile->name;
  login.host_pattern = profile->host;
  std::memcpy(login.digest, r.native_hash, sizeof login.digest);
  return profile;
}

void ApplyConnectionLimits(const AccountProfile& profile, AccountConnectionState* connections) {
  connections->enabled = profile.login.enabled ? 1 : 0;
  connections->max_connections_per_hour = static_cast<uint32_t>(StoredLimit(profile.record.max_connections_per_hour));
  connections->max_user_connections = static_cast<uint16_t>(StoredUserLimit(profile.record.max_user_connections));
}

std::unique_ptr<LoadedAccount> MakeAccount(const StoredUserRecord& record, int32_t block_number,
                                           uint32_t user_number) {
  std::unique_ptr<LoadedAccount> account(new (std::nothrow) LoadedAccount);
  if (!account) return nullptr;
  std::unique_ptr<AccountProfile> profile = MakeAccountProfile(record);
  if (!profile) return nullptr;
  account->account_id = AccountIdOf(block_number, user_number);
  account->data_id = MakeDataID(block_number, user_number);
  profile->login.user_id = account->account_id;
  ApplyConnectionLimits(*profile, &account->connections);
  // The release store comes last, so a reader that loads the pointer with acquire also sees the
  // user id written above. Ownership passes to the account here.
  account->profile.store(profile.release(), std::memory_order_release);
  return account;
}

}  // namespace trelun
