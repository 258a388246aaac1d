#pragma once
// The user table: every account (user or role) and its grants, loaded from
// the system file at start-up (LoadUserData, LoadAuthorityData,
// LoadGrantData after Clear), changed by the account statements (CREATE,
// DROP, RENAME and ALTER USER, CREATE and DROP ROLE, GRANT, REVOKE), and
// read by the login (AccountStore) and by the privilege checks.
//
// Readers take no lock. Accounts and grant nodes sit on singly linked
// lists whose links are atomic; an account's stored fields are an immutable
// AccountProfile that a change replaces as a whole. Writers serialise on the
// catalogue lock (SystemLock::kCatalogue of the system manager). Unlinked
// accounts, nodes and replaced profiles go to a retired list; the system
// thread's purge hands them to the epoch reclaimer once 600 s have passed
// since the last retirement, and readers walk inside an EpochGuard, so a
// reader never meets freed memory.
//
// Every operation changes the system file and the table together or not at
// all: what can fail (space, memory, a record that does not match) is done
// or checked first, record bytes are written with an undo journal, and only
// then are the blocks stamped and the new state published to readers.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/locks/lock_pair.h"
#include "core/locks/lock_pair_scope.h"
#include "core/log/message_code.h"
#include "core/maps/locked_chain_map.h"
#include "core/maps/map_string.h"
#include "core/net/connection_limits.h"
#include "formats/system_data_id.h"
#include "formats/system_file_image.h"
#include "formats/system_file_records.h"
#include "server/system/accounts/account_specs.h"
#include "server/system/accounts/account_store.h"
#include "server/system/accounts/stored_account_records.h"

namespace trelun {

class CBaseBson;
class SystemBlocks;
struct LoadedAccount;

// An account's stored fields as one immutable whole: the record as stored
// and what the login reads of it.
struct AccountProfile {
  StoredUserRecord record{};
  std::string name;
  std::string host;
  LoginAccount login;  // name and host_pattern view the strings above
};

// The account's user name, without the "@host" the user table keeps
// after it.
std::string_view AccountUserName(const AccountProfile& profile);

// One grant of an account, on its list newest first.
struct GrantNode {
  DataID data_id = 0;
  bool role = false;
  // A privilege grant: database, object (0 = the whole database) and column
  // (0 = the whole object).
  uint8_t database = 0;
  uint8_t column = 0;
  uint32_t object_id = 0;
  std::atomic<uint32_t> bits{0};
  // A role grant: the admin flag and the granted role.
  std::atomic<uint8_t> admin{0};
  LoadedAccount* role_account = nullptr;
  std::atomic<GrantNode*> next{nullptr};
};

struct LoadedAccount {
  LoadedAccount() = default;
  ~LoadedAccount();  // frees its profile and the nodes still on its list
  LoadedAccount(const LoadedAccount&) = delete;
  LoadedAccount& operator=(const LoadedAccount&) = delete;

  const AccountProfile& current() const { return *profile.load(std::memory_order_acquire); }
  GrantNode* first_grant() const { return grants.load(std::memory_order_acquire); }

