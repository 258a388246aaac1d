#include "platform/atomic_file.h"

#include "platform/folder_ops.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trelun::platform {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The permission bits the replacement gets: the old file's, or new_file_mode.
mode_t ReplacementMode(const std::string& path, unsigned new_file_mode) {
  struct stat old_file;
  if (stat(path.c_str(), &old_file) == 0) return old_file.st_mode & 07777;
  return static_cast<mode_t>(new_file_mode & 07777);
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Writes the temporary file completely and closes it: 0 or an errno value.
int WriteTemporary(int fd, mode_t mode, std::string_view content) {
  int error = 0;
  if (fchmod(fd, mode) != 0 || !WriteAll(fd, content) || fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace

int ReadWholeFile(const std::string& path, std::string* content, size_t max_size) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  content->clear();
  char chunk[8192];
  int error = 0;
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      break;
    }
    if (n == 0) break;
    if (static_cast<size_t>(n) > max_size - content->size()) {
      error = EFBIG;
      break;
    }
    content->append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  return error;
}

int ReplaceFileContents(const std::string& path, std::string_view content, unsigned new_file_mode) {
  const mode_t mode = ReplacementMode(path, new_file_mode);
  std::string temp = path + ".XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int error = WriteTemporary(fd, mode, content);
  if (error == 0 && rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temp.c_str());
    return error;
  }
  return SyncFolder(FolderOf(path));
}

}  // namespace trelun::platform
