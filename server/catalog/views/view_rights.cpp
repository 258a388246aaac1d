#include "server/catalog/views/view_rights.h"

#include "core/sync/epoch_reclaimer.h"
#include "server/system/accounts/loaded_account_store.h"
#include "server/system/accounts/privilege_bits.h"
#include "server/system/sessions/session_info.h"

namespace trelun {
namespace {

// information_schema: every account may list it.
constexpr uint8_t kOpenDatabase = 1;

// Held on the whole server through a global mask (the account's or a
// role's), not only through a grant on a database or an object.
bool HoldsGlobally(const LoadedAccountStore& accounts, uint32_t account_id, uint32_t bits) {
  int32_t through = 0;
  return accounts.CheckUserPrivilege(account_id, bits, &through) && through == 0;
}

}  // namespace

ViewRights::ViewRights(const SessionInfo* session, const LoadedAccountStore* accounts) : accounts_(accounts) {
  if (session == nullptr || session->kind == kSessionSystem) {
    system_ = known_ = all_objects_ = all_databases_ = true;
    return;
  }
  if (accounts == nullptr) return;
  account_id_ = session->login.user_id;
  EpochGuard epoch;
  known_ = accounts->FindAccount(account_id_) != nullptr;
  if (!known_) return;
  all_databases_ = HoldsGlobally(*accounts, account_id_, kPrivilegeShowDatabases);
  // SHOW DATABASES shows databases only, never their tables.
  all_objects_ = HoldsGlobally(*accounts, account_id_, kObjectPrivileges);
}

bool ViewRights::HoldsOnObject(uint8_t database_no, int32_t object_id, uint32_t bits) const {
  if (system_) return true;
  if (!known_ || object_id < 0) return false;
  int32_t column = 0;
  return accounts_->CheckTablePrivilege(account_id_, database_no, static_cast<uint32_t>(object_id), bits, &column) &&
         column == 0;
}

bool ViewRights::SeesObject(uint8_t database_no, int32_t object_id) const {
  if (all_objects_) return true;
  if (!known_ || object_id < 0) return false;
  int32_t column = 0;
  return accounts_->CheckTablePrivilege(account_id_, database_no, static_cast<uint32_t>(object_id), 0, &column);
}

bool ViewRights::SeesDatabase(uint8_t database_no) const {
  if (all_databases_ || database_no == kOpenDatabase) return true;
  if (!known_) return false;
  return accounts_->CheckDatabasePrivilege(account_id_, database_no, kPrivilegeShowDatabases);
}

}  // namespace trelun
