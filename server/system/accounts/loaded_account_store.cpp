#include "server/system/accounts/loaded_account_store.h"

#include <cstring>
#include <new>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "formats/layout_field.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_results.h"
#include "formats/system_file_stamp.h"
#include "formats/system_file_walk.h"
#include "server/system/accounts/stored_account_records.h"

namespace trelun {
namespace {

constexpr const char* kUserLoad = "LoadUserData";
constexpr const char* kPrivilegeLoad = "LoadAuthorityData";
constexpr const char* kGrantLoad = "LoadGrantData";
constexpr uint32_t kLeastPrivilegeBuckets = 64;

// The kind and record-size checks every loader starts with; kOk or the
// failure, logged under the loader's name with its codes.
int32_t CheckLoaderBlock(const uint8_t* block, OBJECTID kind, int32_t size, const char* name, MessageCode kind_code,
                         MessageCode size_code, const char* what_cn, const char* what_en) {
  const int32_t got_kind = LAYOUT_LOAD(block, SystemBlockHead, object_id);
  if (got_kind != kind) {
    Trace(name, 1, kind_code,
          LocalText("初始化%s时，发现传入块的OBJECTID不正确，OBJECTID：%d，正确值为：%d",
                    "When initializing the %s, you find that the OBJECTID of the incoming block is incorrect, "
                    "OBJECTID: %d, with the correct value of: %d"),
          LocalText(what_cn, what_en), got_kind, kind);
    return kObjectIdMismatch;
  }
  const int32_t got_size = LAYOUT_LOAD(block, SystemBlockHead, record_size);
  if (got_size != size || CheckBlockHead(block) != kOk) {
    Trace(name, 1, size_code,
          LocalText("初始化%s时，发现传入块的m_nBlockDataStructSize不正确，m_nBlockDataStructSize：%d，正确值为：%d",
                    "When initializing the %s, m_nBlockDataStructSize data passed into the block is found to be "
                    "incorrect, and m_nBlockDataStructSize: %d with the correct value of: %d"),
          LocalText(what_cn, what_en), got_size, size);
    return kBlockStructureDamaged;
  }
  return kOk;
}

// Rewrites an older block's records in their 192-byte form.
int32_t WidenUserBlock(const SystemFileImage& image, uint8_t* block, int64_t stamp) {
  const int32_t first = LAYOUT_LOAD(block, SystemBlockHead, first_record);
  int32_t count = LAYOUT_LOAD(block, SystemBlockHead, record_count);
  if (first + static_cast<int64_t>(count) * kUserRecordSize > kSystemBlockSize) {
    count = (kSystemBlockSize - first) / kUserRecordSize;
  }
  std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[kSystemBlockSize]());
  if (!copy) return kOutOfMemory;
  for (int32_t i = 0; i < count; ++i) {
    WidenUserRecord(block + first + i * kOldUserRecordSize, copy.get() + first + i * kUserRecordSize);
  }
  std::memcpy(block + first, copy.get() + first, static_cast<size_t>(count) * kUserRecordSize);
  LAYOUT_STORE(block, SystemBlockHead, record_size, kUserRecordSize);
  LAYOUT_STORE(block, SystemBlockHead, record_count, count);
  LAYOUT_STORE(block, SystemBlockHead, fixed_end, first + count * kUserRecordSize);
  StampBlockChange(image, block, stamp);
  return kOk;
}

std::string FieldText(const char* field, size_t width) { return std::string(ReadTextField(field, width)); }

PasswordState StateOf(uint8_t policy) {
  return policy <= static_cast<uint8_t>(PasswordState::kOwnLifetime) ? static_cast<PasswordState>(policy)
                                                                    : PasswordState::kExpired;
}

bool AnyNonZero(const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (bytes[i] != 0) return true;
  }
  return false;
}

}  // namespace

void WidenUserRecord(const uint8_t* old_record, uint8_t* wide) {
  std::memset(wide, 0, kUserRecordSize);
  for (const WideningRange& r : kUserWidening) std::memcpy(wide + r.to, old_record + r.from, r.length);
}

