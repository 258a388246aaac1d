/*
 * Builds the in-memory user table from system-file blocks, keeps it readable while it changes, and
 * answers the login's questions from it. Each load function checks a block's head, then turns its
 * live records into accounts, privilege entries or grant nodes. User blocks have to be loaded
 * before grant blocks, because a grant is attached to accounts that Find can already reach, and
 * InitPrivilegeMaps has to run before privileges go in. An account sits on two chains, one in
 * creation order and one by id slot, and Link and Unlink keep both in step. Whatever leaves the
 * table passes through Retire and PurgeRetired before it is freed.
 */
#include "server/system/accounts/loaded_account_store.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "core/sync/epoch_reclaimer.h"
#include "core/text/text_compare.h"
#include "formats/layout_field.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_results.h"
#include "formats/system_file_stamp.h"
#include "formats/system_file_walk.h"
#include "platform/clock.h"
#include "server/system/accounts/account_profile.h"
#include "server/system/accounts/reached_accounts.h"
#include "server/system/accounts/stored_account_records.h"
#include "server/system/system_blocks.h"

namespace trelun {

// The stored name may end in the host, so name "bob@%" with host "%" gives "bob". The strict size
// comparison keeps a name that is nothing but the suffix, such as "@%", from becoming empty. The
// result views profile.name and is valid only as long as the profile is.
std::string_view AccountUserName(const AccountProfile& profile) {
  std::string_view name = profile.name;
  const std::string suffix = "@" + profile.host;
  if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
    name.remove_suffix(suffix.size());
  }
  return name;
}
namespace {

constexpr const char* kUserLoad = "LoadUserData";
constexpr const char* kPrivilegeLoad = "LoadAuthorityData";
constexpr const char* kGrantLoad = "LoadGrantData";
// InitPrivilegeMaps raises smaller requests to this floor, so asking for 10 buckets gives 64.
constexpr uint32_t kLeastPrivilegeBuckets = 64;

// The kind and record-size checks every loader starts with; kOk or the
// failure, logged under the loader's name with its codes.
int32_t CheckLoaderBlock(const uint8_t* block, OBJECTID kind, int32_t size, const char* name, MessageCode kind_code,
                         MessageCode size_code, const char* what_cn, const char* what_en) {
  // The kind is checked before the size, since a record size means nothing until the block is
  // known to hold the expected records.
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
  // A wrong record size and a failed head check share one message and one result. When only the
  // head check fails, the two sizes in the log are equal.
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
  // The sum is done in 64 bits so that a large record count cannot overflow before it is compared
  // with the block size.
  if (first + static_cast<int64_t>(count) * kUserRecordSize > kSystemBlockSize) {
    // Capped at the number of whole 192-byte records that fit behind the head, so that neither the
    // scratch copy nor the block is written past its end.
    count = (kSystemBlockSize - first) / kUserRecordSize;
  }
  // The wide records are built in a scratch block. Widening in place would overwrite old records
  // that have not been read yet, because record i moves from first + i * the old size to first + i
  // * 192.
  std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[kSystemBlockSize]());
  if (!copy) return kOutOfMemory;
  for (int32_t i = 0; i < count; ++i) {
    WidenUserRecord(block + first + i * kOldUserRecordSize, copy.get() + first + i * kUserRecordSize);
  }
  std::memcpy(block + first, copy.get() + first, static_cast<size_t>(count) * kUserRecordSize);
  LAYOUT_STORE(block, SystemBlockHead, record_size, kUserRecordSize);
  LAYOUT_STORE(block, SystemBlockHead, record_count, count);
  // The end of the record area moves with the new size and count; LoadUserData holds blocks
  // already in the wide form to this same equation.
  LAYOUT_STORE(block, SystemBlockHead, fixed_end, first + count * kUserRecordSize);
  // Stamped last, once the records and the head fields have their final values.
  StampBlockChange(image, block, stamp);
  return kOk;
}

// These three give Retire a plain function pointer that restores the real type, so that the right
// destructor runs. Freeing an account also frees its profile and the grant nodes still on its
// list.
void FreeAccount(void* memory) { delete static_cast<LoadedAccount*>(memory); }
void FreeNode(void* memory) { delete static_cast<GrantNode*>(memory); }
void FreeProfile(void* memory) { delete static_cast<const AccountProfile*>(memory); }

