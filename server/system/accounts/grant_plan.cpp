/*
 * Plans grant changes by writing records through the journal while keeping the intended result of
 * each in changes_. Later steps of the same plan look there before they look at the loaded nodes,
 * so steps on the same grant build on one another. New nodes wait in fresh_ and a new global mask
 * waits in profile_. Commit makes the records final first and only then changes what readers see.
 * After a step returns an error, the plan must be destroyed, not committed.
 */
#include "server/system/accounts/grant_plan.h"

#include <cstring>
#include <new>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/layout_field.h"
#include "formats/system_data_id.h"
#include "formats/system_file_kinds.h"
#include "server/system/accounts/account_profile.h"
#include "server/system/system_blocks.h"

namespace trelun {
namespace {

constexpr const char* kAddName = "AddUserAuthority";

// Log codes of a new grant: privilege, column and role grants.
struct AddCodes {
  MessageCode no_block;
  MessageCode no_room;
  MessageCode no_memory;
};
constexpr AddCodes kPrivilegeCodes{100119001, 100119002, 100119003};
constexpr AddCodes kColumnCodes{100118001, 100118002, 100118003};
constexpr AddCodes kRoleCodes{100115001, 100115002, 100115003};

// Picks the set of log codes AddRecord uses; the role test comes first, and the column flag
// matters only for privilege records.
const AddCodes& CodesOf(const StoredGrantRecord& record) {
  if (record.role != 0) return kRoleCodes;
  return record.column_flag != 0 ? kColumnCodes : kPrivilegeCodes;
}

}  // namespace

GrantPlan::GrantPlan(LoadedAccountStore& table, AccountStatement& st, LoadedAccount* account)
    : table_(table), st_(st), account_(account), journal_(table.blocks_->image()) {}

// The pointer refers into the changes_ vector, so it is good only until the next entry is added.
GrantPlan::Change* GrantPlan::Find(const GrantNode* node) {
  for (Change& change : changes_) {
    if (change.node == node) return &change;
  }
  return nullptr;
}

// Finds a live privilege change of this account, including new nodes that are not in the account's
// list yet. Two steps giving bits 1 and 2 on the same column thus share one record holding 3.
GrantPlan::Change* GrantPlan::FindPrivilege(uint8_t database, uint32_t object_id, uint8_t column) {
  for (Change& change : changes_) {
    const GrantNode* n = change.node;
    if (change.owner == account_ && !change.drop && !n->role && n->database == database &&
        n->object_id == object_id && n->column == column) {
      return &change;
    }
  }
  return nullptr;
}

// A dropped grant counts as having no bits, and one the plan hasn't touched keeps its loaded bits.
uint32_t GrantPlan::PlannedBits(const GrantNode* node) const {
  for (const Change& change : changes_) {
    if (change.node == node) return change.drop ? 0 : change.bits;
  }
  return node->bits.load(std::memory_order_acquire);
}

uint32_t GrantPlan::PlannedGlobal() const {
  return profile_ ? profile_->record.global_privileges : account_->current().record.global_privileges;
}

// Gives the one change entry of an existing node, making it on first use from the node's data id.
// The entry starts with the loaded bits and admin flag, so a step that alters one leaves the other
// as it was.
int32_t GrantPlan::Track(LoadedAccount* owner, GrantNode* node, Change** change) {
  if ((*change = Find(node)) != nullptr) return kOk;
  int32_t offset = 0;
  uint8_t* block = nullptr;
  if (int32_t rc = table_.blocks_->ConvertDataID2Offset(node->data_id, &offset, &block); rc != kOk) return rc;
  uint8_t* record = block + offset;
  // Guards against a data id that leads to another account's record, which the plan would
  // otherwise overwrite.
  if (LAYOUT_LOAD(record, StoredGrantRecord, account_id) != owner->account_id) {
    Trace("DropUserAuthority", kLogRevokeUserAuthority, owner->current().name.c_str());
    return kBlockDataLocationIncorrect;
  }
  try {
    changes_.push_back(Change{owner, node, record, block, node->bits.load(std::memory_order_acquire),
                              node->admin.load(std::memory_order_acquire), false, false});
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  *change = &changes_.back();
  return kOk;
}

int32_t GrantPlan::WriteBits(Change* change, uint32_t bits) {
  if (int32_t rc = journal_.Rewrite(change->block, change->record + offsetof(StoredGrantRecord, bits_or_role), &bits,
                                    sizeof bits);
      rc != kOk) {
    return rc;
  }
  change->bits = bits;
  // Commit skips fresh entries, so a new node must take its final bits here. No reader can reach
  // it yet, so a relaxed store is enough.
  if (change->fresh) change->node->bits.store(bits, std::memory_order_relaxed);
  return table_.Fails(AccountStep::kRewriteRecord) ? kOutOfMemory : kOk;
}

// Appends the record to a block with room and queues its node for Commit. The node may be null:
// callers pass a failed allocation on, so that it is logged and reported here.
int32_t GrantPlan::AddRecord(const StoredGrantRecord& record, std::unique_ptr<GrantNode> node) {
  const AddCodes& codes = CodesOf(record);
  const char* name = account_->current().name.c_str();
  SystemBlockRef block;
  if (int32_t rc = GetFreeBlockKeepingStamp(*table_.blocks_, st_.stamp, system_kind::kGrants, kGrantRecordSize, &block);
      rc != kOk) {
    return rc;
  }
  if (block.data == nullptr || table_.Fails(AccountStep::kTakeGrantBlock)) {
    Trace(kAddName, 1, codes.no_block,
          LocalText("用户授权时，GetSystemFreeBlock找到对象数据块，但是返回空值，用户名：%s",
                    "When user grant, GetSystemFreeBlock finds the object data block, but returns an empty value, "
                    "username: %s"),
          name);
    return kNullArgument;
  }
  // A block with exactly kGrantRecordSize bytes free also counts as full.
  if (BlockFreeSpace(block.data) <= kGrantRecordSize) {
    Trace(kAddName, 1, codes.no_room,
          LocalText("用户授权时，发现返回的数据库空间不够，用户名：%s",
                    "When users grant, found that the returned database space is not enough, username: %s"),
          name);
    return kFailed;
  }
  if (!node || table_.Fails(AccountStep::kMakeGrantNode)) {
    Trace(kAddName, 1, codes.no_memory,
          LocalText("用户授权时，分配内存失败，用户名：%s", "Failed to allocate memory when user grant, username: %s"),
          name);
    return kOutOfMemory;
  }
  // Read once, before the append, so that the stored record and the node's data id carry the same
  // number.
  const uint32_t number = static_cast<uint32_t>(LAYOUT_LOAD(block.data, SystemBlockHead, next_record_number));
  int32_t offset = 0;
  if (int32_t rc = journal_.Append(block.data, {reinterpret_cast<const uint8_t*>(&record), sizeof record}, number,
                                   &offset);
      rc != kOk) {
    return rc;
  }
  node->data_id = MakeDataID(block.number, number);
  try {
    // Reserving first means the push_back into fresh_ below can't throw. Otherwise the node could
    // be freed while a change entry still pointed to it.
    fresh_.reserve(fresh_.size() + 1);
    changes_.push_back(Change{account_, node.get(), block.data + offset, block.data, record.bits_or_role,
                              record.database_or_admin, true, false});
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  fresh_.push_back(std::move(node));
  return table_.Fails(AccountStep::kWriteGrant) ? kOutOfMemory : kOk;
}

// Adds only what is missing. With 0x1 stored, asking for 0x1 writes nothing, while asking for 0x3
// rewrites the record to 0x3; without a matching grant a new record is made.
int32_t GrantPlan::AddBits(uint8_t database, uint32_t object_id, uint8_t column, uint32_t bits) {
  if (bits == 0) return kOk;
  Change* change = FindPrivilege(database, object_id, column);
  GrantNode* existing = nullptr;
  if (change == nullptr) {
    for (GrantNode* node = account_->first_grant(); node != nullptr;
         node = node->next.load(std::memory_order_acquire)) {
      if (!node->role && node->database == database && node->object_id == object_id && node->column == column) {
        existing = node;
        break;
      }
    }
    if (existing != nullptr) {
      if ((existing->bits.load(std::memory_order_acquire) & bits) == bits) return kOk;
      if (int32_t rc = Track(account_, existing, &change); rc != kOk) return rc;
    }
  }
  if (change != nullptr) {
    // These are the planned bits, so what earlier steps added counts as present.
    if ((change->bits & bits) == bits) return kOk;
    return WriteBits(change, change->bits | bits);
  }
  // Fields not set below stay zero, which marks the record as a privilege grant and as not
  // deleted.
  StoredGrantRecord record{};
  record.account_id = account_->account_id;
  record.bits_or_role = bits;
  record.database_or_admin = database;
  record.column_flag = column;
  record.table_id = static_cast<int32_t>(object_id);
  std::unique_ptr<GrantNode> node(new (std::nothrow) GrantNode);
  if (node) {
    node->database = database;
    node->column = column;
    node->object_id = object_id;
    node->bits.store(bits, std::memory_order_relaxed);
  }
  return AddRecord(record, std::move(node));
}

// Sets the admin flag rather than joining it: granting an existing role again with admin false
// turns a stored 1 into 0. Only that one byte of the record is rewritten.
int32_t GrantPlan::AddRole(uint32_t role_id, bool admin) {
  const uint8_t flag = admin ? 1 : 0;
  for (GrantNode* node = account_->first_grant(); node != nullptr; node = node->next.load(std::memory_order_acquire)) {
    if (!node->role || node->role_account == nullptr || node->role_account->account_id != role_id) continue;
    Change* change = nullptr;
    // The loaded flag decides only while the plan has no entry for the node; after that the
    // planned flag below does.
    if (Find(node) == nullptr && node->admin.load(std::memory_order_acquire) == flag) return kOk;
    if (int32_t rc = Track(account_, node, &change); rc != kOk) return rc;
    if (change->admin == flag) return kOk;
    if (int32_t rc = journal_.Rewrite(change->block, change->record + offsetof(StoredGrantRecord, database_or_admin),
                                      &flag, 1);
        rc != kOk) {
      return rc;
    }
    change->admin = flag;
    return table_.Fails(AccountStep::kRewriteRecord) ? kOutOfMemory : kOk;
  }
  // Roles added by this plan are not in the account's list yet, so a role named twice would get
  // two records without this search.
  for (const Change& change : changes_) {
    if (change.fresh && change.node->role && change.node->role_account->account_id == role_id) return kOk;
  }
  LoadedAccount* role = table_.Find(role_id);
  if (role == nullptr) return kDropUserFailed;  // nothing logged, nothing written
  StoredGrantRecord record{};
  record.account_id = account_->account_id;
  record.bits_or_role = role_id;
  record.database_or_admin = flag;
  record.role = 1;
  std::unique_ptr<GrantNode> node(new (std::nothrow) GrantNode);
  if (node) {
    node->role = true;
    node->role_account = role;
    node->admin.store(flag, std::memory_order_relaxed);
  }
  return AddRecord(record, std::move(node));
}

// Replaces the whole mask; callers join or clear bits on PlannedGlobal first. An unchanged mask
// writes nothing and prepares no profile.
int32_t GrantPlan::SetGlobal(uint32_t bits) {
  if (bits == PlannedGlobal()) return kOk;
  uint8_t* record = nullptr;
  if (user_block_ == nullptr) {
    if (int32_t rc = table_.FindUserRecord(*account_, "AlterUserAddAuthority", 100095002, &user_block_, &record);
        rc != kOk) {
      return rc;
    }
  } else {
    int32_t offset = 0;
    if (int32_t rc = table_.blocks_->ConvertDataID2Offset(account_->data_id, &offset, &user_block_); rc != kOk) {
      return rc;
    }
    record = user_block_ + offset;
  }
  // The new profile is built from a copy, so the record in the block is changed only through the
  // journal, which can undo it.
  StoredUserRecord copy;
  std::memcpy(&copy, record, sizeof copy);
  copy.global_privileges = bits;
  // Made before the record is rewritten, so running out of memory here leaves the stored mask
  // alone.
  profile_ = MakeAccountProfile(copy);
  if (!profile_ || table_.Fails(AccountStep::kMakeProfile)) return kOutOfMemory;
  if (int32_t rc = journal_.Rewrite(user_block_, record + offsetof(StoredUserRecord, global_privileges), &bits,
                                    sizeof bits);
      rc != kOk) {
    return rc;
  }
  return table_.Fails(AccountStep::kRewriteRecord) ? kOutOfMemory : kOk;
}

// Works on planned bits: revoking 0x2 from 0x7 writes 0x5, revoking 0x7 drops the grant, and a
// grant already dropped reads as 0 and is left alone.
int32_t GrantPlan::RevokeBits(GrantNode* node, uint32_t bits) {
  const uint32_t planned = PlannedBits(node);
  if ((planned & bits) == 0) return kOk;
  if ((planned & ~bits) == 0) return Drop(node);
  Change* change = nullptr;
  if (int32_t rc = Track(account_, node, &change); rc != kOk) return rc;
  return WriteBits(change, planned & ~bits);
}

int32_t GrantPlan::DropOf(LoadedAccount* owner, GrantNode* node) {
  Change* change = nullptr;
  if (int32_t rc = Track(owner, node, &change); rc != kOk) return rc;
  if (change->drop) return kOk;
  const uint8_t deleted = 1;
  if (int32_t rc = journal_.Rewrite(change->block, change->record + offsetof(StoredGrantRecord, deleted), &deleted, 1);
      rc != kOk) {
    return rc;
  }
  change->drop = true;
  // Compaction waits for Commit, so the record pointers other changes hold into this block stay
  // usable during planning.
  if (int32_t rc = journal_.CompactAtCommit(change->block); rc != kOk) return rc;
  return table_.Fails(AccountStep::kRewriteRecord) ? kOutOfMemory : kOk;
}

// Call it once, after every step has returned kOk. The journal goes first, so the records are
// final before any node or profile changes.
void GrantPlan::Commit() {
  journal_.Commit(*table_.blocks_, st_.stamp);
  for (Change& change : changes_) {
    if (change.fresh) continue;
    if (change.drop) {
      // Uses the owner kept in the change, since DropOf also takes grants of other accounts.
      table_.RemoveNode(change.owner, change.node);
      continue;
    }
    change.node->bits.store(change.bits, std::memory_order_release);
    change.node->admin.store(change.admin, std::memory_order_release);
  }
  // New nodes are complete before they are pushed at the list's head.
  for (std::unique_ptr<GrantNode>& node : fresh_) {
    GrantNode* n = node.release();
    // The link is set before the head moves, and the release store of the head makes it visible
    // with the rest of the node. New nodes A and B end up as B, A, then the old list.
    n->next.store(account_->first_grant(), std::memory_order_relaxed);
    account_->grants.store(n, std::memory_order_release);
  }
  fresh_.clear();
  if (profile_) table_.Publish(account_, std::move(profile_));
  // Comes last, when the nodes and the profile are already in place.
  table_.NoteRightsChange();
}

}  // namespace trelun
