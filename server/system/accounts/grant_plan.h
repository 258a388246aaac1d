#pragma once
// The grant changes of one GRANT, REVOKE or DROP for one account, made in
// two steps: the plan writes the grant records (undoably, unstamped) and
// prepares new nodes and new bits without showing them to readers; Commit
// stamps and compacts the blocks and then publishes the nodes, bits and
// profile. A plan dropped before Commit undoes its writes and frees what
// it prepared.
#include <cstdint>
#include <memory>
#include <vector>

#include "server/system/accounts/loaded_account_store.h"
#include "server/system/accounts/record_journal.h"

namespace trelun {

class GrantPlan {
 public:
  GrantPlan(LoadedAccountStore& table, AccountStatement& st, LoadedAccount* account);
  GrantPlan(const GrantPlan&) = delete;
  GrantPlan& operator=(const GrantPlan&) = delete;

  // GRANT: `bits` on (database, object, column), joined to the grant that
  // has them or written as a new one.
  [[nodiscard]] int32_t AddBits(uint8_t database, uint32_t object_id, uint8_t column, uint32_t bits);
  // GRANT of a role: a new role grant, or the admin flag of the one there.
  [[nodiscard]] int32_t AddRole(uint32_t role_id, bool admin);
  // The account's global mask.
  [[nodiscard]] int32_t SetGlobal(uint32_t bits);
  // REVOKE: clears `bits` of a grant; one left without bits is deleted.
  [[nodiscard]] int32_t RevokeBits(GrantNode* node, uint32_t bits);
  // Deletes a grant of the account, or of another account (`owner`).
  [[nodiscard]] int32_t Drop(GrantNode* node) { return DropOf(account_, node); }
  [[nodiscard]] int32_t DropOf(LoadedAccount* owner, GrantNode* node);

  // The bits a grant has once the plan commits.
  uint32_t PlannedBits(const GrantNode* node) const;
  uint32_t PlannedGlobal() const;
  RecordJournal& journal() { return journal_; }

  // Stamps, compacts and publishes; nothing fails from here on.
  void Commit();

 private:
  struct Change {
    LoadedAccount* owner;
    GrantNode* node;
    uint8_t* record;  // the grant record in its block
    uint8_t* block;
    uint32_t bits;
    uint8_t admin;
    bool fresh;  // a new node, owned by the plan until Commit
    bool drop;
  };
  Change* Find(const GrantNode* node);
  Change* FindPrivilege(uint8_t database, uint32_t object_id, uint8_t column);
  // The change entry of an existing node, its record checked.
  [[nodiscard]] int32_t Track(LoadedAccount* owner, GrantNode* node, Change** change);
  [[nodiscard]] int32_t AddRecord(const StoredGrantRecord& record, std::unique_ptr<GrantNode> node);
  [[nodiscard]] int32_t WriteBits(Change* change, uint32_t bits);

  LoadedAccountStore& table_;
  AccountStatement& st_;
  LoadedAccount* account_;
  RecordJournal journal_;
  std::vector<Change> changes_;
  std::vector<std::unique_ptr<GrantNode>> fresh_;
  std::unique_ptr<AccountProfile> profile_;
  uint8_t* user_block_ = nullptr;
};

}  // namespace trelun
