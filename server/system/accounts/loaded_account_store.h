#pragma once
// The accounts, privileges and grants the system data load reads from the
// system file, served to the login through AccountStore. The load fills it
// block by block (LoadUserData, LoadAuthorityData, LoadGrantData) after
// Clear; the user table of the account statements builds on it.
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/maps/locked_chain_map.h"
#include "core/maps/map_string.h"
#include "core/net/connection_limits.h"
#include "formats/system_data_id.h"
#include "formats/system_file_image.h"
#include "formats/system_file_records.h"
#include "server/system/accounts/account_store.h"

namespace trelun {

struct LoadedAccount;

// One grant of an account (newest first in its list).
struct GrantNode {
  DataID data_id = 0;
  bool role = false;
  // A role grant: the admin flag and the granted role's account (null when
  // that account does not exist).
  bool admin = false;
  const LoadedAccount* granted_role = nullptr;
  // A privilege grant.
  uint8_t database = 0;
  uint8_t column_flag = 0;
  int32_t table_id = 0;
  uint32_t bits = 0;
};

struct LoadedAccount {
  uint32_t account_id = 0;  // block number * 65536 + low 16 bits of the user number
  DataID data_id = 0;
  std::string name;
  std::string host;
  uint32_t global_privileges = 0;
  uint8_t account_kind = 0;
  LoginAccount login;       // name and host_pattern view the strings above
  AccountConnectionState connections;
  std::vector<GrantNode> grants;
};

class LoadedAccountStore final : public AccountStore {
 public:
  // Where login questions that are not about accounts go: the dictionary
  // for USE, system parameter 52 for the lifetime. Left empty, no database
  // exists and no lifetime applies.
  struct Hooks {
    std::function<int32_t(std::string_view, MySqlLoginPart*)> use_database;
    std::function<uint32_t()> password_lifetime_days;
  };
  explicit LoadedAccountStore(Hooks hooks = {});
  ~LoadedAccountStore() override;
  // Replaces the hooks; only before logins are served.
  void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }

  // Frees every account, grant and privilege; the privilege maps keep no
  // table until InitPrivilegeMaps.
  void Clear();
  // Both privilege maps with `buckets` buckets (64 at least).
  [[nodiscard]] int32_t InitPrivilegeMaps(uint32_t buckets);

  // One kind-8 block: an older block is widened in place (stamped with
  // `stamp`) and numbers out of order are retired. 20 another kind, 15 a
  // damaged block (the start stops) or a record size other than 192, 3
  // without memory.
  [[nodiscard]] int32_t LoadUserData(const SystemFileImage& image, const SystemBlockRef& block, int64_t stamp);
  // One kind-9 block: 20, 15, 332 for a number already loaded, 3.
  [[nodiscard]] int32_t LoadAuthorityData(const SystemBlockRef& block);
  // One kind-18 block: 20, 15, 3. Grants of unknown accounts are skipped.
  [[nodiscard]] int32_t LoadGrantData(const SystemBlockRef& block);

  // ---- What the load made ----
  const LoadedAccount* FindAccount(uint32_t account_id) const;
  size_t account_count() const { return accounts_.size(); }
  const SystemPrivilegeRecord* PrivilegeByNumber(uint8_t number) const;
  const SystemPrivilegeRecord* PrivilegeByName(const char* name) const;
  const CMapSimple& privileges_by_number() const { return by_number_; }
  const CMapString& privileges_by_name() const { return by_name_; }

  // ---- AccountStore ----
  void FindCandidates(std::string_view user, std::vector<LoginAccount>* candidates) const override;
  void MarkPasswordExpired(uint32_t user_id) override;
  uint32_t ServerPasswordLifetimeDays() const override;
  // The account's own bits, those of its global grants and the own bits of
  // the roles granted to it.
  uint32_t PrivilegesOf(uint32_t user_id) const override;
  [[nodiscard]] int32_t UseDatabase(std::string_view name, MySqlLoginPart* session) override;
  bool AdmitConnection(uint32_t user_id, uint64_t now_file_time) override;
  void ReleaseConnection(uint32_t user_id) override;

 private:
  LoadedAccount* Find(uint32_t account_id) const;

  Hooks hooks_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<LoadedAccount>> accounts_;
  // The accounts by the low 8 bits of their id, in load order.
  std::array<std::vector<LoadedAccount*>, 256> slots_;
  std::vector<std::unique_ptr<SystemPrivilegeRecord>> privileges_;
  CMapSimple by_number_;
  CMapString by_name_;
};

}  // namespace trelun