  uint32_t account_id = 0;  // block number * 65536 + low 16 bits of the user number
  DataID data_id = 0;
  std::atomic<const AccountProfile*> profile{nullptr};
  std::atomic<GrantNode*> grants{nullptr};
  std::atomic<LoadedAccount*> next{nullptr};          // every live account
  std::atomic<LoadedAccount*> next_in_slot{nullptr};  // slot of account_id & 255
  AccountConnectionState connections;
};

// What an account operation needs of its statement.
struct AccountStatement {
  int64_t stamp = 0;                 // the statement's timestamp
  const CBaseBson* arena = nullptr;  // resolves the specs' handles
  // Left by the first phase of CREATE USER for an existing account (kUserNameExists):
  // the protocol reports it when the statement itself succeeds.
  int32_t deferred_result = 0;
  // The account text of a failed DROP ("'name'@'host'").
  std::string message;
};

// The steps an operation may fail at, for tests that inject failures.
enum class AccountStep : uint8_t {
  kFindBlock,
  kMakeAccount,
  kWriteRecord,
  kLinkAccount,
  kTakeGrantBlock,
  kMakeGrantNode,
  kWriteGrant,
  kRewriteRecord,
  kMakeProfile,
  kCommit,
};

// The retired memory waits at least this long after the last retirement.
inline constexpr uint64_t kRetiredAccountDelayMs = 600 * 1000;

class LoadedAccountStore final : public AccountStore {
 public:
  // Moves on with every change an account's rights, grants or profile see
  // (and with every account added or removed): what was checked against
  // the rights under one value still holds while it stays.
  uint64_t RightsStamp() const { return rights_stamp_.load(std::memory_order_acquire); }
  void NoteRightsChange() { rights_stamp_.fetch_add(1, std::memory_order_acq_rel); }
  // Where login questions that are not about accounts go: the dictionary
  // for USE, system parameter 52 for the lifetime. Left empty, no database
  // exists and no lifetime applies.
  struct Hooks {
    std::function<int32_t(std::string_view, MySqlLoginPart*)> use_database;
    std::function<uint32_t()> password_lifetime_days;
  };
  explicit LoadedAccountStore(Hooks hooks = {});
  ~LoadedAccountStore() override;
  LoadedAccountStore(const LoadedAccountStore&) = delete;
  LoadedAccountStore& operator=(const LoadedAccountStore&) = delete;
  // Replaces the hooks; only before logins are served.
  void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }
  // The system file's blocks the operations write, and the catalogue lock
  // they hold (the table's own lock until bound); before any operation.
  void Bind(SystemBlocks* blocks, LockPair* catalogue);
  // Tests: `fails(step)` true makes that step of the running operation fail.
  void SetFaultHook(std::function<bool(AccountStep)> fails) { fault_ = std::move(fails); }

  // ---- The start-up load ----
  // Retires every account and grant (readers may still hold them) and
  // frees the privileges; the privilege maps keep no table until
  // InitPrivilegeMaps.
  void Clear();
  // Both privilege maps with `buckets` buckets (64 at least).
  [[nodiscard]] int32_t InitPrivilegeMaps(uint32_t buckets);
  // One kind-8 block: an older block is widened in place (stamped with
  // `stamp`) and numbers out of order are retired. 20 another kind, 15 a
  // damaged block (the start stops) or a record size other than 192, 3
  // without memory. The instance number that salts the password verifier
  // is taken from the image's header.
  [[nodiscard]] int32_t LoadUserData(const SystemFileImage& image, const SystemBlockRef& block, int64_t stamp);
  // One kind-9 block: 20, 15, 332 for a number already loaded, 3.
  [[nodiscard]] int32_t LoadAuthorityData(const SystemBlockRef& block);
  // One kind-18 block: 20, 15, 3. Grants of unknown accounts, and role
  // grants of unknown roles, are skipped.
  [[nodiscard]] int32_t LoadGrantData(const SystemBlockRef& block);

  // ---- Lookups (the caller holds an EpochGuard while it uses a result) ----
  const LoadedAccount* FindAccount(uint32_t account_id) const;
  // The first live account of the name (no case) whose host matches:
  // an empty `host` means '%'; an empty stored host (a role) matches any.
  const LoadedAccount* FindAccount(std::string_view name, std::string_view host) const;
  size_t account_count() const;
  // The first live account; the others follow by `next`, in the order they
  // were made.
  const LoadedAccount* first_account() const { return accounts_.load(std::memory_order_acquire); }
  const SystemPrivilegeRecord* PrivilegeByNumber(uint8_t number) const;
  const SystemPrivilegeRecord* PrivilegeByName(const char* name) const;
  const CMapSimple& privileges_by_number() const { return by_number_; }
  const CMapString& privileges_by_name() const { return by_name_; }
  // A privilege word of GRANT or REVOKE: 0 with its record, 0 with null for
  // a dynamic privilege name (accepted, grants nothing), 340 for an unknown
  // word (logged).
  [[nodiscard]] int32_t GetAuthority(const char* name, const SystemPrivilegeRecord** record) const;

