#pragma once
// What the MySQL login reads of the accounts, and the few things it changes:
// the seam between the connection phase and the account store. The system
// manager's user table implements it; tests and the stand-in server use
// MemoryAccountStore.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/digest/sha1_digest.h"

namespace trelun {

struct MySqlLoginPart;

enum class PasswordState : uint8_t {
  kNeverExpires = 0,
  kExpired = 1,
  kServerLifetime = 2,  // expires after the server-wide lifetime (system parameter 52)
  kOwnLifetime = 3,     // expires after the account's own lifetime
};

inline constexpr uint8_t kAuthNativePassword = 0;
inline constexpr uint8_t kAuthCachingSha2 = 1;

// One account as the login sees it (a copy: the store may change the
// original meanwhile).
struct LoginAccount {
  uint32_t user_id = 0;
  bool enabled = true;
  bool locked = false;  // refused before its password, and no other account of the name is tried
  bool ssl_required = false;
  bool has_password = false;
  uint8_t auth_method = kAuthNativePassword;
  PasswordState password_state = PasswordState::kNeverExpires;
  int16_t own_lifetime_days = 0;
  // Seconds since 2017-03-20 00:00:00 UTC (the login seconds of
  // core/net/connection_limits.h).
  uint32_t password_changed = 0;
  uint32_t privileges = 0;  // the account's own bits (privilege_bits.h)
  std::string_view name;
  std::string_view host_pattern;
  unsigned char digest[kSha1DigestSize] = {};  // SHA1(SHA1(password))
};

class AccountStore {
 public:
  virtual ~AccountStore() = default;
  // The accounts whose name equals `user` without regard to ASCII case, in
  // the store's order (the login takes the one whose host matches the
  // client most specifically, the first of those that tie). The names stay
  // valid while the store lives.
  virtual void FindCandidates(std::string_view user, std::vector<LoginAccount>* candidates) const = 0;
  // The login found the account's lifetime passed: from now on it is expired.
  virtual void MarkPasswordExpired(uint32_t user_id) = 0;
  // System parameter 52: the server-wide password lifetime in days, 0 = none.
  virtual uint32_t ServerPasswordLifetimeDays() const = 0;
  // The privilege bits the account holds now, its own and those of its
  // grants (0 for an unknown id: no right).
  virtual uint32_t PrivilegesOf(uint32_t user_id) const = 0;
  // Makes `name` the session's current database (its name and number):
  // 0, or 154 when there is no such database.
  [[nodiscard]] virtual int32_t UseDatabase(std::string_view name, MySqlLoginPart* session) = 0;
  // The account's own limits (per hour, concurrent): true when it may open
  // one more connection, which is then counted until ReleaseConnection.
  virtual bool AdmitConnection(uint32_t user_id, uint64_t now_file_time) = 0;
  virtual void ReleaseConnection(uint32_t user_id) = 0;
};

}  // namespace trelun