LoadedAccountStore::LoadedAccountStore(Hooks hooks) : hooks_(std::move(hooks)) {}

LoadedAccountStore::~LoadedAccountStore() = default;

void LoadedAccountStore::Clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  by_number_.RemoveAll();
  by_name_.RemoveAll();
  privileges_.clear();
  for (auto& slot : slots_) slot.clear();
  accounts_.clear();
}

int32_t LoadedAccountStore::InitPrivilegeMaps(uint32_t buckets) {
  if (buckets < kLeastPrivilegeBuckets) buckets = kLeastPrivilegeBuckets;
  if (by_number_.Init(buckets) != kOk || by_name_.Init(buckets) != kOk) return kOutOfMemory;
  return kOk;
}

int32_t LoadedAccountStore::LoadUserData(const SystemFileImage& image, const SystemBlockRef& block, int64_t stamp) {
  uint8_t* data = block.data;
  const int32_t kind = LAYOUT_LOAD(data, SystemBlockHead, object_id);
  if (kind != system_kind::kUsers) {
    return CheckLoaderBlock(data, system_kind::kUsers, kUserRecordSize, kUserLoad, 100150001, 100150002, "用户数据",
                            "user data");
  }
  const int32_t size = LAYOUT_LOAD(data, SystemBlockHead, record_size);
  const int32_t first = LAYOUT_LOAD(data, SystemBlockHead, first_record);
  const int64_t count = LAYOUT_LOAD(data, SystemBlockHead, record_count);
  if (size == kOldUserRecordSize && CheckBlockHead(data) == kOk) {
    if (int32_t rc = WidenUserBlock(image, data, stamp); rc != kOk) return rc;
  } else if (size == kUserRecordSize && first + count * kUserRecordSize != LAYOUT_LOAD(data, SystemBlockHead, fixed_end)) {
    // Rebuilding the block would lose every account and open the server
    // with a password-less root: the start stops instead.
    Trace(kUserLoad, 1, 100150010,
          LocalText("用户数据块%d已损坏（记录数与记录区结尾不符），服务不启动；请从备份恢复系统文件",
                    "The user data block %d is damaged (its record count disagrees with the end of its records); "
                    "the server does not start. Restore the system file from a backup."),
          block.number);
    return kBlockStructureDamaged;
  }
  if (int32_t rc = CheckLoaderBlock(data, system_kind::kUsers, kUserRecordSize, kUserLoad, 100150001, 100150002,
                                    "对象数据", "object data");
      rc != kOk) {
    return rc;
  }
  std::lock_guard<std::mutex> hold(mutex_);
  BlockRecords records(data);
  const int64_t next_number = LAYOUT_LOAD(data, SystemBlockHead, next_record_number);
  int64_t last_valid = -1;
  for (int32_t i = 0; i < records.count(); ++i) {
    uint8_t* record = records.At(i);
    const int64_t number = LAYOUT_LOAD(record, StoredUserRecord, user_number);
    if (number <= last_valid || number > next_number) {
      // Out of order: lookups bisect on the numbers, so the record keeps
      // the order by its new number and leaves the live accounts.
      LAYOUT_STORE(record, StoredUserRecord, deleted, static_cast<uint8_t>(1));
      LAYOUT_STORE(record, StoredUserRecord, user_number, static_cast<uint32_t>(last_valid + 1));
      StampBlockChange(image, data, stamp);
      continue;
    }
    last_valid = number;
    if (LAYOUT_LOAD(record, StoredUserRecord, deleted) == 1) continue;
    auto account = std::unique_ptr<LoadedAccount>(new (std::nothrow) LoadedAccount);
    if (!account) return kOutOfMemory;
    const auto* stored = reinterpret_cast<const StoredUserRecord*>(record);
    account->account_id = static_cast<uint32_t>(block.number) * 65536 + (static_cast<uint32_t>(number) & 0xFFFF);
    account->data_id = MakeDataID(block.number, static_cast<uint32_t>(number));
    account->name = FieldText(stored->name, sizeof stored->name);
    account->host = FieldText(stored->host, sizeof stored->host);
    account->global_privileges = LAYOUT_LOAD(record, StoredUserRecord, global_privileges);
    account->account_kind = stored->account_kind;
    LoginAccount& login = account->login;
    login.user_id = account->account_id;
    login.enabled = stored->enabled == 1 && stored->account_kind == 0;
    login.ssl_required = stored->require_ssl == 1;
    login.has_password = stored->hash_length == 20 || AnyNonZero(stored->scrambled, sizeof stored->scrambled);
    login.auth_method = stored->plugin;
    login.password_state = StateOf(stored->expire_policy);
    login.own_lifetime_days = LAYOUT_LOAD(record, StoredUserRecord, lifetime_days);
    login.password_changed = LAYOUT_LOAD(record, StoredUserRecord, password_changed);
    login.privileges = account->global_privileges;
    login.name = account->name;
    login.host_pattern = account->host;
    std::memcpy(login.digest, stored->native_hash, sizeof login.digest);
    account->connections.enabled = login.enabled ? 1 : 0;
    account->connections.max_connections_per_hour =
        static_cast<uint32_t>(std::max<int32_t>(0, LAYOUT_LOAD(record, StoredUserRecord, max_connections_per_hour)));
    account->connections.max_user_connections =
        static_cast<uint16_t>(std::max<int16_t>(0, LAYOUT_LOAD(record, StoredUserRecord, max_user_connections)));
    slots_[account->account_id & 0xFF].push_back(account.get());
    accounts_.push_back(std::move(account));
  }
  return kOk;
}

