// The three privilege checks and the password check of the user table.
// They take no lock: they read the lists inside an EpochGuard.
#include <cstring>

#include "core/digest/sha1_digest.h"
#include "core/sync/epoch_reclaimer.h"
#include "core/text/password_scramble.h"
#include "server/system/accounts/loaded_account_store.h"
#include "server/system/accounts/privilege_bits.h"
#include "server/system/accounts/reached_accounts.h"

namespace trelun {
namespace {

uint32_t GlobalBits(const LoadedAccount& account) { return account.current().record.global_privileges; }

// Calls visit(node) for each privilege grant of the account.
template <typename Visit>
bool AnyPrivilegeGrant(const LoadedAccount& account, Visit&& visit) {
  for (const GrantNode* node = account.first_grant(); node != nullptr;
       node = node->next.load(std::memory_order_acquire)) {
    if (!node->role && visit(*node)) return true;
  }
  return false;
}

uint32_t BitsOf(const GrantNode& node) { return node.bits.load(std::memory_order_acquire); }

bool ConstantTimeEqual(const uint8_t* a, const uint8_t* b, size_t n) {
  uint8_t differ = 0;
  for (size_t i = 0; i < n; ++i) differ |= static_cast<uint8_t>(a[i] ^ b[i]);
  return differ == 0;
}

bool AllZero(const uint8_t* bytes, size_t n) {
  uint8_t any = 0;
  for (size_t i = 0; i < n; ++i) any |= bytes[i];
  return any == 0;
}

}  // namespace

bool LoadedAccountStore::CheckUserPrivilege(uint32_t account_id, uint32_t bits, int32_t* out) const {
  EpochGuard guard;
  const LoadedAccount* account = Find(account_id);
  if (account == nullptr || bits == 0) return false;
  const uint32_t grantable = bits & ~kGlobalOnlyPrivileges;
  bool through_grant = false;
  const bool global = AnyReachedAccount(account, [&](const LoadedAccount& reached) {
    if ((GlobalBits(reached) & bits) != 0) return true;
    if (!through_grant && grantable != 0) {
      through_grant = AnyPrivilegeGrant(reached, [&](const GrantNode& node) { return (BitsOf(node) & grantable) != 0; });
    }
    return false;
  });
  if (global || through_grant) *out = global ? 0 : 1;
  return global || through_grant;
}

bool LoadedAccountStore::CheckDatabasePrivilege(uint32_t account_id, uint8_t database, uint32_t bits) const {
  EpochGuard guard;
  const LoadedAccount* account = Find(account_id);
  if (account == nullptr) return false;
  const bool any_grant = bits == kPrivilegeShowDatabases;
  const uint32_t grantable = bits & ~kGlobalOnlyPrivileges;
  return AnyReachedAccount(account, [&](const LoadedAccount& reached) {
    if ((GlobalBits(reached) & bits) != 0) return true;
    return AnyPrivilegeGrant(reached, [&](const GrantNode& node) {
      return node.database == database && (any_grant || (BitsOf(node) & grantable) != 0);
    });
  });
}

bool LoadedAccountStore::CheckTablePrivilege(uint32_t account_id, uint8_t database, uint32_t object_id, uint32_t bits,
                                             int32_t* column) const {
  EpochGuard guard;
  *column = 0;
  const LoadedAccount* account = Find(account_id);
  if (account == nullptr) return false;
  const uint32_t global_test = bits != 0 ? bits : kObjectPrivileges;
  const uint32_t grantable = bits & ~kGlobalOnlyPrivileges;
  // A grant on the whole object wins over a column grant; the first column
  // grant found is kept meanwhile.
  int32_t column_grant = 0;
  const bool whole = AnyReachedAccount(account, [&](const LoadedAccount& reached) {
    if ((GlobalBits(reached) & global_test) != 0) return true;
    return AnyPrivilegeGrant(reached, [&](const GrantNode& node) {
      if (node.database != database || (node.object_id != 0 && node.object_id != object_id)) return false;
      if (bits != 0 && (BitsOf(node) & grantable) == 0) return false;
      if (node.object_id == 0 || node.column == 0 || bits == 0) return true;
      if (column_grant == 0) column_grant = node.column;
      return false;
    });
  });
  if (whole) return true;
  *column = column_grant;
  return column_grant != 0;
}

bool LoadedAccountStore::CheckColumnPrivilege(uint32_t account_id, uint8_t database, uint32_t object_id, uint32_t bits,
                                              uint8_t column) const {
  EpochGuard guard;
  const LoadedAccount* account = Find(account_id);
  if (account == nullptr || bits == 0) return false;
  const uint32_t grantable = bits & ~kGlobalOnlyPrivileges;
  return AnyReachedAccount(account, [&](const LoadedAccount& reached) {
    if ((GlobalBits(reached) & bits) != 0) return true;
    return AnyPrivilegeGrant(reached, [&](const GrantNode& node) {
      if (node.database != database || (BitsOf(node) & grantable) == 0) return false;
      if (node.object_id == 0) return true;
      return node.object_id == object_id && (node.column == 0 || node.column == column);
    });
  });
}

bool LoadedAccountStore::CheckUserPassword(uint32_t account_id, std::string_view text) const {
  EpochGuard guard;
  const LoadedAccount* account = Find(account_id);
  if (account == nullptr) return false;
  const StoredUserRecord& record = account->current().record;
  if (!AllZero(record.scrambled, kScrambledPasswordSize)) {
    unsigned char offered[kScrambledPasswordSize] = {};
    if (ScramblePassword(text.data(), text.size(), instance_number(), offered) != kOk) return false;
    return ScrambledPasswordsEqual(offered, record.scrambled);
  }
  if (record.hash_length == kSha1DigestSize) {
    unsigned char offered[kSha1DigestSize];
    DoubleSha1(text.data(), text.size(), offered);
    return ConstantTimeEqual(offered, record.native_hash, kSha1DigestSize);
  }
  // No password at all: only the empty text.
  return text.empty();
}

}  // namespace trelun
