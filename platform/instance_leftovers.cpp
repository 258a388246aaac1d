/*
 * Walks the instance's object folder and unlinks what is neither a lock file nor a directory,
 * provided the caller holds a lock.
 */
#include "platform/instance_leftovers.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/object_name.h"
#include "platform/paths.h"

namespace trelun::platform {

int RemoveInstanceLeftovers(const InstanceLock& held) {
  if (!held.held()) return EPERM;
  DIR* folder = opendir(InstanceObjectFolder().c_str());
  if (folder == nullptr) return errno;
  const int folder_fd = dirfd(folder);
  const std::string_view lock_suffix = ObjectSuffix(ObjectKind::kLock);
  int first_error = 0;
  while (const dirent* entry = readdir(folder)) {
    std::string_view name = entry->d_name;
    if (name.ends_with(lock_suffix)) continue;
    struct stat st;
    // Links are examined as themselves, not followed, so a link to a directory is removed like a
    // file. An entry that cannot be examined is skipped without an error.
    if (fstatat(folder_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
    if (unlinkat(folder_fd, entry->d_name, 0) != 0 && errno != ENOENT && first_error == 0) first_error = errno;
  }
  closedir(folder);
  return first_error;
}

}  // namespace trelun::platform
