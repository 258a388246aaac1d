#pragma once
// The account statements as the system table kind runs them on the user
// table: CREATE USER, DROP USER, ALTER USER, SET PASSWORD, RENAME USER,
// GRANT and REVOKE. Each account of a statement is one change of the
// table; a failure names the account in the statement's message, as MySQL
// does.
#include <cstddef>
#include <cstdint>

#include "core/session/ddl_records.h"

namespace trelun {

class LoadedAccountStore;
struct CExecuteContext;

// CREATE USER: the AccountSpec chain from `first`. Nothing is created when
// one account of the statement is there already (without IF NOT EXISTS).
[[nodiscard]] int32_t RunCreateUsers(CExecuteContext& context, LoadedAccountStore& accounts, uint32_t first);
// DROP USER of each record.
[[nodiscard]] int32_t RunDropUsers(CExecuteContext& context, LoadedAccountStore& accounts, const DropRecord* records,
                                   size_t count);
// The user group of the ALTER head: GRANT, REVOKE, ALTER USER, SET
// PASSWORD, RENAME USER.
[[nodiscard]] int32_t RunAccountAdministration(CExecuteContext& context, LoadedAccountStore& accounts,
                                               const ObjectNameRecord& head);

}  // namespace trelun
