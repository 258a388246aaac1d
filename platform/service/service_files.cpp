#include "platform/service/service_files.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/paths.h"

namespace trelun::platform {
namespace {

constexpr size_t kMaxNameLength = 64;
constexpr size_t kMaxSmallFile = 64 * 1024;

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '-' || c == '.';
}

bool WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    content.remove_prefix(static_cast<size_t>(n));
  }
  return true;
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

ServiceResult WriteFileAtomically(const std::string& path, std::string_view content,
                                  unsigned mode) {
  static std::atomic<unsigned> sequence{0};
  std::string temp = path + ".tmp." + std::to_string(getpid()) + "." +
                     std::to_string(sequence.fetch_add(1));
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return ServiceResult::kSystemError;
  bool written = WriteAll(fd, content) && fsync(fd) == 0;
  int saved_errno = errno;
  if (close(fd) != 0 && written) {
    written = false;
    saved_errno = errno;
  }
  if (written && rename(temp.c_str(), path.c_str()) == 0) return ServiceResult::kOk;
  if (written) saved_errno = errno;
  unlink(temp.c_str());
  errno = saved_errno;
  return ServiceResult::kSystemError;
}

bool ReadSmallFile(const std::string& path, std::string* content) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  content->clear();
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || content->size() + static_cast<size_t>(n) > kMaxSmallFile) {
      if (n >= 0) errno = EFBIG;
      int saved_errno = errno;
      close(fd);
      errno = saved_errno;
      return false;
    }
    if (n == 0) break;
    content->append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

}  // namespace trelun::platform
