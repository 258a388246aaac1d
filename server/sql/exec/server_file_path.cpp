#include "server/sql/exec/server_file_path.h"

#include <limits.h>
#include <stdlib.h>

namespace trelun {
namespace {

std::string Canonical(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

}  // namespace

bool ServerFilePath(const std::string& folder, const std::string& name, std::string* path) {
  if (folder.empty() || name.empty()) return false;
  const std::string root = Canonical(folder);
  if (root.empty()) return false;
  const std::string joined = name[0] == '/' ? name : root + "/" + name;
  std::string resolved = Canonical(joined);
  if (resolved.empty()) {
    // A file not there yet (an export): its folder must resolve inside.
    const size_t slash = joined.rfind('/');
    const std::string base = joined.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") return false;
    const std::string parent = Canonical(slash == 0 ? "/" : joined.substr(0, slash));
    if (parent.empty()) return false;
    resolved = parent + "/" + base;
  }
  if (resolved.compare(0, root.size(), root) != 0 || resolved.size() <= root.size() || resolved[root.size()] != '/') {
    return false;
  }
  *path = resolved;
  return true;
}

}  // namespace trelun
