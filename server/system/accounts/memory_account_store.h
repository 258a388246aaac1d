#pragma once
// An account store held in memory: the accounts and databases its owner
// adds. It serves the stand-in server and the tests until the system
// manager's user table takes its place.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/net/connection_limits.h"
#include "server/system/accounts/account_store.h"

namespace trelun {

class MemoryAccountStore : public AccountStore {
 public:
  struct AccountSpec {
    std::string name;
    std::string host = "%";
    std::string password;  // empty: no password
    bool enabled = true;
    bool locked = false;
    bool ssl_required = false;
    uint8_t auth_method = kAuthNativePassword;
    PasswordState password_state = PasswordState::kNeverExpires;
    int16_t own_lifetime_days = 0;
    uint32_t password_changed = 0;
    uint32_t max_user_connections = 0;
    uint32_t privileges = 0;  // privilege_bits.h
  };
  // Databases are numbered in the order they are added, from this number
  // on (the lower ones belong to the system).
  static constexpr uint8_t kFirstUserDatabaseNumber = 6;

  // Adds an account after the others; returns its user id.
  uint32_t AddAccount(const AccountSpec& spec);
  void AddDatabase(std::string name);
  void SetServerPasswordLifetimeDays(uint32_t days) { lifetime_days_ = days; }
  // The password state the store holds now (after any expiry flip).
  PasswordState StateOf(uint32_t user_id) const;
  void SetPrivileges(uint32_t user_id, uint32_t privileges);

  void FindCandidates(std::string_view user, std::vector<LoginAccount>* candidates) const override;
  void MarkPasswordExpired(uint32_t user_id) override;
  uint32_t ServerPasswordLifetimeDays() const override { return lifetime_days_; }
  [[nodiscard]] int32_t UseDatabase(std::string_view name, MySqlLoginPart* session) override;
  uint32_t PrivilegesOf(uint32_t user_id) const override;
  bool AdmitConnection(uint32_t user_id, uint64_t now_file_time) override;
  void ReleaseConnection(uint32_t user_id) override;

 private:
  struct Entry {
    std::string name;
    std::string host;
    LoginAccount account;
    std::unique_ptr<AccountConnectionState> connections;
  };
  Entry* Find(uint32_t user_id);

  mutable std::mutex mutex_;
  std::deque<Entry> entries_;  // a deque keeps the names in place as it grows
  std::map<std::string, uint8_t, std::less<>> databases_;
  uint32_t lifetime_days_ = 0;
};

}  // namespace trelun
