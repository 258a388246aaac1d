// The account statements of the user table: CREATE USER and ROLE (two
// phases), DROP, RENAME, ALTER USER and GRANT's password part. Each runs
// under the catalogue lock and changes the record and the account together
// or not at all.
#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <utility>
#include <vector>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "core/text/text_compare.h"
#include "formats/layout_field.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_stamp.h"
#include "server/system/accounts/account_arena.h"
#include "server/system/accounts/account_profile.h"
#include "server/system/accounts/grant_plan.h"
#include "server/system/accounts/loaded_account_store.h"
#include "server/system/accounts/password_forms.h"
#include "server/system/accounts/record_journal.h"
#include "server/system/system_blocks.h"

namespace trelun {
namespace {

// Room the first phase keeps free beside the records it reserves.
constexpr int32_t kReservedRoom = 384;
// Bounds PreAddUser's search; each turn that does not return marks one block full.
constexpr int32_t kMaxBlockTries = 4096;
// An exclusive limit: the highest number given out is 65535, the most the 16-bit user_number
// holds.
constexpr int32_t kLargestUserNumber = 65536;

// The policy and lock options of CREATE and ALTER USER.
void ApplyAccountOption(StoredUserRecord* record, uint8_t option, int16_t days) {
  // One option is applied per call, and expiry and locking use separate fields, so locking an
  // account leaves its expire policy alone. The days count only for kExpireInterval; a value that
  // matches no case changes nothing.
  switch (static_cast<AccountOption>(option)) {
    case AccountOption::kPasswordExpire: record->expire_policy = 1; break;
    case AccountOption::kExpireNever: record->expire_policy = 0; break;
    case AccountOption::kExpireDefault: record->expire_policy = 2; break;
    case AccountOption::kExpireInterval:
      record->expire_policy = 3;
      record->lifetime_days = days;
      break;
    case AccountOption::kAccountLock: record->enabled = 0; break;
    case AccountOption::kAccountUnlock: record->enabled = 1; break;
    case AccountOption::kNone: break;
  }
}

// REQUIRE and the two connection limits, each unless marked unchanged.
void ApplyTlsAndLimits(StoredUserRecord* record, const AccountSpec& spec) {
  // A value that is neither 1 nor the unchanged mark turns the requirement off.
  if (spec.require_ssl != kRequireUnchanged) record->require_ssl = spec.require_ssl == 1 ? 1 : 0;
  if (spec.max_user_connections != kLimitUnchanged) {
    record->max_user_connections = StoredUserLimit(spec.max_user_connections);
  }
  if (spec.max_connections_per_hour != kLimitUnchanged) {
    record->max_connections_per_hour = StoredLimit(spec.max_connections_per_hour);
  }
}

// The result of the write is dropped, so lengths have to be checked beforehand, as RenameUser
// does.
void WriteName(char (&field)[36], std::string_view name) { (void)WriteTextField(field, sizeof field, name); }
void WriteHost(char (&field)[64], std::string_view host) { (void)WriteTextField(field, sizeof field, host); }

// Gives the account as 'name'@'host' for messages; name app with an empty host becomes 'app'@'%'.
std::string AccountText(std::string_view name, std::string_view host) {
  std::string text = "'";
  text.append(name).append("'@'").append(host.empty() ? std::string_view("%") : host).append("'");
  return text;
}

}  // namespace

// Turns the account's data_id into a pointer to its record inside the live block, then compares
// the stored name with the loaded one, ignoring case. The comparison catches a data_id that leads
// to another user's record before anything is written there. Changes through the returned pointer
// belong in a journal.
int32_t LoadedAccountStore::FindUserRecord(const LoadedAccount& account, const char* log_name, MessageCode mismatch,
                                           uint8_t** block, uint8_t** record) const {
  if (blocks_ == nullptr) return kNullArgument;
  int32_t offset = 0;
  if (int32_t rc = blocks_->ConvertDataID2Offset(account.data_id, &offset, block); rc != kOk) return rc;
  *record = *block + offset;
  const std::string_view stored =
      ReadTextField(reinterpret_cast<const char*>(*record) + offsetof(StoredUserRecord, name), 36);
  const std::string& name = account.current().name;
  if (!EqualsNoCase(stored, name)) {
    Trace(log_name, 1, mismatch,
          LocalText("用户名不匹配，用户名：%s，实际名称：%.*s", "User names do not match, user name: %s, actual name %.*s"),
          name.c_str(), static_cast<int>(stored.size()), stored.data());
    return kBlockDataLocationIncorrect;
  }
  return kOk;
}

// The common path for changing one existing account; its callers hold the catalogue lock. The
// change is made on a copy, the new profile is built from that copy, and only then is the record
// rewritten, committed and the profile published. Each step that can fail comes before Commit, so
// an error never leaves a published profile without its record.
int32_t LoadedAccountStore::ChangeAccount(AccountStatement& st, LoadedAccount* account, const char* log_name,
                                          MessageCode mismatch,
                                          const std::function<int32_t(StoredUserRecord&)>& change) {
  uint8_t* block = nullptr;
  uint8_t* at = nullptr;
  if (int32_t rc = FindUserRecord(*account, log_name, mismatch, &block, &at); rc != kOk) return rc;
  StoredUserRecord copy;
  std::memcpy(&copy, at, sizeof copy);
  // A change that fails, such as an unreadable password text, ends here with the stored record
  // untouched.
  if (int32_t rc = change(copy); rc != kOk) return rc;
  std::unique_ptr<AccountProfile> profile = MakeAccountProfile(copy);
  if (!profile || Fails(AccountStep::kMakeProfile)) return kOutOfMemory;
  RecordJournal journal(blocks_->image());
  if (int32_t rc = journal.Rewrite(block, at, &copy, sizeof copy); rc != kOk) return rc;
  if (Fails(AccountStep::kRewriteRecord) || Fails(AccountStep::kCommit)) return kOutOfMemory;
  // No error is returned from here on.
  journal.Commit(*blocks_, st.stamp);
  Publish(account, std::move(profile));
  return kOk;
}

// First phase of CREATE: chooses a block and a user number for one account and leaves them in the
// spec, without writing a record. last_block and count carry over between the calls of one
// statement: count is the number of places already reserved in last_block. If the first account
// gets block 9, count is 0; if the second gets block 9 too, count becomes 1 and its number is one
// higher.
int32_t LoadedAccountStore::PreAddUser(AccountStatement& st, AccountSpec& spec, int32_t* last_block,
                                       int32_t* count) {
  LockPairScope hold(*catalogue_);
  if (blocks_ == nullptr || blocks_->image() == nullptr) return kNullArgument;
  const std::string_view name = ReadTextField(spec.name);
  if (FindByName(name, ReadTextField(spec.host)) != nullptr) {
    // Block 0 with user number 0 is the mark by which AddUser skips this account. The call still
    // returns kOk, and the error, if one is due, waits in deferred_result.
    spec.block_number = 0;
    spec.user_number = 0;
    if (spec.if_exists == 0) st.deferred_result = kUserNameExists;
    return kOk;
  }
  for (int32_t tries = 0; tries < kMaxBlockTries; ++tries) {
    SystemBlockRef block;
    if (int32_t rc = GetFreeBlockKeepingStamp(*blocks_, st.stamp, system_kind::kUsers, kUserRecordSize, &block); rc != kOk) {
      return rc;
    }
    if (block.data == nullptr) {
      Trace("PreAddUser", kLogAddingUserGetSystemFreeBlockFindsObjectData, static_cast<int>(name.size()), name.data());
      return kNullArgument;
    }
    if (block.number == *last_block) {
      ++*count;
    } else {
      *last_block = block.number;
      *count = 0;
    }
    // Accounts reserved earlier have no record in the block yet, so its free space does not show
    // them; count adds their size.
    if (*count * kUserRecordSize + kReservedRoom < BlockFreeSpace(block.data)) {
      // The spec carries the block number in 16 bits, so a larger one could not be passed to
      // AddUser.
      if (block.number > 65535) {
        Trace("PreAddUser", kLogAddingUsersFoundReturnedBlocknoToo,
              block.number, static_cast<int>(name.size()), name.data());
        return kUserBlockNumberTooLarge;
      }
      // With next_record_number 12 and two places already reserved here, this account gets 14. A
      // result of 65536 would wrap to 0 in the spec, so such a block is closed instead.
      const int32_t number = LAYOUT_LOAD(block.data, SystemBlockHead, next_record_number) + *count;
      if (number < kLargestUserNumber) {
        spec.block_number = static_cast<uint16_t>(block.number);
        spec.user_number = static_cast<uint16_t>(number);
        return kOk;
      }
    }
    // Closed to new records: the next turn gets another block.
    LAYOUT_STORE(block.data, SystemBlockHead, full, uint8_t{1});
    // Closing the block is a change of its own and gets the statement's stamp, although no user
    // record has been written.
    StampBlockChange(*blocks_->image(), block.data, st.stamp);
  }
  // Reached only after 4096 blocks were tried and closed.
  return kNoAvailableSpace;
}

// Builds the complete record in the caller's memory and touches no block, so AddUser can still
// fail without anything to take back. The order matters: defaults first, then the password, then
// the account option, and the settings for a role last.
int32_t LoadedAccountStore::MakeUserRecord(AccountStatement& st, const AccountSpec& spec,
                                           StoredUserRecord* record) const {
  *record = StoredUserRecord{};
  record->user_number = spec.user_number;
  record->password_changed = PasswordChangeSecondsNow();
  record->lifetime_days = spec.lifetime_days;
  record->require_ssl = spec.require_ssl == 1 ? 1 : 0;
  record->enabled = 1;
  record->password_form = spec.password_form;
  std::memcpy(record->name, spec.name, sizeof record->name);
  // The copy takes the whole field, so a name without a terminator is cut to 35 bytes here.
  record->name[sizeof record->name - 1] = 0;
  const std::string_view host = ReadTextField(spec.host);
  // A user for whom the statement named no host is stored with '%'; a role
  // keeps its empty host.
  WriteHost(record->host, host.empty() && spec.account_kind == kAccountKindUser ? std::string_view("%") : host);
  record->global_privileges = spec.global_privileges;
  record->max_connections_per_hour = StoredLimit(spec.max_connections_per_hour);
  record->max_user_connections = StoredUserLimit(spec.max_user_connections);
  record->plugin = spec.plugin;
  record->account_kind = spec.account_kind;
  if (int32_t rc = StoreSpecPassword(st, spec.password_form, spec.password_text, spec.native_hash, spec.hash_length,
                                     spec.plugin, record);
      rc != kOk) {
    return rc;
  }
  // Has to follow enabled = 1 above, or a lock requested in CREATE would be lost.
  ApplyAccountOption(record, spec.account_option, spec.lifetime_days);
  // Comes after the option, so a role ends up disabled and expired even if the statement asked for
  // an unlocked account.
  if (spec.account_kind == kAccountKindRole) {
    record->enabled = 0;
    record->expire_policy = 1;
  }
  return kOk;
}

// Stores a password from whichever source the statement supplied: ready hash bytes or a text in
// the arena. CREATE, ALTER and GRANT share it, and it changes only the record handed in, which for
// all of them is a copy not yet written to a block.
int32_t LoadedAccountStore::StoreSpecPassword(AccountStatement& st, uint8_t form, uint32_t text_handle,
                                              const uint8_t* hash, uint8_t hash_length, uint8_t plugin,
                                              StoredUserRecord* record) const {
  // Hash bytes without a text are used whatever the form says: the text form with handle 0 and a
  // hash length of 20 is stored as a hash and does not reach the refusal below.
  if (form == kPasswordFormHash || (text_handle == 0 && hash_length != 0)) {
    StorePasswordHash(record, hash, hash_length);
    return kOk;
  }
  // Neither text nor hash was given and no text was announced, so the record keeps the password
  // fields it has.
  if (form != kPasswordFormText && text_handle == 0) return kOk;
  // A text given must arrive whole: a record without it is refused, never
  // taken for an empty password.
  if (text_handle == 0) return kBadArgument;
  std::string_view text;
  if (!ReadArenaText(st.arena, text_handle, &text)) return kBadArgument;
  return StorePasswordText(record, text, plugin, instance_number());
}

// Second phase of CREATE. The lock was released after PreAddUser, so the name, the block's space
// and the reserved number are all checked again before the record is appended. A name that has
// appeared since then is an error unless the statement said to tolerate it.
int32_t LoadedAccountStore::AddUser(AccountStatement& st, const AccountSpec& spec) {
  LockPairScope hold(*catalogue_);
  if (spec.block_number == 0 && spec.user_number == 0) return kOk;
  if (blocks_ == nullptr || blocks_->image() == nullptr) return kNullArgument;
  const std::string_view name = ReadTextField(spec.name);
  const std::string_view host = ReadTextField(spec.host);
  if (FindByName(name, host) != nullptr) {
    if (spec.if_exists != 0) return kOk;
    Trace("AddUser", kLogAddingUserUserSameNameAlready,
          static_cast<int>(name.size()), name.data(), static_cast<int>(host.size()), host.data());
    return kUserNameExists;
  }
  // The spec carries only the block's number between the phases, so the address is looked up
  // afresh.
  uint8_t* block = blocks_->Find(spec.block_number);
  if (block == nullptr || Fails(AccountStep::kFindBlock)) {
    Trace("AddUser", kLogAddingUserGetSystemFreeBlockFindsObjectDataInAddUser,
          static_cast<int>(name.size()), name.data());
    return kNullArgument;
  }
  // A block with room for exactly one record is refused too.
  if (BlockFreeSpace(block) <= kUserRecordSize) {
    Trace("AddUser", kLogAddingUsersFoundReturnedDatabaseSpace, static_cast<int>(name.size()), name.data());
    return kOutOfMemory;
  }
  const int32_t next = LAYOUT_LOAD(block, SystemBlockHead, next_record_number);
  const int32_t records = LAYOUT_LOAD(block, SystemBlockHead, record_count);
  // Compares the reserved number with the last record in the block, which relies on numbers rising
  // from record to record. If 14 was reserved and the last record now holds 14 or more, it is
  // taken; if that record holds 13, it is still free even when the next number has passed it.
  // Without records there is no last one to read, hence the test of the count.
  if (spec.user_number < next && records > 0) {
    const uint8_t* last = block + kBlockRecordsOffset + (records - 1) * kUserRecordSize;
    if (LAYOUT_LOAD(last, StoredUserRecord, user_number) >= spec.user_number) {
      Trace("AddUser", kLogAddingUsersAssignedUserNumberFound,
            spec.user_number, next, static_cast<int>(name.size()), name.data());
      return kUserNumberTaken;
    }
  }
  StoredUserRecord record;
  if (int32_t rc = MakeUserRecord(st, spec, &record); rc != kOk) return rc;
  const int32_t block_number = LAYOUT_LOAD(block, SystemBlockHead, block_number);
  // Allocated before the journal starts, so running out of memory here leaves the block unchanged.
  std::unique_ptr<LoadedAccount> account = MakeAccount(record, block_number, spec.user_number);
  if (!account || Fails(AccountStep::kMakeAccount)) {
    Trace("AddUser", kLogFailedAllocateUserMemoryAddingUser, static_cast<int>(name.size()), name.data());
    return kOutOfMemory;
  }
  RecordJournal journal(blocks_->image());
  if (int32_t rc = journal.Append(block, {reinterpret_cast<const uint8_t*>(&record), sizeof record},
                                  spec.user_number);
      rc != kOk) {
    return rc;
  }
  // The account still belongs to its unique_ptr at this point and is freed on return.
  if (Fails(AccountStep::kWriteRecord) || Fails(AccountStep::kLinkAccount)) return kOutOfMemory;
  journal.Commit(*blocks_, st.stamp);
  // Linked only after the commit, so the list gains no account whose record was not committed. The
  // list takes over ownership.
  Link(account.release());
  return kOk;
}

// Removes an account by setting the deleted byte of its record; the record's other bytes are left
// in place. The grants go through the same plan and journal, so they and the deletion are
// committed together. An account that is not found is reported through st.message, unless
// if_exists turns it into success.
int32_t LoadedAccountStore::DropUser(AccountStatement& st, std::string_view name, std::string_view host,
                                     bool if_exists, uint8_t kind) {
  LockPairScope hold(*catalogue_);
  LoadedAccount* account = FindByName(name, host);
  if (account == nullptr) {
    if (if_exists) return kOk;
    st.message = AccountText(name, host);
    Trace("DropUser", kLogDeleteUserFoundUserDoesNot, static_cast<int>(name.size()), name.data());
    return kDropUserFailed;
  }
  uint8_t* block = nullptr;
  uint8_t* at = nullptr;
  if (int32_t rc = FindUserRecord(*account, "DropUser", 100094003, &block, &at); rc != kOk) return rc;
  const uint8_t stored_kind = LAYOUT_LOAD(at, StoredUserRecord, account_kind);
  // A user cannot be dropped as a role or a role as a user, although both live in the same table
  // and are found by the same lookup.
  if (stored_kind != kind) {
    Trace("DropUser", kLogDeletingUserUsersNameDoesNot, static_cast<int>(name.size()), name.data(), kind, stored_kind);
    return kBlockDataLocationIncorrect;
  }
  // The account's grants and every role grant naming it go in the same
  // statement, so no grant reaches a freed account.
  GrantPlan plan(*this, st, account);
  // The walk reads node->next after planning the drop of that node, so it needs the nodes to
  // remain linked until the plan is committed.
  for (GrantNode* node = account->first_grant(); node != nullptr; node = node->next.load(std::memory_order_acquire)) {
    if (int32_t rc = plan.Drop(node); rc != kOk) return rc;
  }
  for (LoadedAccount* other = accounts_.load(std::memory_order_acquire); other != nullptr;
       other = other->next.load(std::memory_order_acquire)) {
    // The first loop has already planned all of this account's own grants; visiting it again could
    // plan one twice.
    if (other == account) continue;
    for (GrantNode* node = other->first_grant(); node != nullptr;
         node = node->next.load(std::memory_order_acquire)) {
      // Here the dropped account is the role that was granted, and the grant belongs to the other
      // account.
      if (node->role && node->role_account == account) {
        if (int32_t rc = plan.DropOf(other, node); rc != kOk) return rc;
      }
    }
  }
  const uint8_t deleted = 1;
  if (int32_t rc = plan.journal().Rewrite(block, at + offsetof(StoredUserRecord, deleted), &deleted, 1); rc != kOk) {
    return rc;
  }
  // The last place to fail: until plan.Commit, the account is still in the list.
  if (Fails(AccountStep::kCommit)) return kOutOfMemory;
  plan.Commit();
  // Unlinked before it is retired, so a walk that starts afterwards does not come upon a retired
  // account.
  Unlink(account);
  RetireAccount(account);
  return kOk;
}

// Gives an account a new name and host through ChangeAccount, which compares the stored name with
// the old one before the new one is written. An empty new host becomes '%', while old_host is
// looked up as given. Since the new name is looked up first, renaming an account to its present
// name and host returns kUserNameExists.
int32_t LoadedAccountStore::RenameUser(AccountStatement& st, std::string_view old_name, std::string_view old_host,
                                       std::string_view new_name, std::string_view new_host) {
  LockPairScope hold(*catalogue_);
  const std::string_view host = new_host.empty() ? std::string_view("%") : new_host;
  if (FindByName(new_name, host) != nullptr) {
    Trace("RenameUser", kLogRenameUserFoundSameNameUser, static_cast<int>(new_name.size()), new_name.data());
    return kUserNameExists;
  }
  LoadedAccount* account = FindByName(old_name, old_host);
  if (account == nullptr) {
    Trace("RenameUser", kLogRenamingUserUserDataPointerFound, static_cast<int>(old_name.size()), old_name.data());
    return kNoMatchingUserRow;
  }
  // Checked before the fields are written: a name of 35 bytes and a host of 63 are the longest
  // that leave room for the NUL.
  if (new_name.empty() || new_name.size() >= 36 || host.size() >= 64) return kBadArgument;
  return ChangeAccount(st, account, "RenameUser", 100215003, [&](StoredUserRecord& record) {
    WriteName(record.name, new_name);
    WriteHost(record.host, host);
    return kOk;
  });
}

// A lookup that also logs a miss under the caller's name and code. The caller must hold the
// catalogue lock for as long as it uses the account.
LoadedAccount* LoadedAccountStore::FindForChange(std::string_view name, std::string_view host, const char* log_name,
                                                 MessageCode code) const {
  LoadedAccount* account = FindByName(name, host);
  if (account == nullptr) {
    Trace(log_name, 1, code,
          LocalText("找到的用户数据指针为空，用户名：%.*s，%.*s", "The user data pointer found is empty, user name: %.*s, %.*s"),
          static_cast<int>(name.size()), name.data(), static_cast<int>(host.size()), host.data());
  }
  return account;
}

// The password part of GRANT. It logs under the same name as the ALTER USER method, and the
// message codes tell the two apart.
int32_t LoadedAccountStore::GrantUserChangePassword(AccountStatement& st, const GrantUserSpec& spec) {
  LockPairScope hold(*catalogue_);
  LoadedAccount* account =
      FindForChange(ReadTextField(spec.name), ReadTextField(spec.host), "AlterUserChangePassword", 100076001);
  if (account == nullptr) return kNoMatchingUserRow;
  return ChangeAccount(st, account, "AlterUserChangePassword", 100076002, [&](StoredUserRecord& record) {
    // The form follows from the text handle alone. It is always text or hash, so StoreSpecPassword
    // never takes its branch that leaves the password as it was.
    const uint8_t form = spec.password_text != 0 ? kPasswordFormText : kPasswordFormHash;
    if (int32_t rc = StoreSpecPassword(st, form, spec.password_text, spec.native_hash, spec.hash_length, spec.plugin,
                                       &record);
        rc != kOk) {
      return rc;
    }
    record.password_changed = PasswordChangeSecondsNow();
    record.plugin = spec.plugin;
    return kOk;
  });
}

// Shared by the ALTER USER methods below: finds the account under the lock, applies the password
// if `password` allows it, then runs `change`. The code for a name mismatch is taken as the one
// after `missing`, so a caller passing 100075001 also uses 100075002.
int32_t LoadedAccountStore::AlterAccount(AccountStatement& st, const AccountSpec& spec, const char* log_name,
                                         MessageCode missing, bool password,
                                         const std::function<void(StoredUserRecord&)>& change) {
  LockPairScope hold(*catalogue_);
  // Looked up without logging first, because a missing account is no error under if_exists.
  // FindForChange is called further down only for its log entry.
  LoadedAccount* account = FindByName(ReadTextField(spec.name), ReadTextField(spec.host));
  if (account == nullptr) {
    if (spec.if_exists != 0) return kOk;
    (void)FindForChange(ReadTextField(spec.name), ReadTextField(spec.host), log_name, missing);
    return kNoMatchingUserRow;
  }
  return ChangeAccount(st, account, log_name, missing + 1, [&](StoredUserRecord& record) {
    // The form, the time of the change and the plugin move together with the password; a statement
    // without one leaves all of them alone, so the password's age keeps counting.
    if (password && spec.password_form != kPasswordFormNone) {
      if (int32_t rc = StoreSpecPassword(st, spec.password_form, spec.password_text, spec.native_hash,
                                         spec.hash_length, spec.plugin, &record);
          rc != kOk) {
        return rc;
      }
      record.password_form = spec.password_form;
      record.password_changed = PasswordChangeSecondsNow();
      record.plugin = spec.plugin;
    }
    // Runs after the password step, so a password that cannot be stored means the options are not
    // applied either.
    change(record);
    return kOk;
  });
}

// The only caller that lets AlterAccount store a password. Options, TLS and limits are applied in
// the same rewrite of the record.
int32_t LoadedAccountStore::AlterUserChangePassword(AccountStatement& st, const AccountSpec& spec) {
  return AlterAccount(st, spec, "AlterUserChangePassword", 100075001, true, [&](StoredUserRecord& record) {
    ApplyAccountOption(&record, spec.account_option, spec.lifetime_days);
    ApplyTlsAndLimits(&record, spec);
  });
}

// Applies the same options as the method above but passes false, so a password form in the spec is
// ignored.
int32_t LoadedAccountStore::AlterUserChangeExpire(AccountStatement& st, const AccountSpec& spec) {
  return AlterAccount(st, spec, "AlterUserChangeExpire", 100214001, false, [&](StoredUserRecord& record) {
    ApplyAccountOption(&record, spec.account_option, spec.lifetime_days);
    ApplyTlsAndLimits(&record, spec);
  });
}

// Sets only the enabled flag; the other options in the spec are not looked at, here or in
// AlterUserEnable.
int32_t LoadedAccountStore::AlterUserDisable(AccountStatement& st, const AccountSpec& spec) {
  return AlterAccount(st, spec, "AlterUserDisable", 100097001, false,
                      [](StoredUserRecord& record) { record.enabled = 0; });
}

int32_t LoadedAccountStore::AlterUserEnable(AccountStatement& st, const AccountSpec& spec) {
  return AlterAccount(st, spec, "AlterUserEnable", 100098001, false,
                      [](StoredUserRecord& record) { record.enabled = 1; });
}

}  // namespace trelun
