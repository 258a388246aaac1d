#pragma once
// Single steps on folders and names: make or remove one folder level, remove
// one file, sync a folder so that a creation or removal in it survives a
// crash, and resolve a path to its real, absolute form. Errors are errno
// values returned by the call (0 = done).
#include <string>

namespace trelun::platform {

// Creates one folder level with mode (owner-only by default); EEXIST when
// the name is taken, ENOENT when the parent is missing.
[[nodiscard]] int MakeFolder(const std::string& path, unsigned mode = 0700);

// Removes an empty folder.
[[nodiscard]] int RemoveFolder(const std::string& path);

// Removes a file (not a folder).
[[nodiscard]] int RemoveFile(const std::string& path);

// fsync of the folder itself: its entries (created, renamed, removed names)
// are on the disk afterwards.
[[nodiscard]] int SyncFolder(const std::string& path);

// True when the name exists, whatever it names (a dangling link included).
bool PathExists(const std::string& path);

// The absolute path with every link, "." and ".." resolved; the path must
// exist.
[[nodiscard]] int RealPathOf(const std::string& path, std::string* real);

}  // namespace trelun::platform
