#include "platform/path_inside.h"

#include <vector>

#include "platform/folder_ops.h"

namespace trelun::platform {
namespace {

// "/a/./b/../c" -> "/a/c"; ".." at the root stays at the root.
std::string Normalise(const std::string& path) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(at, slash - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = slash + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

// The real path of the longest existing prefix, with the rest appended.
std::string Resolve(const std::string& normal) {
  std::string existing = normal;
  std::string rest;
  while (true) {
    std::string out;
    if (RealPathOf(existing, &out) == 0) {
      if (!rest.empty()) out += (out == "/" ? "" : "/") + rest;
      return out;
    }
    const size_t slash = existing.rfind('/');
    if (slash == std::string::npos || existing == "/") return normal;
    const std::string last = existing.substr(slash + 1);
    rest = rest.empty() ? last : last + "/" + rest;
    existing = slash == 0 ? "/" : existing.substr(0, slash);
  }
}

}  // namespace

bool PathInsideFolder(const std::string& folder, const std::string& path) {
  if (folder.empty() || path.empty() || path[0] != '/' || folder[0] != '/') return false;
  std::string base = Resolve(Normalise(folder));
  const std::string target = Resolve(Normalise(path));
  if (base != "/") base += "/";
  return target.size() > base.size() && target.compare(0, base.size(), base) == 0;
}

}  // namespace trelun::platform
