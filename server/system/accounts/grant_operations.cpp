// GRANT and REVOKE for one account of the statement, under the catalogue
// lock: the whole change of the account is planned and written first, and
// published only when every step has succeeded.
#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "formats/system_file_header_fields.h"
#include "server/system/accounts/account_arena.h"
#include "server/system/accounts/grant_plan.h"
#include "server/system/accounts/loaded_account_store.h"
#include "server/system/accounts/privilege_bits.h"

namespace trelun {
namespace {

// Calls visit(entry) for each ColumnGrantSpec of a column list.
template <typename Visit>
int32_t ForEachColumn(const CBaseBson* arena, uint32_t list, Visit&& visit) {
  // One step count is passed to the outer list and to every inner chain, so the limit covers the
  // whole walk and not each column list separately.
  int32_t steps = kMaxChainRecords;
  return ForEachInChain<ColumnListEntry>(arena, list, &steps, [&](const ColumnListEntry& entry) {
    return ForEachInChain<ColumnGrantSpec>(arena, entry.columns, &steps, visit);
  });
}

// Calls visit(role id) for each entry of a role list.
template <typename Visit>
int32_t ForEachRole(const CBaseBson* arena, uint32_t list, Visit&& visit) {
  int32_t steps = kMaxChainRecords;
  return ForEachInChain<RoleListEntry>(arena, list, &steps,
                                       [&](const RoleListEntry& entry) { return visit(entry.role_id); });
}

// Calls visit(node) for each privilege grant of the account that `pick`
// accepts; the list is read as it stands before the plan commits.
template <typename Pick, typename Visit>
int32_t ForEachGrant(LoadedAccount* account, Pick&& pick, Visit&& visit) {
  for (GrantNode* node = account->first_grant(); node != nullptr; node = node->next.load(std::memory_order_acquire)) {
    // Role grants are matched by role id elsewhere, so the privilege walk passes over them before
    // asking pick.
    if (node->role || !pick(*node)) continue;
    if (int32_t rc = visit(node); rc != kOk) return rc;
  }
  return kOk;
}

// Turns one grant spec into plan steps; nothing reaches readers until the caller commits.
// grant_option is read for global grants, where it becomes a bit of the mask, and for roles, where
// it becomes the admin flag.
int32_t AddGrant(GrantPlan& plan, const AccountStatement& st, const GrantSpec& grant) {
  switch (static_cast<GrantObjectKind>(grant.object_kind)) {
    case GrantObjectKind::kGlobal:
      // SetGlobal replaces the whole mask, so the planned bits are joined in first: 0x5 planned
      // and 0x2 granted gives 0x7.
      return plan.SetGlobal(plan.PlannedGlobal() | grant.bits | (grant.grant_option != 0 ? kPrivilegeGrantOption : 0));
    case GrantObjectKind::kColumns:
      return ForEachColumn(st.arena, grant.objects, [&](const ColumnGrantSpec& c) {
        return plan.AddBits(c.database, c.table_id, c.column, c.bit);
      });
    case GrantObjectKind::kRoles:
      return ForEachRole(st.arena, grant.objects,
                         [&](uint32_t role_id) { return plan.AddRole(role_id, grant.grant_option != 0); });
    default:
      // Column 0 stands for a grant on the object itself rather than on one of its columns.
      return plan.AddBits(grant.database, grant.object_id, 0, grant.bits);
  }
}

// Turns one revoke spec into plan steps. Dropped nodes stay linked in the account's list until
// Commit, so the walks here can go on to the next node after a drop.
int32_t RevokeGrant(GrantPlan& plan, const AccountStatement& st, LoadedAccount* account, const GrantSpec& revoke) {
  // The inner lambda copies bits because it outlives the call that made it; the plan is held by
  // reference.
  auto clear = [&](uint32_t bits) { return [&plan, bits](GrantNode* node) { return plan.RevokeBits(node, bits); }; };
  switch (static_cast<GrantObjectKind>(revoke.object_kind)) {
    case GrantObjectKind::kGlobal:
      return plan.SetGlobal(plan.PlannedGlobal() & ~revoke.bits);
    case GrantObjectKind::kDatabase:
      // Object id 0 selects every privilege grant in the database, whatever its object or column;
      // another id falls through to the exact object match.
      if (revoke.object_id == 0) {
        return ForEachGrant(account, [&](const GrantNode& n) { return n.database == revoke.database; },
                            clear(revoke.bits));
      }
      [[fallthrough]];
    case GrantObjectKind::kTable:
    case GrantObjectKind::kProcedure:
    case GrantObjectKind::kFunction:
      // The column is not compared, so revoking on a table also clears these bits from the grants
      // on its columns.
      return ForEachGrant(
          account, [&](const GrantNode& n) { return n.database == revoke.database && n.object_id == revoke.object_id; },
          clear(revoke.bits));
    case GrantObjectKind::kColumns:
      return ForEachColumn(st.arena, revoke.objects, [&](const ColumnGrantSpec& c) {
        return ForEachGrant(
            account,
            [&](const GrantNode& n) {
              return n.database == c.database && n.object_id == c.table_id && n.column == c.column;
            },
            clear(c.bit));
      });
    case GrantObjectKind::kRoles:
      return ForEachRole(st.arena, revoke.objects, [&](uint32_t role_id) {
        // ForEachGrant skips role nodes, so roles need a walk of their own.
        for (GrantNode* node = account->first_grant(); node != nullptr;
             node = node->next.load(std::memory_order_acquire)) {
          if (node->role && node->role_account != nullptr && node->role_account->account_id == role_id) {
            if (int32_t rc = plan.Drop(node); rc != kOk) return rc;
          }
        }
        return kOk;
      });
  }
  return kOk;
}

}  // namespace

// Returns the account with *rc set to kOk, or nullptr with the reason in *rc. An account whose
// stored user record can't be found is refused here, before anything is planned.
LoadedAccount* LoadedAccountStore::FindGrantee(const GrantUserSpec& spec, const char* log_name, MessageCode missing,
                                               int32_t* rc) const {
  const std::string_view name = ReadTextField(spec.name, sizeof spec.name);
  const std::string_view host = ReadTextField(spec.host, sizeof spec.host);
  *rc = kOk;
  // GrantPlan reads the block image through blocks_ in its constructor, so a null pointer has to
  // be stopped here.
  if (blocks_ == nullptr) {
    *rc = kNullArgument;
    return nullptr;
  }
  LoadedAccount* account = FindForChange(name, host, log_name, missing);
  if (account == nullptr) {
    *rc = kDropUserFailed;
    return nullptr;
  }
  // These two only receive results; the lookup is made for its return code. Its log code is
  // missing + 1, for example 100095002 for 100095001.
  uint8_t* block = nullptr;
  uint8_t* record = nullptr;
  *rc = FindUserRecord(*account, log_name, missing + 1, &block, &record);
  return *rc == kOk ? account : nullptr;
}

// With a grant spec, role_id and admin are ignored; without one, the call grants that single role.
int32_t LoadedAccountStore::AlterUserAddAuthority(AccountStatement& st, const GrantUserSpec& account_spec,
                                                  const GrantSpec* grant, uint32_t role_id, bool admin) {
  // Declared before the plan, so it is destroyed after it: on an early return the plan's undo
  // still runs under the lock.
  LockPairScope hold(*catalogue_);
  int32_t rc = kOk;
  LoadedAccount* account = FindGrantee(account_spec, "AlterUserAddAuthority", 100095001, &rc);
  if (account == nullptr) return rc;
  GrantPlan plan(*this, st, account);
  rc = grant != nullptr ? AddGrant(plan, st, *grant) : plan.AddRole(role_id, admin);
  if (rc != kOk) return rc;
  // Last point at which the change can still be given up; returning here destroys the plan
  // uncommitted.
  if (Fails(AccountStep::kCommit)) return kOutOfMemory;
  plan.Commit();
  return kOk;
}

// With a revoke spec, role_id is ignored; without one, the grants of that role are dropped.
int32_t LoadedAccountStore::AlterUserDropAuthority(AccountStatement& st, const GrantUserSpec& account_spec,
                                                   const GrantSpec* revoke, uint32_t role_id) {
  LockPairScope hold(*catalogue_);
  int32_t rc = kOk;
  LoadedAccount* account = FindGrantee(account_spec, "AlterUserDropAuthority", 100096001, &rc);
  if (account == nullptr) return rc;
  GrantPlan plan(*this, st, account);
  if (revoke != nullptr) {
    rc = RevokeGrant(plan, st, account, *revoke);
  } else {
    // An account that doesn't have the role leaves rc at kOk, and the plan commits without any
    // change.
    for (GrantNode* node = account->first_grant(); node != nullptr && rc == kOk;
         node = node->next.load(std::memory_order_acquire)) {
      if (node->role && node->role_account != nullptr && node->role_account->account_id == role_id) {
        rc = plan.Drop(node);
      }
    }
  }
  if (rc != kOk) return rc;
  if (Fails(AccountStep::kCommit)) return kOutOfMemory;
  plan.Commit();
  return kOk;
}

}  // namespace trelun
