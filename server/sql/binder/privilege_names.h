#pragma once
// The privilege bits the binder asks for and the words MySQL names them by
// in its refusals ("SELECT command denied ...").
#include <cstdint>

#include "server/system/accounts/privilege_bits.h"

namespace trelun {

inline constexpr uint32_t kPrivilegeCreate = 0x4;
inline constexpr uint32_t kPrivilegeAlter = 0x8;
inline constexpr uint32_t kPrivilegeDrop = 0x10;
inline constexpr uint32_t kPrivilegeEvent = 0x20;
inline constexpr uint32_t kPrivilegeTrigger = 0x40;
inline constexpr uint32_t kPrivilegeInsert = 0x100;
inline constexpr uint32_t kPrivilegeUpdate = 0x200;
inline constexpr uint32_t kPrivilegeDelete = 0x400;
inline constexpr uint32_t kPrivilegeIndex = 0x800;
inline constexpr uint32_t kPrivilegeCreateView = 0x2000;
inline constexpr uint32_t kPrivilegeLockTables = 0x8000;
inline constexpr uint32_t kPrivilegeAlterRoutine = 0x200000;
inline constexpr uint32_t kPrivilegeCreateRoutine = 0x400000;
inline constexpr uint32_t kPrivilegeExecute = 0x800000;

// The word of the lowest bit of `bits` ("SELECT", "CREATE USER" ...).
const char* PrivilegeWord(uint32_t bits);

}  // namespace trelun
