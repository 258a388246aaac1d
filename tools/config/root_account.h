#pragma once
// The built-in account root of a new instance, on host "localhost", enabled,
// with global privilege bits 0 to 29. Its password is kept only in one-way
// forms: the instance-salted scramble at offset 52 (then 8 zero bytes) for
// the native login, and SHA1(SHA1(password)) at offset 152 for
// mysql_native_password, with its length 20 at offset 10 and the form
// "given as text" (2) at offset 14.
#include <cstdint>
#include <span>
#include <string_view>

#include "formats/system_file_records.h"

namespace trelun {

inline constexpr uint32_t kRootGlobalPrivileges = 0x3FFFFFFF;
// FILETIME of 2017-03-20 00:00:00 UTC, the epoch of an account's times.
inline constexpr uint64_t kAccountEpochFileTime = 131344416000000000ull;

// Fills the 192 bytes of root's record. `created_file_time` is the
// creation's wall-clock time. kOk, or the scramble's failure.
[[nodiscard]] int32_t FillRootRecord(std::string_view password, uint16_t database_id, uint64_t created_file_time,
                                     std::span<uint8_t, sizeof(SystemUserRecord)> record);

}  // namespace trelun
