#pragma once
// The privilege bits of account records and grants that the protocol layer
// checks on its own (statements check theirs in the binder).
#include <cstdint>

namespace trelun {

inline constexpr uint32_t kPrivilegeSuper = 0x1;
inline constexpr uint32_t kPrivilegeProcess = 0x4000;
inline constexpr uint32_t kPrivilegeShutdown = 0x80000;
inline constexpr uint32_t kPrivilegeReload = 0x4000000;

}  // namespace trelun