int32_t LoadedAccountStore::LoadAuthorityData(const SystemBlockRef& block) {
  if (int32_t rc = CheckLoaderBlock(block.data, system_kind::kPrivileges, sizeof(SystemPrivilegeRecord),
                                    kPrivilegeLoad, 100151001, 100151002, "权限数据", "permission data");
      rc != kOk) {
    return rc;
  }
  std::lock_guard<std::mutex> hold(mutex_);
  BlockRecords records(block.data);
  for (int32_t i = 0; i < records.count(); ++i) {
    const auto* stored = reinterpret_cast<const SystemPrivilegeRecord*>(records.At(i));
    if (stored->deleted == 1) {
      Trace(kPrivilegeLoad, 21, 100151003,
            LocalText("发现已删除的权限数据，权限编号：%d", "Deleted permission data was found. Permission number: %d"),
            stored->number);
      continue;
    }
    if (by_number_.Find(stored->number) != nullptr) {
      Trace(kPrivilegeLoad, 1, 100151004,
            LocalText("初始化权限数据时，发现重复的权限编号(%d)",
                      "When initializing permission data, duplicate permission number (%d) was found"),
            stored->number);
      return kDuplicateUserNumbers;
    }
    auto copy = std::unique_ptr<SystemPrivilegeRecord>(new (std::nothrow) SystemPrivilegeRecord{});
    if (!copy) return kOutOfMemory;
    copy->number = stored->number;
    std::memcpy(copy->name, stored->name, sizeof copy->name);
    std::memcpy(copy->description, stored->description, sizeof copy->description);
    const std::string name = FieldText(copy->name, sizeof copy->name);
    if (by_number_.Insert(copy->number, copy.get()) != kOk) return kOutOfMemory;
    if (!name.empty() && by_name_.Insert(name.c_str(), copy.get(), 0) != kOk) return kOutOfMemory;
    privileges_.push_back(std::move(copy));
  }
  return kOk;
}

