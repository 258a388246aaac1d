/*
 * Holds an exclusive flock through an open descriptor, which doubles as the record of whether the
 * lock is held. Acquiring drops any earlier lock, opens the file, locks it and then notes the pid;
 * releasing closes the descriptor.
 */
#include "platform/instance_lock.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

#include "platform/object_name.h"

namespace trelun::platform {
namespace {

// The holder's pid in the file, for a person looking at a stuck instance.
void RecordHolder(int fd) {
  if (ftruncate(fd, 0) != 0) return;
  char text[32];
  int length = std::snprintf(text, sizeof text, "%d\n", static_cast<int>(getpid()));
  if (pwrite(fd, text, static_cast<size_t>(length), 0) != length) return;
}

}  // namespace

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {
  // A moved-from string has unspecified content, so it is cleared to keep the path empty while no
  // lock is held.
  other.path_.clear();
}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

int InstanceLock::Acquire(std::string_view name) {
  Release();
  std::string path;
  if (int rc = ObjectPath(name, ObjectKind::kLock, &path); rc != 0) return rc;
  return AcquireFile(path);
}

int InstanceLock::AcquireFile(const std::string& path) {
  Release();
  // An flock belongs to the open file, so a descriptor inherited by an executed program would keep
  // the lock after Release; O_CLOEXEC prevents that.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int rc = errno;
    close(fd);
    return rc;
  }
  // Written only once the lock is taken, so that a failed attempt leaves the holder's pid in
  // place.
  RecordHolder(fd);
  fd_ = fd;
  path_ = path;
  return 0;
}

void InstanceLock::Release() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  path_.clear();
}

}  // namespace trelun::platform
