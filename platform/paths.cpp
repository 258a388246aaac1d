#include "platform/paths.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace trelun::platform {
namespace {

std::string WithTrailingSlash(std::string path) {
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path;
}

std::string ExecutableFolder() {
  std::string exe = CurrentProgramPath();
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string("./") : exe.substr(0, slash + 1);
}

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) == nullptr) return path;
  return buffer;
}

uint64_t Fnv1a64(std::string_view text) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

}  // namespace

std::string CurrentProgramPath() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  return std::string(buffer, static_cast<size_t>(n));
}

std::string ProgramFolder() {
  const char* home = std::getenv("TRELUN_HOME");
  if (home != nullptr && home[0] != '\0') {
    std::string folder = home;
    if (folder[0] != '/') folder = JoinPath(RealPath("."), folder);
    return WithTrailingSlash(folder);
  }
  return ExecutableFolder();
}

std::string InstanceKeyOf(const std::string& folder) {
  std::string real = RealPath(folder);
  while (real.size() > 1 && real.back() == '/') real.pop_back();
  char key[13];
  std::snprintf(key, sizeof key, "%012llx",
                static_cast<unsigned long long>(Fnv1a64(real) & 0xffffffffffffull));
  return key;
}

std::string InstanceKey() { return InstanceKeyOf(ProgramFolder()); }

std::string JoinPath(std::string_view base, std::string_view part) {
  while (!part.empty() && part.front() == '/') part.remove_prefix(1);
  std::string joined(base);
  if (joined.empty()) return std::string(part);
  if (joined.back() != '/') joined.push_back('/');
  joined.append(part);
  return joined;
}

bool MakeFolders(const std::string& path, unsigned mode) {
  if (path.empty()) return true;
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    std::string prefix = path.substr(0, pos);
    if (mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string InstanceObjectFolder() {
  std::string folder = "/dev/shm/trelun-" + InstanceKey() + "/";
  MakeFolders(folder.substr(0, folder.size() - 1), 0700);
  return folder;
}

}  // namespace trelun::platform