// The dynamic privilege names: accepted by GRANT and REVOKE, granting
// nothing.
constexpr const char* kDynamicPrivileges[] = {
    "APPLICATION_PASSWORD_ADMIN", "AUDIT_ADMIN", "BACKUP_ADMIN", "BINLOG_ADMIN", "BINLOG_ENCRYPTION_ADMIN",
    "CLONE_ADMIN", "CONNECTION_ADMIN", "ENCRYPTION_KEY_ADMIN", "GROUP_REPLICATION_ADMIN", "INNODB_REDO_LOG_ARCHIVE",
    "PERSIST_RO_VARIABLES_ADMIN", "REPLICATION_APPLIER", "REPLICATION_SLAVE_ADMIN", "RESOURCE_GROUP_ADMIN",
    "RESOURCE_GROUP_USER", "ROLE_ADMIN", "SERVICE_CONNECTION_ADMIN", "SESSION_VARIABLES_ADMIN", "SET_USER_ID",
    "SYSTEM_USER", "SYSTEM_VARIABLES_ADMIN", "TABLE_ENCRYPTION_ADMIN", "XA_RECOVER_ADMIN",
};

// Compares pattern texts, not a client's address with a pattern: stored "%" does not match wanted
// "localhost". An empty wanted host is read as "%", so it finds the account stored with "%".
bool HostMatches(std::string_view stored, std::string_view wanted) {
  if (stored.empty()) return true;  // a role matches by name alone
  return EqualsNoCase(stored, wanted.empty() ? std::string_view("%") : wanted);
}

}  // namespace

// Zeroing first leaves every byte that no range covers at 0. `wide` must have room for
// kUserRecordSize bytes and must not overlap the old record, since the ranges are copied with
// memcpy.
void WidenUserRecord(const uint8_t* old_record, uint8_t* wide) {
  std::memset(wide, 0, kUserRecordSize);
  for (const WideningRange& r : kUserWidening) std::memcpy(wide + r.to, old_record + r.from, r.length);
}

// Relaxed loads are enough because this may run only when no reader can reach the account. The
// roles that nodes point to are not freed here: they are accounts of their own.
LoadedAccount::~LoadedAccount() {
  delete profile.load(std::memory_order_relaxed);
  for (GrantNode* node = grants.load(std::memory_order_relaxed); node != nullptr;) {
    // The link is read before the node is deleted, as it lives inside the node.
    GrantNode* next = node->next.load(std::memory_order_relaxed);
    delete node;
    node = next;
  }
}

LoadedAccountStore::LoadedAccountStore(Hooks hooks) : hooks_(std::move(hooks)) {}

LoadedAccountStore::~LoadedAccountStore() {
  // No reader is left: everything goes at once.
  for (LoadedAccount* account = accounts_.load(std::memory_order_relaxed); account != nullptr;) {
    LoadedAccount* next = account->next.load(std::memory_order_relaxed);
    delete account;
    account = next;
  }
  // Retired items are no longer on the live chain, so the two loops free different memory. Items
  // still waiting for their delay are freed here without it.
  for (const RetiredItem& item : retired_) item.free_memory(item.memory);
}

// Both pointers are borrowed and must outlive their use here. A null catalogue selects the table's
// own lock, so the scopes that dereference catalogue_ always have one.
void LoadedAccountStore::Bind(SystemBlocks* blocks, LockPair* catalogue) {
  blocks_ = blocks;
  catalogue_ = catalogue != nullptr ? catalogue : &own_catalogue_;
}

// A bound, valid image is asked directly; otherwise the number remembered by the last LoadUserData
// is used, which is 0 before any load.
uint16_t LoadedAccountStore::instance_number() const {
  if (blocks_ != nullptr && blocks_->image() != nullptr && blocks_->image()->valid()) {
    return LAYOUT_LOAD(blocks_->image()->header(), SystemFileHeader, database_id);
  }
  return instance_number_.load(std::memory_order_acquire);
}

void LoadedAccountStore::Clear() {
  LockPairScope hold(*catalogue_);
  // Takes the head again on each turn until the chain is empty. Grant nodes are not retired one by
  // one, because they go with their account.
  while (LoadedAccount* account = accounts_.load(std::memory_order_acquire)) {
    Unlink(account);
    RetireAccount(account);
  }
  // The maps hold bare pointers into the records that privileges_ owns, so they are emptied before
  // those records are freed.
  by_number_.RemoveAll();
  by_name_.RemoveAll();
  privileges_.clear();
}

