#include "server/host/entry/database_use_right.h"

#include "core/text/text_compare.h"
#include "server/system/accounts/loaded_account_store.h"
#include "server/system/accounts/privilege_bits.h"

namespace trelun {

bool MayUseDatabase(const LoadedAccountStore& accounts, uint32_t account_id, uint8_t database, std::string_view name) {
  if (EqualsNoCase(name, "information_schema")) return true;
  if (accounts.PrivilegesOf(account_id) != 0) return true;
  // Exactly SHOW DATABASES asks for any grant on the database.
  return accounts.CheckDatabasePrivilege(account_id, database, kPrivilegeShowDatabases);
}

}  // namespace trelun
