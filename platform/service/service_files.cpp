#include "platform/service/service_files.h"

#include <cerrno>

#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace trelun::platform {
namespace {

constexpr size_t kMaxNameLength = 64;
constexpr size_t kMaxServiceFile = 64 * 1024;

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '-' || c == '.';
}

}  // namespace

bool IsValidServiceName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  if (name.front() == '.' || name.front() == '-') return false;
  for (char c : name) {
    if (!IsNameChar(c)) return false;
  }
  return true;
}

std::string ServiceRegistrationFolder() { return JoinPath(ProgramFolder(), "Services/"); }

std::string ServiceRegistrationPath(std::string_view name) {
  return JoinPath(ServiceRegistrationFolder(), std::string(name) + ".ini");
}

std::string ServiceConsoleLogPath(std::string_view name) {
  return JoinPath(ProgramFolder(), "Log/" + std::string(name) + ".console.log");
}

std::string ServiceStatusFolder() { return JoinPath(InstanceObjectFolder(), "services/"); }

std::string ServiceStatusPath(std::string_view name) {
  return JoinPath(ServiceStatusFolder(), std::string(name) + ".status");
}

std::string ServiceLockPath(std::string_view name) {
  return JoinPath(ServiceStatusFolder(), std::string(name) + ".lock");
}

ServiceResult WriteServiceFile(const std::string& path, std::string_view content) {
  int error = ReplaceFileContents(path, content);
  if (error == 0) return ServiceResult::kOk;
  errno = error;
  return ServiceResult::kSystemError;
}

ServiceResult ReadServiceFile(const std::string& path, std::string* content, ServiceResult missing) {
  int error = ReadWholeFile(path, content, kMaxServiceFile);
  if (error == 0) return ServiceResult::kOk;
  if (error == ENOENT) return missing;
  errno = error;
  return ServiceResult::kSystemError;
}

}  // namespace trelun::platform
