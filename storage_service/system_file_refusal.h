#pragma once
// Why the persistence service refuses a system file, in its log: the file,
// what is wrong, the value found and the value expected.
#include <string>

#include "formats/system_file_start_check.h"

namespace trelun::storage_service {

// Logs the defect of the system file at `path` (an error line).
void LogSystemFileRefusal(const std::string& path, const SystemFileDefect& defect);

}  // namespace trelun::storage_service