int32_t LoadedAccountStore::LoadGrantData(const SystemBlockRef& block) {
  if (int32_t rc = CheckLoaderBlock(block.data, system_kind::kGrants, kGrantRecordSize, kGrantLoad, 100151001,
                                    100151002, "授权数据", "grant data");
      rc != kOk) {
    return rc;
  }
  std::lock_guard<std::mutex> hold(mutex_);
  BlockRecords records(block.data);
  for (int32_t i = 0; i < records.count(); ++i) {
    StoredGrantRecord stored;
    std::memcpy(&stored, records.At(i), sizeof stored);
    if (stored.deleted == 1) continue;
    LoadedAccount* account = Find(stored.account_id);
    if (account == nullptr) continue;
    GrantNode node;
    node.data_id = MakeDataID(block.number, stored.record_number);
    node.role = stored.role != 0;
    if (node.role) {
      node.admin = stored.database_or_admin != 0;
      node.granted_role = Find(stored.bits_or_role);
    } else {
      node.database = stored.database_or_admin;
      node.column_flag = stored.column_flag;
      node.table_id = stored.table_id;
      node.bits = stored.bits_or_role;
    }
    account->grants.insert(account->grants.begin(), node);
  }
  return kOk;
}

LoadedAccount* LoadedAccountStore::Find(uint32_t account_id) const {
  for (LoadedAccount* account : slots_[account_id & 0xFF]) {
    if (account->account_id == account_id) return account;
  }
  return nullptr;
}

const LoadedAccount* LoadedAccountStore::FindAccount(uint32_t account_id) const {
  std::lock_guard<std::mutex> hold(mutex_);
  return Find(account_id);
}

const SystemPrivilegeRecord* LoadedAccountStore::PrivilegeByNumber(uint8_t number) const {
  return static_cast<const SystemPrivilegeRecord*>(by_number_.Find(number));
}

const SystemPrivilegeRecord* LoadedAccountStore::PrivilegeByName(const char* name) const {
  return static_cast<const SystemPrivilegeRecord*>(by_name_.Find(name));
}

void LoadedAccountStore::FindCandidates(std::string_view user, std::vector<LoginAccount>* candidates) const {
  std::lock_guard<std::mutex> hold(mutex_);
  for (const auto& account : accounts_) {
    if (account->name.size() != user.size()) continue;
    bool same = true;
    for (size_t i = 0; i < user.size() && same; ++i) {
      same = std::tolower(static_cast<unsigned char>(user[i])) ==
             std::tolower(static_cast<unsigned char>(account->name[i]));
    }
    if (same) candidates->push_back(account->login);
  }
}

void LoadedAccountStore::MarkPasswordExpired(uint32_t user_id) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (LoadedAccount* account = Find(user_id)) account->login.password_state = PasswordState::kExpired;
}

uint32_t LoadedAccountStore::PrivilegesOf(uint32_t user_id) const {
  std::lock_guard<std::mutex> hold(mutex_);
  const LoadedAccount* account = Find(user_id);
  if (account == nullptr) return 0;
  uint32_t bits = account->global_privileges;
  for (const GrantNode& grant : account->grants) {
    if (grant.role) {
      if (grant.granted_role != nullptr) bits |= grant.granted_role->global_privileges;
    } else if (grant.database == 0 && grant.table_id == 0) {
      bits |= grant.bits;
    }
  }
  return bits;
}

uint32_t LoadedAccountStore::ServerPasswordLifetimeDays() const {
  return hooks_.password_lifetime_days ? hooks_.password_lifetime_days() : 0;
}

int32_t LoadedAccountStore::UseDatabase(std::string_view name, MySqlLoginPart* session) {
  return hooks_.use_database ? hooks_.use_database(name, session) : kUnknownDatabaseOnUse;
}

bool LoadedAccountStore::AdmitConnection(uint32_t user_id, uint64_t now_file_time) {
  LoadedAccount* account = nullptr;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    account = Find(user_id);
  }
  return account != nullptr && CheckConnectionLimit(account->connections, now_file_time);
}

void LoadedAccountStore::ReleaseConnection(uint32_t user_id) {
  LoadedAccount* account = nullptr;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    account = Find(user_id);
  }
  if (account != nullptr) ReleaseUserConnection(account->connections);
}

}  // namespace trelun
