#pragma once
// Where the files of a service live, and the small file helpers they share.
//   registration   ProgramFolder()/Services/NAME.ini       (0600, folder 0700)
//   console output ProgramFolder()/Log/NAME.console.log    (0600, appended)
//   status, lock   InstanceObjectFolder()/services/NAME.status, NAME.lock
// The status folder is a subfolder of the instance's object folder so that
// the removal of a crashed run's shared objects can leave it alone.
#include <string>
#include <string_view>

#include "platform/service/service_result.h"

namespace trelun::platform {

// A service name becomes part of file names: 1 to 64 characters of letters,
// digits, '_', '-' and '.', not starting with '.' or '-'.
bool IsValidServiceName(std::string_view name);

std::string ServiceRegistrationFolder();
std::string ServiceRegistrationPath(std::string_view name);
std::string ServiceConsoleLogPath(std::string_view name);
std::string ServiceStatusFolder();
std::string ServiceStatusPath(std::string_view name);
std::string ServiceLockPath(std::string_view name);

// Writes a service file whole, so that readers see the old or the new
// content, never a part (ReplaceFileContents; owner-only when new).
// kSystemError (errno set) on failure.
[[nodiscard]] ServiceResult WriteServiceFile(const std::string& path, std::string_view content);

// Reads a service file whole. `missing` when it does not exist; kSystemError
// (errno set) when it cannot be read or is larger than 64 KiB (EFBIG).
[[nodiscard]] ServiceResult ReadServiceFile(const std::string& path, std::string* content, ServiceResult missing);

}  // namespace trelun::platform
