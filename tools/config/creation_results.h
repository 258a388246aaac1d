#pragma once
// Outcomes of creating an instance, as a caller (and the program's exit
// status) tells them apart. They never reach a client or the message tables.
#include <cstdint>

#include "core/common/internal_codes.h"

namespace trelun {

inline constexpr int32_t kFirstToolsConfigCode = kFirstInternalCode + 1000;
// A value of the request is not allowed (name, size, port, path, password);
// nothing was written.
inline constexpr int32_t kCreateRefused = kFirstToolsConfigCode + 0;
// The instance folder exists already; nothing was written.
inline constexpr int32_t kCreateInstanceExists = kFirstToolsConfigCode + 1;
// The operator declined a warning; nothing was written.
inline constexpr int32_t kCreateCancelled = kFirstToolsConfigCode + 2;
// A file or folder could not be read, written or synced; what this run
// created was removed again (the failure's errno is reported with it).
inline constexpr int32_t kCreateSystemFailure = kFirstToolsConfigCode + 3;
// The new system file could not be laid out (a fault of the layout code).
inline constexpr int32_t kCreateLayoutFailed = kFirstToolsConfigCode + 4;

}  // namespace trelun