int32_t LoadedAccountStore::InitPrivilegeMaps(uint32_t buckets) {
  if (buckets < kLeastPrivilegeBuckets) buckets = kLeastPrivilegeBuckets;
  if (by_number_.Init(buckets) != kOk || by_name_.Init(buckets) != kOk) return kOutOfMemory;
  return kOk;
}

int32_t LoadedAccountStore::LoadUserData(const SystemFileImage& image, const SystemBlockRef& block, int64_t stamp) {
  uint8_t* data = block.data;
  const int32_t kind = LAYOUT_LOAD(data, SystemBlockHead, object_id);
  // Another kind is turned away before its size fields are interpreted. The call is certain to
  // fail on the kind here and serves to log it and return the code.
  if (kind != system_kind::kUsers) {
    return CheckLoaderBlock(data, system_kind::kUsers, kUserRecordSize, kUserLoad, 100150001, 100150002, "用户数据",
                            "user data");
  }
  const int32_t size = LAYOUT_LOAD(data, SystemBlockHead, record_size);
  const int32_t first = LAYOUT_LOAD(data, SystemBlockHead, first_record);
  // Kept in 64 bits so that count * kUserRecordSize below cannot overflow.
  const int64_t count = LAYOUT_LOAD(data, SystemBlockHead, record_count);
  // Only an old-size block with a sound head is widened. A block already in the wide form must end
  // exactly where its count says: with the first record at 100 and 3 records, fixed_end must be
  // 100 + 3 * 192 = 676.
  if (size == kOldUserRecordSize && CheckBlockHead(data) == kOk) {
    if (int32_t rc = WidenUserBlock(image, data, stamp); rc != kOk) return rc;
  } else if (size == kUserRecordSize && first + count * kUserRecordSize != LAYOUT_LOAD(data, SystemBlockHead, fixed_end)) {
    // Rebuilding the block would lose every account and open the server
    // with a password-less root: the start stops instead.
    Trace(kUserLoad, kLogUserDataBlockDamaged, block.number);
    return kBlockStructureDamaged;
  }
  // Runs after the widening, so a converted block is held to the wide size too. Sizes that are
  // neither old nor wide, and damaged heads, are refused here.
  if (int32_t rc = CheckLoaderBlock(data, system_kind::kUsers, kUserRecordSize, kUserLoad, 100150001, 100150002,
                                    "对象数据", "object data");
      rc != kOk) {
    return rc;
  }
  // Kept for instance_number(), which falls back on it while no valid image is bound.
  instance_number_.store(LAYOUT_LOAD(image.header(), SystemFileHeader, database_id), std::memory_order_release);
  LockPairScope hold(*catalogue_);
  BlockRecords records(data);
  const int64_t next_number = LAYOUT_LOAD(data, SystemBlockHead, next_record_number);
  // Starting at -1 lets number 0 count as valid. With stored numbers 1, 4, 2, 7 and a next number
  // of 8, the 2 is marked deleted and renumbered 5, while 1, 4 and 7 are kept.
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
    // Moved on before the deleted check, so deleted records also take part in the ordering.
    last_valid = number;
    if (LAYOUT_LOAD(record, StoredUserRecord, deleted) == 1) continue;
    // Works on a copy, so reading the fields does not depend on how the record is aligned in the
    // block.
    StoredUserRecord stored;
    std::memcpy(&stored, record, sizeof stored);
    // The account id joins the block number and the low 16 bits of the user number: block 3 and
    // user 5 give 3 * 65536 + 5 = 196613.
    std::unique_ptr<LoadedAccount> account = MakeAccount(stored, block.number, static_cast<uint32_t>(number));
    // Accounts linked before the failure stay in the table; the caller gets the error with a
    // partly loaded block.
    if (!account) return kOutOfMemory;
    Link(account.release());
  }
  return kOk;
}

