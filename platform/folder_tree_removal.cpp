/*
 * Deletes a folder tree depth first, working relative to open folder descriptors so that a renamed
 * parent cannot redirect a step. RemoveFolderTree opens the top folder and notes its device;
 * EmptyFolder lists a folder and passes each name to RemoveEntry, which calls EmptyFolder again
 * for subfolders. The first error stops the walk and is returned unchanged through the levels,
 * with its path already recorded.
 */
#include "platform/folder_tree_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace trelun::platform {
namespace {

// Shared by the whole walk: the top folder's device, and the caller's string that receives the
// failing path.
struct Removal {
  dev_t device;
  std::string* failed_path;
};

int Fail(int error, const std::string& path, Removal& removal) {
  *removal.failed_path = path;
  return error;
}

int EmptyFolder(int folder_fd, const std::string& path, int depth, Removal& removal);

// Removes the entry `name` of the open folder; a folder (never a link to
// one) is emptied first.
int RemoveEntry(int folder_fd, const std::string& name, const std::string& path, int depth, Removal& removal) {
  struct stat info;
  if (fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    // An entry that vanished in the meantime counts as removed.
    return errno == ENOENT ? 0 : Fail(errno, path, removal);
  }
  if (!S_ISDIR(info.st_mode)) {
    if (unlinkat(folder_fd, name.c_str(), 0) != 0 && errno != ENOENT) return Fail(errno, path, removal);
    return 0;
  }
  if (info.st_dev != removal.device) return Fail(EXDEV, path, removal);
  // Entries of the top folder have depth 0, so 128 nested levels below it are entered and the
  // 129th is refused.
  if (depth >= kMaxFolderDepth) return Fail(ELOOP, path, removal);
  // O_NOFOLLOW: a folder swapped for a link since the look above is refused.
  const int child = openat(folder_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (child < 0) return Fail(errno, path, removal);
  // EmptyFolder owns child from here on, so it is not closed in this function.
  if (int rc = EmptyFolder(child, path, depth + 1, removal); rc != 0) return rc;
  if (unlinkat(folder_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return Fail(errno, path, removal);
  return 0;
}

// Removes every entry of the folder; takes over `folder_fd`.
int EmptyFolder(int folder_fd, const std::string& path, int depth, Removal& removal) {
  DIR* listing = fdopendir(folder_fd);
  // A failed fdopendir leaves the descriptor with this function; after success closedir closes it.
  if (listing == nullptr) {
    const int error = errno;
    close(folder_fd);
    return Fail(error, path, removal);
  }
  // The names first: removing while reading may skip entries.
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error; only errno tells them apart.
  errno = 0;
  while (const dirent* entry = readdir(listing)) {
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
  }
  int rc = errno != 0 ? Fail(errno, path, removal) : 0;
  for (size_t i = 0; rc == 0 && i < names.size(); ++i) {
    rc = RemoveEntry(dirfd(listing), names[i], path + "/" + names[i], depth, removal);
  }
  closedir(listing);
  return rc;
}

}  // namespace

int RemoveFolderTree(const std::string& folder, std::string* failed_path) {
  failed_path->clear();
  // With a trailing slash, open would follow a link in spite of O_NOFOLLOW, so "data/" becomes
  // "data"; a lone "/" stays.
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) {
    const int error = errno;
    if (fd >= 0) close(fd);
    *failed_path = path;
    return error;
  }
  Removal removal{info.st_dev, failed_path};
  if (int rc = EmptyFolder(fd, path, 0, removal); rc != 0) return rc;
  if (rmdir(path.c_str()) != 0) return Fail(errno, path, removal);
  return 0;
}

}  // namespace trelun::platform