  // ---- Checks: no lock, the caller passes the session's account id ----
  // Roles granted to the account are followed to any depth, each once.
  // True when the account holds one of `bits` on the whole server: *out 0
  // through a global mask (the account's or a role's); *out 1 through a
  // grant on a database or object sharing one of the bits that are not
  // server-wide (kGlobalOnlyPrivileges never pass that way).
  bool CheckUserPrivilege(uint32_t account_id, uint32_t bits, int32_t* out) const;
  // True when the account holds one of `bits` on database `database`:
  // globally, or through a grant on it. With bits exactly Show databases
  // (0x10000): true when any grant on the database exists.
  bool CheckDatabasePrivilege(uint32_t account_id, uint8_t database, uint32_t bits) const;
  // True when the account holds one of `bits` on object `object_id` of
  // `database`: *column 0 through a global, database or object grant, else
  // the column number of the column grant that gives it. With bits 0: true
  // when anything of the object is visible (*column 0).
  bool CheckTablePrivilege(uint32_t account_id, uint8_t database, uint32_t object_id, uint32_t bits,
                           int32_t* column) const;
  // True when the account holds one of `bits` (not 0) on column `column`
  // of object `object_id`: globally, through a grant on the database or the
  // whole object, or through a grant on that very column.
  bool CheckColumnPrivilege(uint32_t account_id, uint8_t database, uint32_t object_id, uint32_t bits,
                            uint8_t column) const;
  // The native login's check: the salted verifier of `text` against the
  // stored one, in constant time; an account with only a native hash is
  // checked against the hash; an account without a password accepts only
  // the empty text. False for an unknown account.
  bool CheckUserPassword(uint32_t account_id, std::string_view text) const;

  // ---- Account operations (under the catalogue lock; result codes) ----
  // CREATE USER / ROLE, first phase, per spec of the chain with the same two
  // counters starting at 0: reserves the record's block and number.
  [[nodiscard]] int32_t PreAddUser(AccountStatement& st, AccountSpec& spec, int32_t* last_block, int32_t* count);
  // Second phase: writes the record and links the account.
  [[nodiscard]] int32_t AddUser(AccountStatement& st, const AccountSpec& spec);
  // DROP USER (kind 0) / DROP ROLE (kind 1); also deletes the account's
  // grants and every role grant that names it.
  [[nodiscard]] int32_t DropUser(AccountStatement& st, std::string_view name, std::string_view host, bool if_exists,
                                 uint8_t kind);
  // RENAME USER; an empty new host means '%'.
  [[nodiscard]] int32_t RenameUser(AccountStatement& st, std::string_view old_name, std::string_view old_host,
                                   std::string_view new_name, std::string_view new_host);
  // GRANT ... IDENTIFIED: the account's password from its GrantUserSpec.
  [[nodiscard]] int32_t GrantUserChangePassword(AccountStatement& st, const GrantUserSpec& spec);
  // ALTER USER ... IDENTIFIED, with its options.
  [[nodiscard]] int32_t AlterUserChangePassword(AccountStatement& st, const AccountSpec& spec);
  // ALTER USER without IDENTIFIED: expiry, lock, TLS, limits.
  [[nodiscard]] int32_t AlterUserChangeExpire(AccountStatement& st, const AccountSpec& spec);
  // ALTER USER ... DISABLE / ENABLE (name, if-exists flag and host of spec).
  [[nodiscard]] int32_t AlterUserDisable(AccountStatement& st, const AccountSpec& spec);
  [[nodiscard]] int32_t AlterUserEnable(AccountStatement& st, const AccountSpec& spec);

  // ---- Grant operations ----
  // GRANT for one account: with `grant`, its privileges; without, role
  // `role_id` with the admin flag.
  [[nodiscard]] int32_t AlterUserAddAuthority(AccountStatement& st, const GrantUserSpec& account,
                                              const GrantSpec* grant, uint32_t role_id, bool admin);
  // REVOKE for one account: with `revoke`, its privileges; without, role
  // `role_id`.
  [[nodiscard]] int32_t AlterUserDropAuthority(AccountStatement& st, const GrantUserSpec& account,
                                               const GrantSpec* revoke, uint32_t role_id);

  // ---- Retirement ----
  // The system thread's purge: once kRetiredAccountDelayMs have passed
  // since the last retirement (monotonic milliseconds), hands everything
  // retired to the epoch reclaimer.
  void PurgeRetired(uint64_t now_ms);
  size_t retired_count() const;

