/*
 * Reads and replaces whole files through POSIX calls, retrying a read or write that a signal
 * interrupts. A replacement is written and flushed under a temporary name before rename moves it
 * over the path, so opening the path gives either the old content or the new.
 */
#include "core/common/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trelun {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

FileRead ReadWholeFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? FileRead::kMissing : FileRead::kFailed;
  char chunk[8192];
  FileRead result = FileRead::kRead;
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // The chunks read before the failure stay in bytes.
    if (n < 0) result = FileRead::kFailed;
    if (n <= 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  return result;
}

bool ReplaceFileContents(const std::string& path, std::string_view bytes) {
  mode_t mode = 0600;
  struct stat old_file;
  if (stat(path.c_str(), &old_file) == 0) mode = old_file.st_mode & 07777;

  // The same directory keeps both names on one file system, which rename requires.
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
  // close stands first so that the descriptor is released even after a failed step.
  ok = close(fd) == 0 && ok;
  if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace trelun
