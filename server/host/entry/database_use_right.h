#pragma once
// Whether an account may make a database its current one (USE, the
// login's database, COM_INIT_DB): as in MySQL, it needs some right there:
// any server-wide right, or a grant on the database or on something in it.
// information_schema is open to every account.
#include <cstdint>
#include <string_view>

namespace trelun {

class LoadedAccountStore;

[[nodiscard]] bool MayUseDatabase(const LoadedAccountStore& accounts, uint32_t account_id, uint8_t database,
                                  std::string_view name);

}  // namespace trelun
