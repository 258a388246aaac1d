/*
 * Maps a named file into memory as a shared read-write block, creating it when it does not exist.
 * A new file is sized and filled while it has no name and is linked into place last, so whoever
 * opens the name finds the initial content complete. Creators that race settle on the file linked
 * first. The object keeps just the mapping and its size; descriptors are closed once the mapping
 * is made.
 */
#include "platform/mapped_object.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace trelun::platform {
namespace {

// Reserves the pages now, so that a full tmpfs is an error here and not a
// SIGBUS at the first write into the mapping.
[[nodiscard]] int Reserve(int fd, size_t size) {
  // Grows the file if needed but never shrinks it, and the added bytes read as zero.
  if (fallocate(fd, 0, 0, static_cast<off_t>(size)) == 0) return 0;
  if (errno != EOPNOTSUPP && errno != ENOSYS) return errno;
  // Where fallocate is not supported, only the size is set and no pages are reserved.
  return ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int WriteAll(int fd, std::span<const std::byte> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes is turned into EIO, because retrying it could loop forever.
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

// Builds an unnamed file in the folder of `path` and links it under that
// name. EEXIST means another process published the name first.
int PublishNewFile(const std::string& path, size_t size, std::span<const std::byte> initial, int* fd_out) {
  // The last slash is kept: "/dev/shm/a/b" gives "/dev/shm/a/". The unnamed file must be on the
  // same file system as the name, as a hard link cannot cross file systems.
  std::string folder = path.substr(0, path.rfind('/') + 1);
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  int rc = Reserve(fd, size);
  if (rc == 0) rc = WriteAll(fd, initial);
  if (rc == 0) {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    // linkat does not replace an existing name, which is what lets just one creator win. The /proc
    // entry is a symbolic link, so it must be followed to reach the unnamed file.
    if (linkat(AT_FDCWD, self, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) rc = errno;
  }
  if (rc != 0) {
    // The file still has no name here, so closing it also discards it.
    close(fd);
    return rc;
  }
  *fd_out = fd;
  return 0;
}

int OpenExisting(const std::string& path, int* fd_out) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno;
  *fd_out = fd;
  return 0;
}

}  // namespace

// The source is left empty, so the mapping has one owner and is unmapped once.
MappedObject::MappedObject(MappedObject&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedObject& MappedObject::operator=(MappedObject&& other) noexcept {
  if (this != &other) {
    Close();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

int MappedObject::CreateOrOpen(const std::string& path, size_t size, std::span<const std::byte> initial,
                               bool* created) {
  Close();
  if (size == 0 || initial.size() > size) return EINVAL;
  // The name may vanish between a failed create and the open (a cleanup by
  // the owner); a few rounds settle such a race.
  for (int round = 0; round < 8; ++round) {
    int fd = -1;
    int rc = OpenExisting(path, &fd);
    bool made = false;
    if (rc == ENOENT) {
      rc = PublishNewFile(path, size, initial, &fd);
      made = rc == 0;
      // Another process linked its file first; the next round opens that one, and the initial
      // bytes given here are not used.
      if (rc == EEXIST) continue;
    }
    if (rc != 0) return rc;
    rc = MapWhole(fd, size);
    // The mapping stays valid after its descriptor is closed.
    close(fd);
    // On failure the flag is left as the caller had it.
    if (rc == 0 && created != nullptr) *created = made;
    return rc;
  }
  return EAGAIN;
}

int MappedObject::Open(const std::string& path) {
  Close();
  int fd = -1;
  if (int rc = OpenExisting(path, &fd); rc != 0) return rc;
  // A minimum of 0 accepts the file at its present size and never grows it.
  int rc = MapWhole(fd, 0);
  close(fd);
  return rc;
}

int MappedObject::MapWhole(int fd, size_t minimum_size) {
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  size_t size = static_cast<size_t>(st.st_size);
  // With a minimum of 8192, a file of 4096 bytes is grown to 8192, while one of 16384 is mapped in
  // full.
  if (size < minimum_size) {
    if (int rc = Reserve(fd, minimum_size); rc != 0) return rc;
    size = minimum_size;
  }
  // mmap refuses a length of zero, so an empty file gets an error of its own.
  if (size == 0) return ENODATA;
  void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (address == MAP_FAILED) return errno;
  data_ = static_cast<std::byte*>(address);
  size_ = size;
  return 0;
}

int MappedObject::RequireTag(uint32_t tag, size_t minimum_size) {
  uint32_t found = 0;
  if (is_open() && size_ >= minimum_size && size_ >= sizeof found) std::memcpy(&found, data_, sizeof found);
  if (found == tag) return 0;
  // A mismatch drops the mapping, so pointers taken from it before this call become invalid.
  Close();
  return EINVAL;
}

void MappedObject::Close() {
  if (data_ != nullptr) munmap(data_, size_);
  // Resetting both fields makes a second Close do nothing.
  data_ = nullptr;
  size_ = 0;
}

}  // namespace trelun::platform
