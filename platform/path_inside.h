#pragma once
// Whether a path stays inside a folder, for paths that come from outside
// (SQL, commands, file records): "..", "." and symbolic links of the parts
// that exist are resolved first, so no spelling escapes the folder.
#include <string>

namespace trelun::platform {

// True when path is absolute and, resolved, lies strictly below folder.
// The parts of path that do not exist yet are taken as written (after
// "." and ".." are removed).
bool PathInsideFolder(const std::string& folder, const std::string& path);

}  // namespace trelun::platform
