#pragma once
// The privilege bits of account records and grants: bit n - 1 is privilege
// number n of the privilege records.
#include <cstdint>

namespace trelun {

inline constexpr uint32_t kPrivilegeSuper = 0x1;
inline constexpr uint32_t kPrivilegeCreateTablespace = 0x2;
inline constexpr uint32_t kPrivilegeSelect = 0x80;
inline constexpr uint32_t kPrivilegeCreateUser = 0x1000;
inline constexpr uint32_t kPrivilegeProcess = 0x4000;
inline constexpr uint32_t kPrivilegeShowDatabases = 0x10000;
inline constexpr uint32_t kPrivilegeShutdown = 0x80000;
inline constexpr uint32_t kPrivilegeFile = 0x1000000;
inline constexpr uint32_t kPrivilegeReload = 0x4000000;
inline constexpr uint32_t kPrivilegeReplicationClient = 0x8000000;
inline constexpr uint32_t kPrivilegeReplicationSlave = 0x10000000;
inline constexpr uint32_t kPrivilegeGrantOption = 0x20000000;

// Rights over the whole server: they come only from an account's global
// mask (or a role's), never from a grant on a database or an object, even
// when such a grant's bits carry them.
inline constexpr uint32_t kGlobalOnlyPrivileges =
    kPrivilegeSuper | kPrivilegeCreateTablespace | kPrivilegeCreateUser | kPrivilegeProcess |
    kPrivilegeShowDatabases | kPrivilegeShutdown | kPrivilegeFile | kPrivilegeReload | kPrivilegeReplicationClient |
    kPrivilegeReplicationSlave;

// Rights a grant on a table or a database can hold: any of them held on
// the whole server shows every object. GRANT OPTION alone, the rights over
// the server (SHOW DATABASES among them) and the role rights show none.
inline constexpr uint32_t kObjectPrivileges = 0x3FFFFFFFu & ~kGlobalOnlyPrivileges & ~kPrivilegeGrantOption;

}  // namespace trelun