  // ---- AccountStore ----
  void FindCandidates(std::string_view user, std::vector<LoginAccount>* candidates) const override;
  void MarkPasswordExpired(uint32_t user_id) override;
  uint32_t ServerPasswordLifetimeDays() const override;
  // The global masks of the account and of every role it reaches.
  uint32_t PrivilegesOf(uint32_t user_id) const override;
  [[nodiscard]] int32_t UseDatabase(std::string_view name, MySqlLoginPart* session) override;
  bool AdmitConnection(uint32_t user_id, uint64_t now_file_time) override;
  void ReleaseConnection(uint32_t user_id) override;

 private:
  friend class GrantPlan;

  LoadedAccount* Find(uint32_t account_id) const;
  LoadedAccount* FindByName(std::string_view name, std::string_view host) const;
  // FindByName, logging `code` when there is no such account.
  LoadedAccount* FindForChange(std::string_view name, std::string_view host, const char* log_name,
                               MessageCode code) const;
  // The grantee of GRANT or REVOKE with its record checked: null with 330
  // (`missing` logged), 10 (`missing` + 1) or the lookup's failure.
  LoadedAccount* FindGrantee(const GrantUserSpec& spec, const char* log_name, MessageCode missing, int32_t* rc) const;
  // The account's record in its block; 10 (logged with `mismatch`) when the
  // record there carries another name.
  [[nodiscard]] int32_t FindUserRecord(const LoadedAccount& account, const char* log_name, MessageCode mismatch,
                                       uint8_t** block, uint8_t** record) const;
  // Rewrites the account's record as `change` edits a copy of it, and
  // publishes the new profile with it.
  [[nodiscard]] int32_t ChangeAccount(AccountStatement& st, LoadedAccount* account, const char* log_name,
                                      MessageCode mismatch, const std::function<int32_t(StoredUserRecord&)>& change);
  // The ALTER USER forms: find the account its AccountSpec names (IF EXISTS honoured), then
  // the password when asked and `change`.
  [[nodiscard]] int32_t AlterAccount(AccountStatement& st, const AccountSpec& spec, const char* log_name,
                                     MessageCode missing, bool password,
                                     const std::function<void(StoredUserRecord&)>& change);
  // The record CREATE USER writes for a spec.
  [[nodiscard]] int32_t MakeUserRecord(AccountStatement& st, const AccountSpec& spec, StoredUserRecord* record) const;
  // The password forms of a spec: a hash given, or the whole text at
  // `text_handle` (kBadArgument when it does not resolve).
  [[nodiscard]] int32_t StoreSpecPassword(AccountStatement& st, uint8_t form, uint32_t text_handle,
                                          const uint8_t* hash, uint8_t hash_length, uint8_t plugin,
                                          StoredUserRecord* record) const;
  // Links a complete account for readers; unlinks one (a missing link is
  // skipped). Under the catalogue lock.
  void Link(LoadedAccount* account);
  void Unlink(LoadedAccount* account);
  // Puts memory on the retired list.
  void Retire(void* memory, void (*free_memory)(void*));
  void RetireAccount(LoadedAccount* account);
  void RetireNode(GrantNode* node);
  void RetireProfile(const AccountProfile* profile);
  // Publishes a new profile of `account`, retiring the old one.
  void Publish(LoadedAccount* account, std::unique_ptr<AccountProfile> profile);
  // Unlinks `node` from `account`'s list and retires it.
  void RemoveNode(LoadedAccount* account, GrantNode* node);
  bool Fails(AccountStep step) const { return fault_ && fault_(step); }
  uint16_t instance_number() const;

  Hooks hooks_;
  SystemBlocks* blocks_ = nullptr;
  LockPair own_catalogue_;
  LockPair* catalogue_ = &own_catalogue_;
  std::function<bool(AccountStep)> fault_;

  std::atomic<LoadedAccount*> accounts_{nullptr};
  std::array<std::atomic<LoadedAccount*>, 256> slots_{};
  std::atomic<size_t> account_count_{0};
  std::atomic<uint64_t> rights_stamp_{0};
  std::atomic<uint16_t> instance_number_{0};

  struct RetiredItem {
    void* memory;
    void (*free_memory)(void*);
  };
  mutable std::mutex retired_mutex_;
  std::vector<RetiredItem> retired_;
  uint64_t last_retirement_ms_ = 0;

  std::vector<std::unique_ptr<SystemPrivilegeRecord>> privileges_;
  CMapSimple by_number_;
  CMapString by_name_;
};

// The table's name in the system manager.
using UserTable = LoadedAccountStore;

}  // namespace trelun
