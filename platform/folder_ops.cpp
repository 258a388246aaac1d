/*
 * Wraps single system calls on names and turns their failure into a returned errno value.
 */
#include "platform/folder_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace trelun::platform {

int MakeFolder(const std::string& path, unsigned mode) {
  // The mask keeps the permission, set-id and sticky bits; the process umask still applies to the
  // result.
  return mkdir(path.c_str(), static_cast<mode_t>(mode & 07777)) == 0 ? 0 : errno;
}

int RemoveFolder(const std::string& path) { return rmdir(path.c_str()) == 0 ? 0 : errno; }

int RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0 ? 0 : errno; }

int SyncFolder(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  // The error is taken before close, which could overwrite errno.
  int error = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  return error;
}

bool PathExists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

int RealPathOf(const std::string& path, std::string* real) {
  char buffer[PATH_MAX];
  // realpath needs room for PATH_MAX bytes here; on failure the caller's string stays unchanged.
  if (realpath(path.c_str(), buffer) == nullptr) return errno;
  *real = buffer;
  return 0;
}

}  // namespace trelun::platform
