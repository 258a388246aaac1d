#pragma once
// Removing a folder with everything in it (an instance being deleted):
// a symbolic link inside is removed as a name and never followed, so no
// link can lead the removal out of the folder; a folder on another file
// system (a mount point inside) is not entered.
#include <string>

namespace trelun::platform {

// Removes `folder` and all it holds. 0 when it is gone; else the errno value
// of the first step that failed, and `failed_path` names what could not be
// removed (what was removed before stays removed). ENOTDIR when `folder`
// is not a folder (a link to one included: resolve it first); EXDEV for a mount point
// inside, ELOOP for folders nested deeper than kMaxFolderDepth.
[[nodiscard]] int RemoveFolderTree(const std::string& folder, std::string* failed_path);

inline constexpr int kMaxFolderDepth = 128;

}  // namespace trelun::platform
