#pragma once
// The persistence service's crash handler: on a crash the entry (stack
// trace with it) goes to the own log's current file, and, unless system
// parameter 15 (DEBUG_DUMP_FILE) of a known header is 0, to the dump file
// "TrelunStorage<yyyymmddhhmmss>.dmp" of the Log folder, where the pruning
// of the own log counts it. Before the Log folder is known no dump is
// written. Then the process ends; the service that watches it restarts it.
#include <string>

#include "formats/system_file_image.h"

namespace trelun::storage_service {

// Installs (or re-installs with new facts) the handler; false when it
// cannot be installed, which is logged (kCrashHandlerNotInstalled, with
// errno): the service then runs on, but a crash leaves no trace of its own.
bool InstallStorageCrashHandler(const std::string& log_folder, const SystemFileImage& header,
                                const std::string& own_log_path);

inline constexpr int32_t kCrashHandlerNotInstalled = 10000009;

// The dump file pattern of a Log folder.
std::string StorageDumpPattern(const std::string& log_folder);

}  // namespace trelun::storage_service