int32_t LoadedAccountStore::LoadAuthorityData(const SystemBlockRef& block) {
  if (int32_t rc = CheckLoaderBlock(block.data, system_kind::kPrivileges, sizeof(SystemPrivilegeRecord),
                                    kPrivilegeLoad, 100151001, 100151002, "权限数据", "permission data");
      rc != kOk) {
    return rc;
  }
  LockPairScope hold(*catalogue_);
  BlockRecords records(block.data);
  for (int32_t i = 0; i < records.count(); ++i) {
    const auto* stored = reinterpret_cast<const SystemPrivilegeRecord*>(records.At(i));
    if (stored->deleted == 1) {
      Trace(kPrivilegeLoad, kLogDeletedPermissionDataFound, stored->number);
      continue;
    }
    // A second record with the same number stops the load, since PrivilegeByNumber can give only
    // one record for a number.
    if (by_number_.Find(stored->number) != nullptr) {
      Trace(kPrivilegeLoad, kLogInitializingPermissionData, stored->number);
      return kDuplicateUserNumbers;
    }
    // The table keeps its own copy, so lookups do not depend on the block's memory. Only number,
    // name and description are taken over; the other fields stay zero.
    auto copy = std::unique_ptr<SystemPrivilegeRecord>(new (std::nothrow) SystemPrivilegeRecord{});
    if (!copy) return kOutOfMemory;
    copy->number = stored->number;
    std::memcpy(copy->name, stored->name, sizeof copy->name);
    std::memcpy(copy->description, stored->description, sizeof copy->description);
    const std::string name(ReadTextField(copy->name));
    if (by_number_.Insert(copy->number, copy.get()) != kOk) return kOutOfMemory;
    // A record without a name is still found by number but gets no entry in the name map.
    if (!name.empty() && by_name_.Insert(name.c_str(), copy.get(), 0) != kOk) return kOutOfMemory;
    // Moving the unique_ptr leaves the record at its address, so the pointers just put in the maps
    // stay good even when the vector grows.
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
  LockPairScope hold(*catalogue_);
  BlockRecords records(block.data);
  for (int32_t i = 0; i < records.count(); ++i) {
    StoredGrantRecord stored;
    std::memcpy(&stored, records.At(i), sizeof stored);
    if (stored.deleted == 1) continue;
    LoadedAccount* account = Find(stored.account_id);
    if (account == nullptr) continue;
    // bits_or_role has two meanings: the role's account id when the role flag is set, otherwise
    // the privilege mask. The role must be loaded already, or the grant is skipped.
    LoadedAccount* role = stored.role != 0 ? Find(stored.bits_or_role) : nullptr;
    if (stored.role != 0 && role == nullptr) continue;
    auto* node = new (std::nothrow) GrantNode;
    if (node == nullptr) return kOutOfMemory;
    node->data_id = MakeDataID(block.number, stored.record_number);
    node->role = stored.role != 0;
    if (node->role) {
      // database_or_admin is shared in the same way: for a role grant any nonzero value means the
      // admin flag, for a privilege grant it is the database number.
      node->admin.store(stored.database_or_admin != 0 ? 1 : 0, std::memory_order_relaxed);
      node->role_account = role;
    } else {
      node->database = stored.database_or_admin;
      node->column = stored.column_flag;
      node->object_id = static_cast<uint32_t>(stored.table_id);
      node->bits.store(stored.bits_or_role, std::memory_order_relaxed);
    }
    // The node points at the old head before the release store makes it the new one, so a reader
    // sees either the old list or a complete node in front of it.
    node->next.store(account->first_grant(), std::memory_order_relaxed);
    account->grants.store(node, std::memory_order_release);
  }
  return kOk;
}

// ---- Lookups ----

LoadedAccount* LoadedAccountStore::Find(uint32_t account_id) const {
  // The low byte of the id picks one of 256 chains: ids 5 and 261 share slot 5, so the full id is
  // still compared.
  for (LoadedAccount* account = slots_[account_id & 0xFF].load(std::memory_order_acquire); account != nullptr;
       account = account->next_in_slot.load(std::memory_order_acquire)) {
    if (account->account_id == account_id) return account;
  }
  return nullptr;
}

LoadedAccount* LoadedAccountStore::FindByName(std::string_view name, std::string_view host) const {
  for (LoadedAccount* account = accounts_.load(std::memory_order_acquire); account != nullptr;
       account = account->next.load(std::memory_order_acquire)) {
    // The profile pointer is read once per account, so name and host come from the same version
    // even if Publish swaps it meanwhile.
    const AccountProfile& profile = account->current();
    if (EqualsNoCase(profile.name, name) && HostMatches(profile.host, host)) return account;
  }
  return nullptr;
}

const LoadedAccount* LoadedAccountStore::FindAccount(uint32_t account_id) const { return Find(account_id); }

const LoadedAccount* LoadedAccountStore::FindAccount(std::string_view name, std::string_view host) const {
  return FindByName(name, host);
}

size_t LoadedAccountStore::account_count() const { return account_count_.load(std::memory_order_acquire); }

const SystemPrivilegeRecord* LoadedAccountStore::PrivilegeByNumber(uint8_t number) const {
  return static_cast<const SystemPrivilegeRecord*>(by_number_.Find(number));
}

const SystemPrivilegeRecord* LoadedAccountStore::PrivilegeByName(const char* name) const {
  return static_cast<const SystemPrivilegeRecord*>(by_name_.Find(name));
}

// Checks the privilege map first. A dynamic name returns kOk with *record left null, so a caller
// must test the pointer before using it; kOk alone does not promise a record.
int32_t LoadedAccountStore::GetAuthority(const char* name, const SystemPrivilegeRecord** record) const {
  *record = PrivilegeByName(name);
  if (*record != nullptr) return kOk;
  for (const char* dynamic : kDynamicPrivileges) {
    if (EqualsNoCase(dynamic, name)) return kOk;
  }
  Trace("GetAuthority", kLogSpecifiedPermissionNameNotFoundObtaining, name);
  return kUserInfoNotFound;
}

// ---- Linking and retirement (under the catalogue lock) ----

void LoadedAccountStore::Link(LoadedAccount* account) {
  // Appended after the last account, so logins meet accounts in the order
  // they were made.
  std::atomic<LoadedAccount*>* link = &accounts_;
  while (LoadedAccount* next = link->load(std::memory_order_acquire)) link = &next->next;
  // Both links of the account are set before either release store below, so a reader that reaches
  // it on one chain finds complete data and a proper end. The slot chain takes it at the front,
  // the creation chain at the back.
  account->next.store(nullptr, std::memory_order_relaxed);
  std::atomic<LoadedAccount*>& slot = slots_[account->account_id & 0xFF];
  account->next_in_slot.store(slot.load(std::memory_order_relaxed), std::memory_order_relaxed);
  slot.store(account, std::memory_order_release);
  link->store(account, std::memory_order_release);
  account_count_.fetch_add(1, std::memory_order_acq_rel);
  NoteRightsChange();
}

void LoadedAccountStore::Unlink(LoadedAccount* account) {
  // A reader standing on the account keeps its links and walks on.
  auto unlink = [account](std::atomic<LoadedAccount*>* link, std::atomic<LoadedAccount*> LoadedAccount::*next) {
    while (LoadedAccount* current = link->load(std::memory_order_acquire)) {
      if (current == account) {
        link->store((account->*next).load(std::memory_order_acquire), std::memory_order_release);
        return true;
      }
      link = &(current->*next);
    }
    return false;
  };
  // The count drops only if the account was really on the chain, so unlinking one that was never
  // linked leaves it right.
  if (unlink(&accounts_, &LoadedAccount::next)) account_count_.fetch_sub(1, std::memory_order_acq_rel);
  (void)unlink(&slots_[account->account_id & 0xFF], &LoadedAccount::next_in_slot);  // a missing link is skipped
  NoteRightsChange();
}

void LoadedAccountStore::Retire(void* memory, void (*free_memory)(void*)) {
  std::lock_guard<std::mutex> hold(retired_mutex_);
  // Each retirement restarts the wait for the whole list: items retired at 0 s and 500 s both
  // become due at 1100 s.
  last_retirement_ms_ = platform::MonotonicMs();
  try {
    retired_.push_back(RetiredItem{memory, free_memory});
  } catch (const std::bad_alloc&) {
    // Never freed rather than freed under a reader.
    TraceText("RetireUserAccount", kLogMemoryRanOutRetiringAccountObject);
  }
}

void LoadedAccountStore::RetireAccount(LoadedAccount* account) { Retire(account, &FreeAccount); }
void LoadedAccountStore::RetireNode(GrantNode* node) { Retire(node, &FreeNode); }
void LoadedAccountStore::RetireProfile(const AccountProfile* profile) {
  Retire(const_cast<AccountProfile*>(profile), &FreeProfile);
}

// Needs a profile that is not null and takes ownership of it. The account id is filled in here
// because a profile built from the record alone does not know it.
void LoadedAccountStore::Publish(LoadedAccount* account, std::unique_ptr<AccountProfile> profile) {
  profile->login.user_id = account->account_id;
  {
    // The connection counters are shared with logins that take no catalogue lock, so the new
    // limits are applied under the counters' own lock. This comes before the exchange, which gives
    // the profile away.
    LockPairScope hold(account->connections.lock);
    ApplyConnectionLimits(*profile, &account->connections);
  }
  // Readers get the old profile or the new one as a whole. The old one may still be in use, so it
  // is retired and not deleted.
  const AccountProfile* old = account->profile.exchange(profile.release(), std::memory_order_acq_rel);
  if (old != nullptr) RetireProfile(old);
  NoteRightsChange();
}

void LoadedAccountStore::RemoveNode(LoadedAccount* account, GrantNode* node) {
  std::atomic<GrantNode*>* link = &account->grants;
  while (GrantNode* current = link->load(std::memory_order_acquire)) {
    if (current == node) {
      // The removed node keeps its own next link, so a reader standing on it still reaches the
      // rest of the list.
      link->store(node->next.load(std::memory_order_acquire), std::memory_order_release);
      RetireNode(node);
      return;
    }
    link = &current->next;
  }
  NoteRightsChange();
}

void LoadedAccountStore::PurgeRetired(uint64_t now_ms) {
  std::vector<RetiredItem> due;
  {
    std::lock_guard<std::mutex> hold(retired_mutex_);
    if (retired_.empty() || now_ms < last_retirement_ms_ + kRetiredAccountDelayMs) return;
    // Swapping empties the list under the mutex, and the hand-over to the reclaimer then runs
    // without it, so a Retire on another thread is not held up.
    due.swap(retired_);
  }
  for (const RetiredItem& item : due) RetireMemory(item.memory, item.free_memory);
  (void)CollectRetired();  // what readers still hold waits for a later turn
}

size_t LoadedAccountStore::retired_count() const {
  std::lock_guard<std::mutex> hold(retired_mutex_);
  return retired_.size();
}

// ---- AccountStore ----

void LoadedAccountStore::FindCandidates(std::string_view user, std::vector<LoginAccount>* candidates) const {
  // Keeps accounts and profiles from being freed during the walk, since no lock is taken.
  EpochGuard guard;
  for (LoadedAccount* account = accounts_.load(std::memory_order_acquire); account != nullptr;
       account = account->next.load(std::memory_order_acquire)) {
    const AccountProfile& profile = account->current();
    // Matches on the name alone, so accounts of one name with different hosts are all added, in
    // creation order.
    if (EqualsNoCase(profile.name, user)) candidates->push_back(profile.login);
  }
}

void LoadedAccountStore::MarkPasswordExpired(uint32_t user_id) {
  LockPairScope hold(*catalogue_);
  LoadedAccount* account = Find(user_id);
  if (account == nullptr) return;
  // Rebuilds the profile from the unchanged record, because the published one may not be edited.
  // Only the login state differs; nothing is written to the system file.
  std::unique_ptr<AccountProfile> profile = MakeAccountProfile(account->current().record);
  if (!profile) return;  // the next login finds the lifetime passed again
  profile->login.password_state = PasswordState::kExpired;
  Publish(account, std::move(profile));
}

uint32_t LoadedAccountStore::PrivilegesOf(uint32_t user_id) const {
  EpochGuard guard;
  const LoadedAccount* account = Find(user_id);
  if (account == nullptr) return 0;
  uint32_t bits = 0;
  (void)AnyReachedAccount(account, [&bits](const LoadedAccount& reached) {
    // Masks are joined with OR: an account with 0x1 and a role with 0x4 give 0x5. Returning false
    // tells the walk that it is not finished, so the remaining roles are visited too.
    bits |= reached.current().record.global_privileges;
    return false;
  });
  return bits;
}

uint32_t LoadedAccountStore::ServerPasswordLifetimeDays() const {
  return hooks_.password_lifetime_days ? hooks_.password_lifetime_days() : 0;
}

int32_t LoadedAccountStore::UseDatabase(std::string_view name, MySqlLoginPart* session) {
  return hooks_.use_database ? hooks_.use_database(name, session) : kUnknownDatabaseOnUse;
}

bool LoadedAccountStore::AdmitConnection(uint32_t user_id, uint64_t now_file_time) {
  EpochGuard guard;
  LoadedAccount* account = Find(user_id);
  // An unknown account is refused before any counter is touched. The guard above keeps the account
  // alive while its limits are checked.
  return account != nullptr && CheckConnectionLimit(account->connections, now_file_time);
}

void LoadedAccountStore::ReleaseConnection(uint32_t user_id) {
  EpochGuard guard;
  // The account may have been dropped while the connection was open; then there is no counter to
  // give back and nothing happens.
  if (LoadedAccount* account = Find(user_id)) ReleaseUserConnection(account->connections);
}

}  // namespace trelun
